// Vertical ground motion accumulated at each column.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Columns 1..last_column move.
void ground_motion(const ModelState& s, const std::array<float, ni + 1>& topo, float dt,
                   std::array<float, ni + 1>& surf_uplift, int last_column = ni);

}  // namespace heatramp
