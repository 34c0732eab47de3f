// When the time loop records: the thermal-history samples due in a pass, the
// relief snapshot, and the check that a run recorded every sample.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// The number of thermal-history samples due in a pass at model time `time`
// (Myr, before the advance) whose step is `step` (Myr), `next` being the
// index of the next sample: one for each multiple k dtage (k >= next) the
// pass has reached less half a step (k dtage - time <= step/2, in double),
// so that a pass that has passed several multiples (a longer step, or a
// step changed at a phase) takes each of them, all of the same field; and,
// when none is due, one at the last pass, the one whose advance reaches
// run_time (the loop's end test).  With a constant step each multiple falls
// in the pass nearest to it.
int history_samples_due(double time, double step, float run_time, int next);

// Whether the relief snapshot is due in a pass that has advanced the model
// time to `now` (Myr) with step `step` (Myr): the first pass at or past
// topo_snap_time less half a step, once in a run (`written`: it has been).
bool relief_snapshot_due(double now, double step, bool written);

// The fewest thermal-history samples a whole run records: run_time/dtage to
// the nearest whole number (each multiple of dtage before the last pass,
// and the last pass).
int expected_history_samples(float nage);

// A run that has recorded fewer samples than expected_history_samples ends
// with a run-time error report naming the count (its tables are not put in
// place); called when the loop has ended.
void check_history_samples(const ModelState& s);

}  // namespace heatramp
