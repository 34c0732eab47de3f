// Where the fault zone crosses a column: a ramp from row 0 down to flat_depth,
// then a flat at that depth.
#include "heatramp/kinematics/fault_zone.h"

#include <algorithm>
#include <cmath>

#include "recordio/convert.h"

namespace heatramp {

void fault_zone_row(const ModelState& s, int iphase, int ni, const VelocityHistory& vh, int i,
                    int& fault_row, float& fault_factor)
{
    // Rows (= columns) of the ramp.  A ramp longer than any column offset gives
    // the same answer whatever its length; the bound keeps the conversion defined.
    double ramp = ni * std::tan(static_cast<double>(s.grid.dip_rad)) * vh.flat_depth[iphase] /
                  s.p.model_length;
    ramp = std::clamp(ramp, -2.0e9, 2.0e9);
    const int nramp = rio::itrunc(ramp);

    if (i < s.phase.ifault) {
        fault_row = -1;
        fault_factor = 0.0f;
        return;
    }
    const int r = i - s.phase.ifault;
    if (r < nramp) {
        fault_row = r;  // on the ramp, which descends one row per column
        fault_factor = static_cast<float>(std::sin(static_cast<double>(s.grid.dip_rad)));
    } else {
        fault_row = nramp;  // on the flat
        fault_factor = 1.0f;
    }
}

}  // namespace heatramp
