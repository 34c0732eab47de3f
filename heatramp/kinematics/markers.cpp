// Markers of the tracked footwall window: each carries the rock that started
// at its node with the velocity of that node, until it rises above the land
// surface; the model time of that step is then stored in surf_time.
#include "heatramp/kinematics/markers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

    // Rows are independent.  Within a row most nodes share their velocity (a
    // block moves as one), so the step of a marker, a function of its node's
    // velocity alone, is formed again only where the velocity changes.
    const double half_row = 0.5 * mdepth / s.grid.nj;
    const double depth = mdepth + 10.0;
    const int nj = s.grid.nj;
    const float time = s.clock.time;
#pragma omp parallel for schedule(dynamic, 4)
    for (int j = w.j1; j <= j2; ++j) {
        const int ilast = std::min(imax0 + (j - w.j1), 1000);
        float* st = s.fields.surf_time.row(j) - s.fields.surf_time.i0();
        float* px = mx.row(j) - mx.i0();
        float* pz = mz.row(j) - mz.i0();
        const float* ux = vx.row(j) - vx.i0();
        const float* uz = vz.row(j) - vz.i0();
        std::uint32_t last_ux = 0x7fc00000u, last_uz = 0x7fc00000u;  // no velocity yet
        double step_x = 0.0, step_z = 0.0;
        for (int i = 1; i <= ilast; ++i) {
            if (0.0f < st[i] && st[i] <= run_time) continue;  // already at the surface

            const std::uint32_t bx = std::bit_cast<std::uint32_t>(ux[i]);
            if (bx != last_ux) {
                step_x = static_cast<double>(ux[i]) * dt * mdepth / dx;
                last_ux = bx;
            }
            const std::uint32_t bz = std::bit_cast<std::uint32_t>(uz[i]);
            if (bz != last_uz) {
                step_z = static_cast<double>(uz[i]) * dt * mdepth * tan_d / dx;
                last_uz = bz;
            }
            float c = static_cast<float>(px[i] + step_x);
            if (c < 0.0f) c = 0.0f;
            px[i] = c;
            const float r = static_cast<float>(pz[i] + step_z);
            pz[i] = r;

            // Surface column of the marker.  A marker carried beyond column
            // 1000 (hanging-wall motion past the grid edge) is tested against
            // the last column, topo(1000): topo has no entries beyond it.
            int ic = rio::itrunc(std::min(static_cast<double>(c), 1000.0));
            if (ic < 1) ic = 1;
            if (depth * r / nj < topo[ic] - half_row) {
                pz[i] = -10.0f;
                st[i] = time;
            }
        }
    }
}

}  // namespace heatramp
