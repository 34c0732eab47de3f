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

}  // namespace

// Rows j_begin .. j_end - 1 of the advected field; each row reads three rows
// of temp and writes its own side copies and its row of temp_adv.
HEATRAMP_KERNEL
static void advect_rows(Array2<float>& temp, const Array2<float>& vx, const Array2<float>& vz,
                        Array2<float>& temp_adv, int ni, double t, double adv, int j_begin,
                        int j_end)
{
    for (int j = j_begin; j < j_end; ++j) {
        // Mirror copies: no flux through the sides.
        temp(0, j) = temp(1, j);
        temp(ni, j) = temp(ni - 1, j);
        const float* tm = temp.row(j - 1) - temp.i0();  // tm[i] is temp(i, j - 1)
        const float* tc = temp.row(j) - temp.i0();
        const float* tp = temp.row(j + 1) - temp.i0();
        const float* ux = vx.row(j) - vx.i0();
        const float* uz = vz.row(j) - vz.i0();
        float* out = temp_adv.row(j) - temp_adv.i0();
        int i = 1;
        for (; i + 3 <= ni - 1; i += 4)
            store4(out + i, narrow(advected(wide4(tc + i), wide4(tc + i - 1), wide4(tc + i + 1),
                                            wide4(tm + i), wide4(tp + i), wide4(ux + i),
                                            wide4(uz + i), t, adv)));
        for (; i <= ni - 1; ++i)
            out[i] = f32(
                advected<double>(tc[i], tc[i - 1], tc[i + 1], tm[i], tp[i], ux[i], uz[i], t, adv));
    }
}

void advect_temperature(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt,
                        float adv_coef)
{
    Array2<float>& temp = s.fields.temp;
    const Array2<float>& vx = s.fields.vel.comp(1);
    const Array2<float>& vz = s.fields.vel.comp(2);
    const float t = f32(std::tan(static_cast<double>(s.grid.dip_rad)));
    const double adv = adv_coef;
    const int nj = s.grid.nj;

    // Rows are independent: the side copies of a row are read only by that row.
    constexpr int rows_per_task = 8;
#pragma omp parallel for schedule(static)
    for (int j0 = 1; j0 <= nj - 1; j0 += rows_per_task)
        advect_rows(temp, vx, vz, temp_adv, ni, t, adv, j0, std::min(j0 + rows_per_task, nj));
    temp(0, 0) = temp(1, 0);
    temp(0, nj) = temp(1, nj);
    temp(ni, 0) = temp(ni - 1, 0);
    temp(ni, nj) = temp(ni - 1, nj);

    // Samples move with the velocity of the cell they are in now; once outside
    // rows 1..nj-1 or columns 1..ni-1 they stay where they are.
    const double tan_dip = std::tan(static_cast<double>(s.grid.dip_rad));
    const double mdepth = s.p.model_depth;
    for (int k = 1; k <= s.p.nsamp; ++k) {
        const int ic = rio::itrunc(s.samples.sample_col[k]);
        const int jr = rio::itrunc(s.samples.sample_row[k]);
        if (1 <= jr && jr <= nj - 1 && 1 <= ic && ic <= ni - 1) {
            s.samples.sample_col[k] =
                f32(s.samples.sample_col[k] + static_cast<double>(vx(ic, jr)) * dt * mdepth / dx);
            s.samples.sample_row[k] =
                f32(s.samples.sample_row[k] +
                    static_cast<double>(vz(ic, jr)) * dt * mdepth * tan_dip / dx);
        }
    }
}

}  // namespace heatramp
