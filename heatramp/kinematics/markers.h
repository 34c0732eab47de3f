// Markers of the tracked footwall window and their arrival at the surface.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// One step of every tracked marker not yet at the surface.  The steps of a
// phase are formed at its first call (a new clock.iphase or dt) and kept in
// s.marker_steps: the velocity field must not change within a phase.
void advance_markers(ModelState& s, const std::array<float, ni + 1>& topo, float dx, float dt,
                     float run_time);

}  // namespace heatramp
