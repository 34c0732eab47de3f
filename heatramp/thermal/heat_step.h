// One temperature step (surface rows, sources, both sweeps) and the reset
// of the surface and air nodes.
#pragma once

#include "heatramp/model_state.h"
#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/advection.h"

namespace heatramp {

// Radiogenic heat, frictional heat, horizontal and vertical sweeps, bottom row,
// after advect_temperature.
void heat_step(ModelState& s);
// The whole temperature step of the loop: side copies, advection, heat
// sources, both sweeps; the fields of advect_temperature and heat_step, bit
// for bit, with each advected row formed where the horizontal sweep reads it.
// The samples' advance (advance_samples) is not part of it.
void temperature_step(ModelState& s);
// temperature_step in two parts, for a pass that opens one parallel region
// for more work: what one thread prepares, then (when one_region()) the step
// itself, its worksharing loops shared out by the region.  With
// reset_surface it ends with surface_reset (without its barrier) and leaves
// out the rows above every column's surface, which the reset sets.  Without
// one_region() the grid has too few rows for the blocks: temperature_step
// takes it.
struct TemperaturePlan {
    AdvectionStep advection;
    SweepPlan sweeps;
    bool one_region() const { return sweeps.rows_per_block > 0; }
};
TemperaturePlan plan_temperature_step(ModelState& s);
void temperature_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface);
// temperature_blocks in two parts, called in turn by every thread of the
// region, for work that runs beside the row sweep: the first ends without a
// barrier (a thread goes on when it has no more rows to solve) and returns
// the first row solved; the second begins with a barrier.
int temperature_row_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface);
void temperature_column_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface,
                               int top);
// 25 degC at and above the land surface of every column, at the surface rows
// of the step (s.surface.jtop, as heat_step or temperature_step left them).
void surface_reset(ModelState& s);

// Land-surface row of each column, s.surface.jtop(1..999), from topo; in a
// parallel region an omp for without its barrier.
void update_surface_rows(ModelState& s);

}  // namespace heatramp
