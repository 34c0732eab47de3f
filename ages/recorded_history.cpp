// The t-T path of a tracked node from a run's recorded samples.
#include "ages/recorded_history.h"

#include <algorithm>
#include <cmath>

#include "ages/constants.h"
#include "recordio/convert.h"

namespace ages {

std::vector<PathPoint> history_path(const RunHeader& h, const int32_t* temps, float e,
                                          float st, double prehistory)
{
    // The sample indices are still built, then dropped with this local vector.
    std::vector<int> sources;
    return history_path(h, temps, e, st, prehistory, sources);
}

std::vector<PathPoint> history_path(const RunHeader& h, const int32_t* temps, float e,
                                          float st, double prehistory,
                                          std::vector<int>& sample_of_point)
{
    const int s_count = h.samples;
    const double run_time = h.run_time, dtage = h.dtage;

    // The inputs are floats and the sentinels computed doubles, so a tolerance replaces equality.
    const bool surfaced_by_sample = std::fabs(e - h.nage()) > 0.0005;
    const bool surfaced_by_time = std::fabs(st - h.never_value()) > 0.0005;
    // With e = 51, samples 1 to 50 are kept; without a surfacing sample, all of them are.
    const int valid = surfaced_by_sample ? rio::itrunc(e) - 1 : s_count;

    struct Raw {
        double time, temp;
        int sample;
    };
    std::vector<Raw> pts;  // model time, °C, source sample
    pts.reserve(valid + 5);
    // With no sample kept, the path starts at the surface temperature, marked as sample 0.
    const double first = valid >= 1 ? temps[0] * 1e-3 : surface_temperature;
    const int first_sample = valid >= 1 ? 1 : 0;
    if (prehistory > 0.0) pts.push_back({-prehistory, first, first_sample});
    pts.push_back({0.0, first, first_sample});
    for (int k = 1; k <= valid; ++k)
        pts.push_back({std::min(k * dtage, run_time), temps[k - 1] * 1e-3, k});
    const double last_time = pts.back().time;
    if (surfaced_by_sample || surfaced_by_time) {
        // The recorded time takes precedence over the sample number; for e = 51 and dtage = 0.1
        // the fallback is 5.1 Myr.
        double ts = surfaced_by_time ? h.start_age - st : (valid + 1) * dtage;
        // Keeps model times from running backwards or past the run's end.
        ts = std::clamp(ts, last_time, run_time);
        pts.push_back({ts, surface_temperature, 0});
        if (ts < run_time) pts.push_back({run_time, surface_temperature, 0});
    } else if (last_time < run_time) {
        // Holds the last temperature, and its sample number, to the end of the run.
        pts.push_back({run_time, pts.back().temp, pts.back().sample});
    }
    std::vector<PathPoint> out;
    out.reserve(pts.size());
    sample_of_point.clear();
    for (const auto& r : pts) {
        const PathPoint p{h.start_age - r.time, r.temp};
        // Only exact repeats go, keeping the first one's sample; equal ages with different
        // temperatures stay as a jump. Both vectors grow together, so their indices match.
        if (!out.empty() && out.back().age_ma == p.age_ma && out.back().temp_c == p.temp_c)
            continue;
        out.push_back(p);
        sample_of_point.push_back(r.sample);
    }
    return out;
}

}  // namespace ages
