// When the time loop records the thermal histories and the relief snapshot.
#include "heatramp/output/recording_schedule.h"

#include <string>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace heatramp {

int history_samples_due(double time, double step, float run_time, int next)
{
    const double half = step / 2.0;
    int due = 0;
    while ((next + due) * static_cast<double>(dtage) - time <= half) ++due;
    // The last pass: the one whose advance, stored as the loop stores the
    // time, reaches run_time (which holds whenever run_time - time <= step,
    // and also when the sum falls short of run_time by less than the
    // rounding of the stored time).
    if (due == 0 && static_cast<float>(time + step) >= run_time) due = 1;
    return due;
}

bool relief_snapshot_due(double now, double step, bool written)
{
    return !written && static_cast<double>(topo_snap_time) - now <= step / 2.0;
}

int expected_history_samples(float nage) { return rio::nint(nage); }

void check_history_samples(const ModelState& s)
{
    const int recorded = s.clock.iage - 1;
    const int expected = expected_history_samples(s.grid.nage);
    if (recorded >= expected) return;
    rio::runtime_error(s.record.tables ? "thist.dat" : "thermal history",
                       "the run recorded " + std::to_string(recorded) +
                           " thermal-history samples, fewer than run_time/dtage = " +
                           std::to_string(expected));
}

}  // namespace heatramp
