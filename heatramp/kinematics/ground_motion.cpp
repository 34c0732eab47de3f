// Vertical ground motion: each column's surface moves with the vertical
// velocity of the node at its land-surface row.
#include "heatramp/kinematics/ground_motion.h"

#include <algorithm>

#include "recordio/convert.h"

namespace heatramp {

void ground_motion(const ModelState& s, const std::array<float, ni + 1>& topo, float dt,
                   std::array<float, ni + 1>& surf_uplift)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    const Array2<float>& vz = s.fields.vel.comp(2);
    for (int i = 1; i <= ni; ++i) {
        // Land-surface row.  vel has rows 1..nj; the surface never lies below
        // the model base, and the clamp keeps the look-up inside if it did.
        const double x = std::clamp(s.grid.nj * static_cast<double>(topo[i]) / depth, 0.0,
                                    static_cast<double>(s.grid.nj));
        int jt = rio::itrunc(x);
        if (jt < 1) jt = 1;
        surf_uplift[i] = static_cast<float>(surf_uplift[i] +
                                            static_cast<double>(vz(i, jt)) * dt * s.p.model_depth);
    }
}

}  // namespace heatramp
