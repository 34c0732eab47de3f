// Advection of the temperature field by the velocity field of the fault
// (centred differences, explicit), and the advance of the rock samples.
#include "heatramp/thermal/advection.h"

#include <algorithm>
#include <cmath>

#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

namespace {

// Centred advection of a node by velocity (ux, uz); t = tan(dip_rad) turns
// the column difference into a row-spacing difference.
template <class D>
LANE_HELPER D advected(const D& tc, const D& west, const D& east, const D& north, const D& south, const D& ux,
           const D& uz, double t, double adv_coef)
{
    return tc - ((ux / t) * (east - west) + uz * (south - north)) * adv_coef;
}

// Row j of the advected field from three rows of temp (tm[i] is temp(i, j - 1)),
// then the heat of the row when Heated.
template <bool Heated>
LANE_HELPER void advected_row(const float* tm, const float* tc, const float* tp, const float* ux,
                              const float* uz, float* out, int ni, double t, double adv,
                              double heat)
{
    int i = 1;
    for (; i + 3 <= ni - 1; i += 4) {
        f4 v = narrow(advected(wide4(tc + i), wide4(tc + i - 1), wide4(tc + i + 1), wide4(tm + i),
                               wide4(tp + i), wide4(ux + i), wide4(uz + i), t, adv));
        if (Heated) v = narrow(wide(v) + heat);
        store4(out + i, v);
    }
    for (; i <= ni - 1; ++i) {
        float v = f32(advected<double>(tc[i], tc[i - 1], tc[i + 1], tm[i], tp[i], ux[i], uz[i], t, adv));
        if (Heated) v = f32(v + heat);
        out[i] = v;
    }
}

}  // namespace

HEATRAMP_KERNEL
static void advected_row_kernel(const float* tm, const float* tc, const float* tp, const float* ux,
                                const float* uz, float* out, int ni, double t, double adv,
                                bool heated, double heat)
{
    if (heated)
        advected_row<true>(tm, tc, tp, ux, uz, out, ni, t, adv, heat);
    else
        advected_row<false>(tm, tc, tp, ux, uz, out, ni, t, adv, 0.0);
}

void mirror_side_columns(Array2<float>& temp, int ni, int nj)
{
    // No flux through the sides.  Shared out when called in a parallel region.
#pragma omp for schedule(static)
    for (int j = 0; j <= nj; ++j) {
        temp(0, j) = temp(1, j);
        temp(ni, j) = temp(ni - 1, j);
    }
}

AdvectionStep advection_step(const ModelState& s, int ni, float adv_coef)
{
    return {ni, f32(std::tan(static_cast<double>(s.grid.dip_rad))), adv_coef};
}

void advect_row(const ModelState& s, const AdvectionStep& a, int j, float* out, bool heated,
                double heat)
{
    const Array2<float>& temp = s.fields.temp;
    const Array2<float>& vx = s.fields.vel.comp(1);
    const Array2<float>& vz = s.fields.vel.comp(2);
    advected_row_kernel(temp.row(j - 1) - temp.i0(), temp.row(j) - temp.i0(),
                        temp.row(j + 1) - temp.i0(), vx.row(j) - vx.i0(), vz.row(j) - vz.i0(), out,
                        a.ni, a.tan_dip, a.adv_coef, heated, heat);
}

void advect_field(ModelState& s, Array2<float>& temp_adv, const AdvectionStep& a)
{
    const int nj = s.grid.nj;
    mirror_side_columns(s.fields.temp, a.ni, nj);
    // Rows are independent.
#pragma omp parallel for schedule(static)
    for (int j = 1; j <= nj - 1; ++j) advect_row(s, a, j, temp_adv.row(j) - temp_adv.i0());
}

void advect_temperature(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt,
                        float adv_coef)
{
    advect_field(s, temp_adv, advection_step(s, ni, adv_coef));
    advance_samples(s, ni, dx, dt);
}

bool sample_above_surface(const ModelState& s, int k, float topo)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    const double half_row = 0.5 * depth / s.grid.nj;
    return depth * s.samples.sample_row[k] / s.grid.nj < topo - half_row;
}

void advance_samples(ModelState& s, int ni, float dx, float dt)
{
    // Samples move with the velocity of the cell they are in now; once outside
    // rows 1..nj-1 or columns 1..ni-1 they stay where they are.  A sample
    // whose rock rises above the land surface of its column (the test of the
    // tracked rock, half a row above it) is eroded there: it stays where it
    // surfaced.
    const Array2<float>& vx = s.fields.vel.comp(1);
    const Array2<float>& vz = s.fields.vel.comp(2);
    const int nj = s.grid.nj;
    const double tan_dip = std::tan(static_cast<double>(s.grid.dip_rad));
    const double mdepth = s.p.model_depth;
    for (int k = 1; k <= s.p.nsamp; ++k) {
        if (s.samples.surf_time[k] > 0.0f) continue;
        const int ic = rio::itrunc(s.samples.sample_col[k]);
        const int jr = rio::itrunc(s.samples.sample_row[k]);
        if (1 <= jr && jr <= nj - 1 && 1 <= ic && ic <= ni - 1) {
            s.samples.sample_col[k] =
                f32(s.samples.sample_col[k] + static_cast<double>(vx(ic, jr)) * dt * mdepth / dx);
            s.samples.sample_row[k] =
                f32(s.samples.sample_row[k] +
                    static_cast<double>(vz(ic, jr)) * dt * mdepth * tan_dip / dx);
        }
        if (s.samples.in_air[k]) continue;
        const int c = std::clamp(rio::itrunc(std::min(s.samples.sample_col[k], 1000.0f)), 1, ni);
        if (sample_above_surface(s, k, s.surface.topo[static_cast<std::size_t>(c)]))
            s.samples.surf_time[k] = s.clock.time;
    }
}

}  // namespace heatramp
