// Heat sources of a step: radiogenic heat decaying with depth below the
// datum, and frictional heat in a band about the fault while the blocks slide.
#include "heatramp/thermal/heat_sources.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "heatramp/kinematics/fault_zone.h"
#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

float radiogenic_source(float z, float z0, float a, float h)
{
    return f32(a * std::exp(-(static_cast<double>(z) + z0) / h));
}

void heat_source_step(const ModelState& s, HeatSourceStep& h)
{
    const int nj = s.grid.nj;
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    h.first_row = s.grid.jsurf + 1;
    h.last_row = nj - 1;
    h.band_first.fill(INT_MAX);
    h.band_last.fill(INT_MIN);
    h.band_columns[0] = INT_MAX;
    h.band_columns[1] = INT_MIN;
    h.band_rows[0] = INT_MAX;
    h.band_rows[1] = INT_MIN;
    h.friction = 0.0;

    // Frictional heat in a band about the fault, only while the blocks move;
    // nothing at or above the datum row.  s.clock.iphase already names the
    // next history row (advanced at the phase change).
    if (s.phase.vel_max == 0.0f) return;
    h.friction = static_cast<double>(s.phase.shear_rate) * s.clock.dt;
    const FaultZone zone = fault_zone(s, s.clock.iphase, ni, s.h);
    // Half-width of the band in rows for a column's vertical factor: the
    // ramp's or 1 (the flat), so each is formed once.
    const auto band_rows_for = [&](float fault_factor) {
        return rio::itrunc(nj * (static_cast<double>(s.p.fault_halfwidth) / fault_factor) / depth);
    };
    const int nband_ramp = band_rows_for(zone.ramp_factor);
    const int nband_flat = band_rows_for(1.0f);
    // The columns and rows any band reaches, kept in locals (not in h, whose
    // band arrays the loop stores into).
    int col_lo = INT_MAX, col_hi = INT_MIN, row_lo = INT_MAX, row_hi = INT_MIN;
    // Columns before the fault have no band.
    for (int i = std::max(1, zone.ifault); i <= 999; ++i) {
        int fault_row = 0;
        float fault_factor = 0.0f;
        fault_zone_row(zone, i, fault_row, fault_factor);
        if (fault_row <= 0) continue;
        const int nband = fault_factor == 1.0f ? nband_flat : nband_ramp;
        const long long jlo = std::max<long long>(static_cast<long long>(fault_row) - nband, 1);
        const long long jhi =
            std::min<long long>(static_cast<long long>(fault_row) + nband, nj - 1);
        // Both within 1..INT_MAX: fault_row > 0, nband >= 0.
        const int first = static_cast<int>(std::max<long long>(jlo, h.first_row));
        const int last = static_cast<int>(jhi);
        if (first > last) continue;
        h.band_first[static_cast<std::size_t>(i)] = first;
        h.band_last[static_cast<std::size_t>(i)] = last;
        col_lo = std::min(col_lo, i);
        col_hi = i;
        row_lo = std::min(row_lo, first);
        row_hi = std::max(row_hi, last);
    }
    h.band_columns[0] = col_lo;
    h.band_columns[1] = col_hi;
    h.band_rows[0] = row_lo;
    h.band_rows[1] = row_hi;
}

bool radiogenic_row_heat(const ModelState& s, const HeatSourceStep& h, int j, double& heat)
{
    if (j < h.first_row || j > h.last_row) return false;
    // Radiogenic heat, decreasing exponentially with depth below the datum.
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    const float zz = f32(j * depth / s.grid.nj - s.grid.zsurf);
    const float a = radiogenic_source(zz, 0.0f, s.grid.heat_prod_nd, s.p.heat_prod_depth);
    heat = static_cast<double>(s.clock.dt) * a;
    return true;
}

void add_frictional_heat(const HeatSourceStep& h, int j0, int j1, float* const* rows)
{
    if (std::max(j0, h.band_rows[0]) > std::min(j1, h.band_rows[1])) return;
    for (int i = h.band_columns[0]; i <= h.band_columns[1]; ++i) {
        const int first = std::max(h.band_first[static_cast<std::size_t>(i)], j0);
        const int last = std::min(h.band_last[static_cast<std::size_t>(i)], j1);
        for (int j = first; j <= last; ++j) {
            float& t = rows[j - j0][i];
            t = f32(t + h.friction);
        }
    }
}

HEATRAMP_KERNEL
static void add_to_row(float* ta, double q)
{
    int i = 1;
    for (; i + 3 <= 999; i += 4) store4(ta + i, narrow(wide4(ta + i) + q));
    for (; i <= 999; ++i) ta[i] = f32(ta[i] + q);
}

void add_heat_sources(ModelState& s)
{
    HeatSourceStep h;
    heat_source_step(s, h);
    Array2<float>& ta = s.fields.temp_adv;
#pragma omp parallel for schedule(static)
    for (int j = h.first_row; j <= h.last_row; ++j) {
        double q = 0.0;
        if (radiogenic_row_heat(s, h, j, q)) add_to_row(ta.row(j) - ta.i0(), q);
    }
    if (h.first_row > h.last_row) return;
    std::vector<float*> rows;
    for (int j = h.first_row; j <= h.last_row; ++j) rows.push_back(ta.row(j) - ta.i0());
    add_frictional_heat(h, h.first_row, h.last_row, rows.data());
}

}  // namespace heatramp
