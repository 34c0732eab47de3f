// Markers of the tracked footwall window: each carries the rock that started
// at its node with the velocity of that node, until it rises above the land
// surface; the model time of that step is then stored in surf_time.
#include "heatramp/kinematics/markers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

namespace {

// The surface test of a marker at row r, depth * r / nj < topo(ic) - half_row,
// cannot hold for any column once depth * r / nj >= max(topo) - half_row, and
// its left side only grows with r (each rounding keeps the order; depth and
// nj are positive).  The smallest float r for which that holds, found with
// the same operations, or NaN (no marker skips the test).
float deep_row(const std::array<float, ni + 1>& topo, double depth, int nj, double half_row)
{
    const float top = *std::max_element(topo.begin() + 1, topo.end());
    const double bound = top - half_row;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (!(depth > 0.0 && nj > 0 && std::isfinite(bound))) return nan;
    const auto below = [&](float r) { return depth * r / nj >= bound; };
    float r = static_cast<float>(bound * nj / depth);
    for (int k = 0; k < 64 && !below(r); ++k) r = std::nextafter(r, INFINITY);
    if (!below(r)) return nan;
    for (int k = 0; k < 64 && below(std::nextafter(r, -INFINITY)); ++k)
        r = std::nextafter(r, -INFINITY);
    return r;
}

// Land surface above a marker at column c (0 for a marker already at the
// surface).  A marker carried beyond column 1000 (hanging-wall motion past
// the grid edge) is tested against the last column, topo(1000): topo has no
// entries beyond it.
LANE_HELPER double land_surface(const std::array<float, ni + 1>& topo, float c, int done)
{
    if (done) return 0.0;
    int ic = rio::itrunc(std::min(static_cast<double>(c), 1000.0));
    if (ic < 1) ic = 1;
    return topo[static_cast<std::size_t>(ic)];
}

// The step of a marker whose node's velocity is (ux, uz), in columns and rows.
LANE_HELPER double column_step(float ux, const MarkerStep& k)
{
    return static_cast<double>(ux) * k.dt * k.mdepth / k.dx;
}
LANE_HELPER double row_step(float uz, const MarkerStep& k)
{
    return static_cast<double>(uz) * k.dt * k.mdepth * k.tan_d / k.dx;
}

// One marker (column c, row r, surface time st) moved by its node's step:
// the plain form of the four-lane step below, operation for operation.
LANE_HELPER void advance_marker(float& c, float& r, float& st, double step_x, double step_z,
                                const std::array<float, ni + 1>& topo, const MarkerStep& k)
{
    if (0.0f < st && st <= k.run_time) return;  // already at the surface
    float cn = static_cast<float>(c + step_x);
    if (cn < 0.0f) cn = 0.0f;
    c = cn;
    r = static_cast<float>(r + step_z);
    if (r >= k.deep_row) return;  // below every column's surface (as in the lanes)
    if (k.depth * r / k.nj < land_surface(topo, cn, 0) - k.half_row) {
        r = -10.0f;
        st = k.time;
    }
}

// Markers of row j, columns 1 .. ilast.  Within a row most nodes share their
// velocity (a block moves as one), so the step of a marker, a function of its
// node's velocity alone, is formed again only where the velocity changes.
HEATRAMP_KERNEL
void advance_marker_row(ModelState& s, const std::array<float, ni + 1>& topo, const MarkerStep& k,
                        int j, int ilast)
{
    const float dx = k.dx, dt = k.dt, run_time = k.run_time, tan_d = k.tan_d, time = k.time;
    const double mdepth = k.mdepth, half_row = k.half_row, depth = k.depth;
    const int nj = k.nj;
    float* st = s.fields.surf_time.row(j) - s.fields.surf_time.i0();
    float* px = s.fields.marker.comp(1).row(j) - s.fields.marker.comp(1).i0();
    float* pz = s.fields.marker.comp(2).row(j) - s.fields.marker.comp(2).i0();
    const float* ux = s.fields.vel.comp(1).row(j) - s.fields.vel.comp(1).i0();
    const float* uz = s.fields.vel.comp(2).row(j) - s.fields.vel.comp(2).i0();
    std::uint32_t last_ux = 0x7fc00000u, last_uz = 0x7fc00000u;  // no velocity yet
    double step_x = 0.0, step_z = 0.0;
    // Four markers at a time, each with the operations of the plain loop
    // below; a lane whose marker is already at the surface keeps its values.
    const f4 zero = splat(0.0f);
    int i = 1;
    for (; i + 3 <= ilast; i += 4) {
        const f4 sv = load4(st + i);
        const i4 done = (zero < sv) & (sv <= splat(run_time));
        if (all_lanes(done)) continue;

        d4 sx = splat(step_x), sz = splat(step_z);
        const i4 bx = load4(reinterpret_cast<const int*>(ux + i));
        if (any_differ(bx, splat(static_cast<int>(last_ux)))) {
            sx = wide4(ux + i) * static_cast<double>(dt) * mdepth / static_cast<double>(dx);
            step_x = sx[3];
            last_ux = static_cast<std::uint32_t>(bx[3]);
        }
        const i4 bz = load4(reinterpret_cast<const int*>(uz + i));
        if (any_differ(bz, splat(static_cast<int>(last_uz)))) {
            sz = wide4(uz + i) * static_cast<double>(dt) * mdepth * static_cast<double>(tan_d) /
                 static_cast<double>(dx);
            step_z = sz[3];
            last_uz = static_cast<std::uint32_t>(bz[3]);
        }
        f4 c = narrow(wide4(px + i) + sx);
        c = c < zero ? zero : c;
        const f4 r = narrow(wide4(pz + i) + sz);
        const i4 deep = r >= splat(k.deep_row);
        if (all_lanes(deep)) {
            store4(px + i, done ? load4(px + i) : c);
            store4(pz + i, done ? load4(pz + i) : r);
            continue;
        }

        // Land surface above each marker, assembled in registers.
        const d4 top = {land_surface(topo, c[0], done[0]), land_surface(topo, c[1], done[1]),
                        land_surface(topo, c[2], done[2]), land_surface(topo, c[3], done[3])};
        const d4 above = (depth * wide(r)) / static_cast<double>(nj) < top - half_row;
        const i4 rise = ~done & i4{static_cast<int>(above[0]), static_cast<int>(above[1]),
                                   static_cast<int>(above[2]), static_cast<int>(above[3])};
        store4(px + i, done ? load4(px + i) : c);
        store4(pz + i, rise ? splat(-10.0f) : done ? load4(pz + i) : r);
        store4(st + i, rise ? splat(time) : sv);
    }
    for (; i <= ilast; ++i)
        advance_marker(px[i], pz[i], st[i], column_step(ux[i], k), row_step(uz[i], k), topo, k);
}

}  // namespace

MarkerStep marker_step(const ModelState& s, const std::array<float, ni + 1>& topo, float dx,
                       float dt, float run_time)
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

    // Half a row of the grid, whose rows span model_depth + 10 km.
    const double depth = mdepth + 10.0;
    const double half_row = 0.5 * depth / s.grid.nj;
    return {dx,        dt,        run_time,
            tan_d,     s.clock.time,
            mdepth,    half_row,  depth,
            s.grid.nj, deep_row(topo, depth, s.grid.nj, half_row),
            w.j1,      j2,        imax0};
}

void advance_marker_rows(ModelState& s, const std::array<float, ni + 1>& topo, const MarkerStep& k)
{
    // Rows are independent.  Shared out when called in a parallel region (no
    // barrier).
#pragma omp for schedule(dynamic, 4) nowait
    for (int j = k.j1; j <= k.j2; ++j)
        advance_marker_row(s, topo, k, j, std::min(k.imax0 + (j - k.j1), 1000));
}

void advance_followed_markers(ModelState& s, const std::array<float, ni + 1>& topo,
                              const MarkerStep& k)
{
    RunRecording& rec = s.record;
    Array2<float>& mx = s.fields.marker.comp(1);
    Array2<float>& mz = s.fields.marker.comp(2);
    // The markers to move and their steps, formed again when the phase or
    // the time step changes (the velocity field is the phase's): the nodes
    // advance_marker_rows moves (rows j1..j2, columns 1..ilast), each once,
    // in the order of the rows.
    if (rec.marker_steps_phase != s.clock.iphase || !(rec.marker_steps_dt == k.dt)) {
        const Array2<float>& vx = s.fields.vel.comp(1);
        const Array2<float>& vz = s.fields.vel.comp(2);
        std::vector<std::pair<int, int>> nodes;  // (row, column)
        for (std::size_t n = 0; n < rec.node_col.size(); ++n) {
            const int i = rec.node_col[n];
            const int j = k.j1 + rec.node_row[n];
            if (j <= k.j2 && i >= 1 && i <= std::min(k.imax0 + (j - k.j1), 1000))
                nodes.emplace_back(j, i);
        }
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        rec.marker_nodes.clear();
        for (const auto& [j, i] : nodes)
            rec.marker_nodes.push_back({i, j, column_step(vx(i, j), k), row_step(vz(i, j), k)});
        rec.marker_steps_phase = s.clock.iphase;
        rec.marker_steps_dt = k.dt;
    }
    for (const RunRecording::MarkerNode& m : rec.marker_nodes)
        advance_marker(mx(m.i, m.j), mz(m.i, m.j), s.fields.surf_time(m.i, m.j), m.step_col,
                       m.step_row, topo, k);
}

void advance_markers(ModelState& s, const std::array<float, ni + 1>& topo, float dx, float dt,
                     float run_time)
{
    const MarkerStep k = marker_step(s, topo, dx, dt, run_time);
#pragma omp parallel
    advance_marker_rows(s, topo, k);
}

}  // namespace heatramp
