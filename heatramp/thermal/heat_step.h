// One temperature step (surface rows, sources, both sweeps) and the reset
// of the surface and air nodes.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Radiogenic heat, frictional heat, horizontal and vertical sweeps, bottom row,
// after advect_temperature.
void heat_step(ModelState& s);
// The whole temperature step of the loop: side copies, advection, heat
// sources, both sweeps; the fields of advect_temperature and heat_step, bit
// for bit, with each advected row formed where the horizontal sweep reads it.
// The samples' advance (advance_samples) is not part of it.
void temperature_step(ModelState& s);
// 25 degC at and above the land surface of every column, at the surface rows
// of the step (s.surface.jtop, as heat_step or temperature_step left them).
void surface_reset(ModelState& s);

// Land-surface row of each column, s.surface.jtop(1..999), from topo; in a
// parallel region an omp for without its barrier.
void update_surface_rows(ModelState& s);

}  // namespace heatramp
