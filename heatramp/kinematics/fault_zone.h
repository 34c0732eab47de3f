// Row at which the fault zone crosses a column (ramp, then flat).
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// What a phase fixes of the fault zone: its column, the columns of its ramp
// and the vertical factor of a row on the ramp.
struct FaultZone {
    int ifault = 0;
    int nramp = 0;
    float ramp_factor = 0.0f;
};

FaultZone fault_zone(const ModelState& s, int iphase, int ni, const VelocityHistory& vh);

// fault_row = -1 and fault_factor = 0 where the fault does not cross column i.
void fault_zone_row(const FaultZone& z, int i, int& fault_row, float& fault_factor);
void fault_zone_row(const ModelState& s, int iphase, int ni, const VelocityHistory& vh, int i,
                    int& fault_row, float& fault_factor);

}  // namespace heatramp
