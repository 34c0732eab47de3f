// Search mode of the thermal model: the temperature step taken once for a
// group of passes, with the step of those passes together, while the rock,
// the land surface and the thermal-history samples still move every pass.
//
// The time step of a moving phase is set by the rock (0.02 of a row a pass),
// far below what the implicit conduction needs, so one step of k passes
// solves the same field at a k-th of the cost.  What a longer step must not
// change is the land surface: the exact step's column sweep couples the
// first rock node of a column to the decoupled surface node's explicit
// value, which beside a sloping surface carries the amplified explicit half
// of the neighbouring rock (that is what bounds the exact step's rz).  A
// grouped step gives that node the value the exact step would give it in
// the group's first pass (its row sweep, with one pass's coefficients, on
// the rows that hold the land surface), so the first rock node sees the
// surface as the exact model sees it, and the longer step does not feed
// the amplified values back.  A group of one pass is the exact step, bit
// for bit.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// The passes of a group, found by measurement (bench/README.md, "Search
// mode": the accuracy table and random models, ages within 0.01 Ma and mean
// track lengths within 0.02 um of the exact model): at most
// max_group_rz / rz, max_group_rz2 / rz^2 and max_group_rx / rx of the phase
// and at most max_group (the rock then moves 0.32 of a row in a step), at
// least 1; 1 on a grid with too few rows for the batched sweeps.  The bound
// in rz^2 keeps the groups short where the exact step itself comes near its
// own bound (rz of 4, slow phases): there the exact model's surface nodes
// are what a longer step reproduces least well (rz 4 gives groups of 1).
constexpr double max_group_rz = 16.0;
constexpr double max_group_rz2 = 24.0;
constexpr double max_group_rx = 40.0;
constexpr int max_group = 16;
int heat_group(const ModelState& s);

// Whether search mode applies to the run: it keeps no tables and steps the
// temperature.
bool grouped_heat(const ModelState& s);

// Phase change, after the coefficients: the group of the phase.
void set_heat_group(ModelState& s);

// Before a pass: true when passes are waiting for their temperature step
// and the pass begins a phase (a new velocity field and time step).  The
// thermal-history samples of a pass do not wait: they are completed when
// their group's step is taken (complete_waiting_samples).
bool heat_due_before_pass(const ModelState& s);

// One pass has moved the rock and the surface: counted, and the group's
// temperature step taken when the group is full.
void count_moved_pass(ModelState& s);

// The temperature step of the passes moved since the last one (none: no
// step), with the surface reset; then the samples taken meanwhile are
// completed, the field checked first (temperature_range.h).
void take_pending_heat_step(ModelState& s);

// The grouped step of `passes` passes (at least one; a grid with rows enough
// for the batched sweeps) with the surface reset: the step of the passes
// together, the surface nodes of its first pass.  take_pending_heat_step
// takes it for two passes or more, the exact step for one (the same bits).
void take_grouped_heat_step(ModelState& s, int passes);

// The end of the loop: the step of the passes still waiting, which completes
// the last samples.
void finish_heat_groups(ModelState& s);

}  // namespace heatramp
