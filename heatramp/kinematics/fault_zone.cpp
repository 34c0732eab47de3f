// Where the fault zone crosses a column: a ramp from row 0 down to flat_depth,
// then a flat at that depth.
#include "heatramp/kinematics/fault_zone.h"

#include <algorithm>
#include <cmath>

#include "recordio/convert.h"

namespace heatramp {

FaultZone fault_zone(const ModelState& s, int iphase, int ni, const VelocityHistory& vh)
{
    // Rows (= columns) of the ramp.  A ramp longer than any column offset gives
    // the same answer whatever its length; the bound keeps the conversion defined.
    double ramp = ni * std::tan(static_cast<double>(s.grid.dip_rad)) * vh.flat_depth[iphase] /
                  s.p.model_length;
    ramp = std::clamp(ramp, -2.0e9, 2.0e9);
    return {s.phase.ifault, rio::itrunc(ramp),
            static_cast<float>(std::sin(static_cast<double>(s.grid.dip_rad)))};
}

void fault_zone_row(const ModelState& s, int iphase, int ni, const VelocityHistory& vh, int i,
                    int& fault_row, float& fault_factor)
{
    fault_zone_row(fault_zone(s, iphase, ni, vh), i, fault_row, fault_factor);
}

}  // namespace heatramp
