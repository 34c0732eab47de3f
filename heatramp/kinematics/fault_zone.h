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
// Inline: the heat sources ask for every column of every step.
inline void fault_zone_row(const FaultZone& z, int i, int& fault_row, float& fault_factor)
{
    if (i < z.ifault) {
        fault_row = -1;
        fault_factor = 0.0f;
        return;
    }
    const int r = i - z.ifault;
    if (r < z.nramp) {
        fault_row = r;  // on the ramp, which descends one row per column
        fault_factor = z.ramp_factor;
    } else {
        fault_row = z.nramp;  // on the flat
        fault_factor = 1.0f;
    }
}
void fault_zone_row(const ModelState& s, int iphase, int ni, const VelocityHistory& vh, int i,
                    int& fault_row, float& fault_factor);

}  // namespace heatramp
