// Vertical ground motion accumulated at each column.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

void ground_motion(const ModelState& s, const std::array<float, ni + 1>& topo, float dt,
                   std::array<float, ni + 1>& surf_uplift);

}  // namespace heatramp
