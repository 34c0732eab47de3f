// Markers of the tracked footwall window and their arrival at the surface.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

void advance_markers(ModelState& s, const std::array<float, ni + 1>& topo, float dx, float dt,
                     float run_time);

}  // namespace heatramp
