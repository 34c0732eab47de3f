// The t-T path of a tracked node from what a heatramp run recorded of it:
// the run header's values ("param.dat"), its thermal-history samples, its
// surfacing sample and time. agematx and agefit both take their paths here.
#pragma once

#include <cstdint>
#include <vector>

#include "ages/tt_path.h"

namespace ages {

// Most thermal-history samples heatramp records (20 Myr of 0.1 Myr).
constexpr int max_samples = 201;

// The thirteen values of "param.dat" and what follows from them.
struct RunHeader {
    double model_length = 0, model_depth = 0, dip_rad = 0, run_time = 0, start_age = 0, tbase = 0,
           dtage = 0;
    double air_layer = 0;
    int samples = 0;  // thermal-history samples recorded
    int j1 = 0, j2 = 0, j3 = 0;

    int rows() const { return j2 - j1 + 1; }           // window rows
    int fields() const { return j3 + (j2 - j1) + 1; }  // values per line of "stime.dat"
    // Last tracked column of window row r (columns 1 .. this; 0 when none).
    int last_tracked(int r) const
    {
        const int c = j3 + r;
        return c < 0 ? 0 : (c > 1000 ? 1000 : c);
    }
    double nage() const { return run_time / dtage; }
    double never_value() const { return start_age - run_time - 1.0; }
};

// The t-T path of one tracked node from what the tables hold for it: its
// `samples` recorded temperatures in m°C (thist.dat, sample k at model time
// k dtage), its par-tkt.dat value `exhum` and its stime.dat value `stime`:
// the samples up to the surfacing, then the surface temperature; before model
// time 0 the first recorded temperature for `prehistory` Myr; ages are
// start_age - model time.
std::vector<ages::PathPoint> history_path(const RunHeader& h, const int32_t* temps_milli,
                                          float exhum, float stime, double prehistory);
// The same path, and for each of its points the sample whose temperature it
// holds (k >= 1: sample k, recorded at model time k dtage; 0: the surface
// temperature after the surfacing), so that other recorded values of the
// node (its depth) can be set beside the temperatures.
std::vector<ages::PathPoint> history_path(const RunHeader& h, const int32_t* temps_milli,
                                          float exhum, float stime, double prehistory,
                                          std::vector<int>& sample_of_point);

}  // namespace ages
