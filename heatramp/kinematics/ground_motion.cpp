// Vertical ground motion: each column's surface moves with the vertical
// velocity of the node at its land-surface row.
#include "heatramp/kinematics/ground_motion.h"

#include <algorithm>

#include "recordio/convert.h"

namespace heatramp {

void ground_motion(const ModelState& s, const std::array<float, ni + 1>& topo, float dt,
                   std::array<float, ni + 1>& surf_uplift, int last_column)
{
    const int last = std::min(last_column, ni);
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    const double nj = s.grid.nj;
    // Land-surface rows first, then the motion: two short loops whose
    // columns the processor overlaps, rather than one long chain a column.
    // vel has rows 1..nj; the surface never lies below the model base, and
    // the clamp keeps the look-up inside if it did.
    std::array<int, ni + 1> row;
    for (int i = 1; i <= last; ++i) {
        const double x = std::clamp(nj * static_cast<double>(topo[i]) / depth, 0.0, nj);
        row[static_cast<std::size_t>(i)] = std::max(rio::itrunc(x), 1);
    }
    const Array2<float>& vz = s.fields.vel.comp(2);
    const double step = dt;
    const double mdepth = s.p.model_depth;
    for (int i = 1; i <= last; ++i)
        surf_uplift[i] = static_cast<float>(
            surf_uplift[i] +
            static_cast<double>(vz(i, row[static_cast<std::size_t>(i)])) * step * mdepth);
}

}  // namespace heatramp
