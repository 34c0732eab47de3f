// Markers of the tracked footwall window: each carries the rock that started
// at its node with the velocity of that node, until it rises above the land
// surface; the model time of that step is then stored in surf_time.
#include "heatramp/kinematics/markers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

namespace {

typedef long long l4 __attribute__((vector_size(32)));

LANE_HELPER d4 load_d4(const double* p)
{
    d4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What one marker step needs besides the node's own arrays.
struct MarkerRow {
    const float* topo;  // land surface (km below the grid top), columns 0..1000
    double depth;       // model_depth + 10 km
    double half_row;    // half a row spacing in model_depth units
    int nj;
    float run_time;
    float time;  // model time of this step
};

// The surface column of a marker at column c >= 0: itrunc(min(c, 1000)),
// at least 1.  A marker carried beyond column 1000 (hanging-wall motion past
// the grid edge) is tested against the last column: topo has no entries
// beyond it.
LANE_HELPER int surface_column(float c)
{
    const int ic = rio::itrunc(std::min(static_cast<double>(c), 1000.0));
    return ic < 1 ? 1 : ic;
}

// One marker: moved by its step, then taken out (pz = -10, its time stored)
// once it lies above the land surface less half a row.  A marker already at
// the surface stays as it is.
LANE_HELPER void step_marker(float& px, float& pz, float& st, double step_x, double step_z,
                             const MarkerRow& m)
{
    if (0.0f < st && st <= m.run_time) return;
    float c = f32(px + step_x);
    if (c < 0.0f) c = 0.0f;
    px = c;
    const float r = f32(pz + step_z);
    pz = r;
    if (m.depth * r / m.nj < m.topo[surface_column(c)] - m.half_row) {
        pz = -10.0f;
        st = m.time;
    }
}

// Columns 1..ilast of one row, four markers at a time with the operations of
// step_marker in each lane, the rest one by one.
HEATRAMP_KERNEL
void step_marker_row(float* px, float* pz, float* st, const double* sx, const double* sz, int ilast,
                     const MarkerRow& m)
{
    int i = 1;
    for (; i + 3 <= ilast; i += 4) {
        const f4 st_old = load4(st + i);
        const i4 done = (splat(0.0f) < st_old) & (st_old <= splat(m.run_time));
        if (done[0] && done[1] && done[2] && done[3]) continue;

        const f4 px_old = load4(px + i);
        const f4 pz_old = load4(pz + i);
        f4 c = narrow(wide(px_old) + load_d4(sx + i));
        c = c < splat(0.0f) ? splat(0.0f) : c;
        const f4 r = narrow(wide(pz_old) + load_d4(sz + i));

        // Surface column: itrunc of a value in 0..1000, then at least 1.
        const d4 x = wide(c) < splat(1000.0) ? wide(c) : splat(1000.0);
        d4 t = __builtin_convertvector(__builtin_convertvector(x, i4), d4);
        t = (t + 1.0 - x) < splat(0.001) ? t + 1.0 : t;
        i4 ic = __builtin_convertvector(t, i4);
        ic = ic < splat(1) ? splat(1) : ic;
        const f4 surface = {m.topo[ic[0]], m.topo[ic[1]], m.topo[ic[2]], m.topo[ic[3]]};

        const l4 above64 = (m.depth * wide(r)) / m.nj < wide(surface) - m.half_row;
        const i4 above = __builtin_convertvector(above64, i4);
        const i4 moved = ~done;
        store4(px + i, moved ? c : px_old);
        store4(pz + i, moved ? (above ? splat(-10.0f) : r) : pz_old);
        store4(st + i, (moved & above) ? splat(m.time) : st_old);
    }
    for (; i <= ilast; ++i) step_marker(px[i], pz[i], st[i], sx[i], sz[i], m);
}

// The steps of the phase: (ux dt model_depth / dx) columns and
// (uz dt model_depth tan(dip_rad) / dx) rows, for every tracked node.
void form_marker_steps(ModelState& s, float dx, float dt, int j1, int j2)
{
    MarkerSteps& ms = s.marker_steps;
    const float tan_d = static_cast<float>(std::tan(static_cast<double>(s.grid.dip_rad)));
    const double mdepth = s.p.model_depth;
    const Array2<float>& vx = s.fields.vel.comp(1);
    const Array2<float>& vz = s.fields.vel.comp(2);
#pragma omp parallel for schedule(static)
    for (int j = j1; j <= j2; ++j) {
        const float* ux = vx.row(j) - vx.i0();
        const float* uz = vz.row(j) - vz.i0();
        double* sx = ms.step_x.row(j) - ms.step_x.i0();
        double* sz = ms.step_z.row(j) - ms.step_z.i0();
        for (int i = 1; i <= ni; ++i) {
            sx[i] = static_cast<double>(ux[i]) * dt * mdepth / dx;
            sz[i] = static_cast<double>(uz[i]) * dt * mdepth * tan_d / dx;
        }
    }
    ms.phase = s.clock.iphase;
    ms.dt = dt;
}

}  // namespace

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
    const int j2 = std::min({w.j2, s.grid.nj, s.marker_steps.step_x.j1()});

    // The velocity field and dt change only when a phase begins.
    MarkerSteps& ms = s.marker_steps;
    if (ms.phase != s.clock.iphase ||
        std::bit_cast<std::uint32_t>(ms.dt) != std::bit_cast<std::uint32_t>(dt))
        form_marker_steps(s, dx, dt, w.j1, j2);

    const MarkerRow m{topo.data(), mdepth + 10.0, 0.5 * mdepth / s.grid.nj,
                      s.grid.nj,   run_time,      s.clock.time};
    Array2<float>& mx = s.fields.marker.comp(1);
    Array2<float>& mz = s.fields.marker.comp(2);
    // Rows are independent.
#pragma omp parallel for schedule(dynamic, 4)
    for (int j = w.j1; j <= j2; ++j) {
        const int ilast = std::min(imax0 + (j - w.j1), 1000);
        step_marker_row(mx.row(j) - mx.i0(), mz.row(j) - mz.i0(),
                        s.fields.surf_time.row(j) - s.fields.surf_time.i0(),
                        ms.step_x.row(j) - ms.step_x.i0(), ms.step_z.row(j) - ms.step_z.i0(), ilast,
                        m);
    }
}

}  // namespace heatramp
