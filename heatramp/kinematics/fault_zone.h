// Row at which the fault zone crosses a column (ramp, then flat).
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// fault_row = -1 and fault_factor = 0 where the fault does not cross column i.
void fault_zone_row(const ModelState& s, int iphase, int ni, const VelocityHistory& vh, int i,
                    int& fault_row, float& fault_factor);

}  // namespace heatramp
