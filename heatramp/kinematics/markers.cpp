// Markers of the tracked footwall window: each carries the rock that started
// at its node with the velocity of that node, until it rises above the land
// surface; the model time of that step is then stored in surf_time.
#include "heatramp/kinematics/markers.h"

#include <algorithm>
#include <cmath>

#include "recordio/convert.h"

namespace heatramp {

void advance_markers(ModelState& s, const std::array<float, ni + 1>& topo, float dx, float dt,
                     float run_time)
{
    const float tan_d = static_cast<float>(std::tan(static_cast<double>(s.grid.dip_rad)));
    const double length = s.p.model_length;
    const double mdepth = s.p.model_depth;

    // Last tracked column of the datum row: the footwall edge of the fault zone.
    const int imax0 = rio::itrunc(s.phase.ifault -
                                  (static_cast<double>(s.p.fault_halfwidth) * 1000.0 / length) /
                                      std::cos(static_cast<double>(s.grid.dip_rad)) +
                                  static_cast<double>(tan_d) * s.grid.zsurf * 1000.0 / length);

    const WindowRows w = window_rows(s);
    // The window never reaches below the model base on an accepted grid; the
    // bound keeps the loops inside the arrays regardless.
    const int j2 = std::min(w.j2, s.grid.nj);

    Array2<float>& mx = s.fields.marker.comp(1);
    Array2<float>& mz = s.fields.marker.comp(2);
    const Array2<float>& vx = s.fields.vel.comp(1);
    const Array2<float>& vz = s.fields.vel.comp(2);

    for (int j = w.j1; j <= j2; ++j) {
        const int ilast = std::min(imax0 + (j - w.j1), 1000);
        for (int i = 1; i <= ilast; ++i) {
            const float st = s.fields.surf_time(i, j);
            if (0.0f < st && st <= run_time) continue;  // already at the surface

            float c =
                static_cast<float>(mx(i, j) + static_cast<double>(vx(i, j)) * dt * mdepth / dx);
            if (c < 0.0f) c = 0.0f;
            mx(i, j) = c;
            const float r = static_cast<float>(mz(i, j) + static_cast<double>(vz(i, j)) * dt *
                                                              mdepth * tan_d / dx);
            mz(i, j) = r;

            // Surface column of the marker.  A marker carried beyond column
            // 1000 (hanging-wall motion past the grid edge) is tested against
            // the last column, topo(1000): topo has no entries beyond it.
            int ic = rio::itrunc(std::min(static_cast<double>(c), 1000.0));
            if (ic < 1) ic = 1;
            if ((mdepth + 10.0) * r / s.grid.nj < topo[ic] - 0.5 * mdepth / s.grid.nj) {
                mz(i, j) = -10.0f;
                s.fields.surf_time(i, j) = s.clock.time;
            }
        }
    }
}

}  // namespace heatramp
