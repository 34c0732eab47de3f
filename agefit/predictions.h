// The model's ages for the observations: the histories of the rock at the
// bedrock positions and of the rock at the surface at each deposition age,
// turned into ages by the ages/ library.
#pragma once

#include <map>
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
    std::string corrected;  // He systems: "yes" (F_T-corrected age) or "no" (raw); else ""
};

// A point of a predicted line (profiles.csv): along the land surface, or up
// a vertical profile of bedrock rows, with the system and kinetic values of
// observation row `row`.
struct ProfilePoint {
    std::string profile;  // "surface" or "vertical"
    int row = 0;          // index into Observations::rows
    double x_km = 0.0, elevation_km = 0.0;
    RockMatch match;
    double age_ma = 0.0, mtl_um = 0.0;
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
    std::vector<ProfilePoint> profiles;        // when asked (PredictOptions::profiles)
    std::vector<DetritalPrediction> detrital;  // in the order of Observations::detrital
    std::vector<LengthPrediction> lengths;     // in the order of Observations::lengths
    double present_ma = 0.0;                   // the end of the run: start_age - run_time
    int nodes_followed = 0;                    // nodes whose histories were kept
    int samples = 0;                           // thermal-history samples of each
    double prehistory = 0.0;                   // Myr, PredictOptions::prehistory
    NodeHistories histories;                   // of the followed nodes
    std::map<int, int> history_slot;           // node -> its index in `histories`
};

// The t-T path from which the ages of followed node `node` were computed
// (with the prehistory of the prediction); the second form also gives, per
// point, the sample whose temperature it holds (ages::history_path).
std::vector<ages::PathPoint> followed_path(const Predictions& p, const RockPaths& rock, int node);
std::vector<ages::PathPoint> followed_path(const Predictions& p, const RockPaths& rock, int node,
                                           std::vector<int>& sample_of_point);

// Refuses (status 1, naming the file's line) a deposition age outside the
// run, from start_age - run_time to start_age.
void check_deposition_ages(const Observations& obs, const ModelInputs& in);

// Which He age a row's settings predict: "yes" (F_T-corrected), "no" (raw),
// or "" for a system without helium.
std::string he_age_kind(const Observation& o, const ages::Settings& base);

// The tracked nodes grainmix selects for deposition age `t` (Ma): the stime
// value within 0.25 Myr of t and not the never-surfaced value; columns 0..j3+r
// of each window row, column 0 repeating column 1 (so a node of column 1 may
// come twice, as it does in grainmix's selection).
std::vector<int> surface_nodes(const RockPaths& r, double t);

struct PredictOptions {
    double prehistory = 0.0;         // Myr the first temperature of each path is held before time 0
    double surface_tolerance = 0.1;  // km (locate_rock)
    bool profiles = false;           // predict the lines of profiles.csv too
    bool depths = false;             // keep each followed node's depth (the histories table)
};

// Locates every bedrock row, selects the surface nodes of every detrital
// sample, runs the thermal model keeping only their histories and computes
// the ages (and mean track lengths) with the settings of each row, on the
// threads of the run.  With `o.depths` the histories also keep the depth of
// each node's rock below the land surface (for the histories table).  With
// `model`, the histories come from it (a kept thermal model,
// thermal_cache.h) instead of a run of the thermal model.
class ThermalCache;
Predictions predict(const Observations& obs, const ages::Settings& settings,
                    const ModelInputs& in, const RockPaths& rock, const PredictOptions& o,
                    ThermalCache* model = nullptr);

}  // namespace agefit
