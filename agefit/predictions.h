// The model's ages for the observations: the histories of the rock at the
// bedrock positions and of the rock at the surface at each deposition age,
// turned into ages by the ages/ library.
#pragma once

#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/observations.h"
#include "agefit/rock_locator.h"
#include "ages/systems.h"
#include "ages/track_length_distribution.h"

namespace agefit {

struct BedrockPrediction {
    int row = 0;  // index into Observations::rows
    RockMatch match;
    double age_ma = 0.0;
    double mtl_um = 0.0;  // NaN: no track survives in the rock, or not asked
};

struct DetritalPrediction {
    std::vector<double> model_ages;  // Ma, sorted, one per surface node (equal weights)
};

// The predicted track-length density of a length sample's rock: the densities
// of the nodes of its bedrock row's match, mixed with the match's weights
// (over the nodes in which a track survives), with the kinetic values of the
// sample's first length row.
struct LengthPrediction {
    int bedrock = 0;  // index into Predictions::bedrock: the rock of the sample
    ages::LengthDensity density;
};

struct Predictions {
    std::vector<BedrockPrediction> bedrock;    // in the order of Observations::bedrock
    std::vector<DetritalPrediction> detrital;  // in the order of Observations::detrital
    std::vector<LengthPrediction> lengths;     // in the order of Observations::lengths
    int nodes_followed = 0;                    // nodes whose histories were kept
    int samples = 0;                           // thermal-history samples of each
};

// Refuses (status 1, naming the file's line) a deposition age outside the
// run, from start_age - run_time to start_age.
void check_deposition_ages(const Observations& obs, const ModelInputs& in);

// The tracked nodes grainmix selects for deposition age `t` (Ma): the stime
// value within 0.25 Myr of t and not the never-surfaced value; columns 0..j3+r
// of each window row, column 0 repeating column 1 (so a node of column 1 may
// come twice, as it does in grainmix's selection).
std::vector<int> surface_nodes(const RockPaths& r, double t);

// Locates every bedrock row, selects the surface nodes of every detrital
// sample, runs the thermal model keeping only their histories and computes
// the ages (and mean track lengths) with the settings of each row, on the
// threads of the run.
// With `model`, the histories come from it (a kept thermal model,
// thermal_cache.h) instead of a run of the thermal model.
class ThermalCache;
Predictions predict(const Observations& obs, const ages::Settings& settings,
                    const ModelInputs& in, const RockPaths& rock, ThermalCache* model = nullptr);

}  // namespace agefit
