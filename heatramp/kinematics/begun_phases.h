// The rows of the velocity history that the time loop begins, with the time
// each lasts, for the checks made before the loop.
#pragma once

#include <algorithm>
#include <cmath>

#include "heatramp/model_state.h"

namespace heatramp {

// A history row the loop begins: its start and its end (the next row's
// start, or run_time if that comes first), in Myr, the faster block's rate
// and the slip rate between the blocks (km/Myr, both as magnitudes).
struct BegunPhase {
    int k;
    double start, end, rate, slip;
    double duration() const { return std::max(0.0, end - start); }
};

// Calls f for each row the loop begins: row 1, then each later row that
// starts before run_time, in file order.
template <class F>
void for_each_begun_phase(const ModelState& s, F&& f)
{
    const double rt = s.p.run_time;
    const int last = std::min(s.h.history_end - 1, max_history);
    for (int k = 1; k <= last; ++k) {
        const double start = s.h.phase_start[k];
        if (k > 1 && !(start < rt)) break;
        const double end =
            k < last ? std::min(static_cast<double>(s.h.phase_start[k + 1]), rt) : rt;
        const double fw = s.h.footwall_rate[k], hw = s.h.hanging_rate[k];
        f(BegunPhase{k, start, end, std::max(std::fabs(fw), std::fabs(hw)), std::fabs(fw - hw)});
    }
}

}  // namespace heatramp
