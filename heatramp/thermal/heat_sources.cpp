// Heat sources of a step: radiogenic heat decaying with depth below the
// datum, and frictional heat in a band about the fault while the blocks slide.
#include "heatramp/thermal/heat_sources.h"

#include <algorithm>
#include <cmath>

#include "heatramp/kinematics/fault_zone.h"
#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

float radiogenic_source(float z, float z0, float a, float h)
{
    return f32(a * std::exp(-(static_cast<double>(z) + z0) / h));
}

void add_heat_sources(ModelState& s)
{
    const int nj = s.grid.nj;
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;

    // Radiogenic heat, decreasing exponentially with depth below the datum;
    // nothing at or above the datum row.
#pragma omp parallel for schedule(static)
    for (int j = s.grid.jsurf + 1; j <= nj - 1; ++j) {
        const float zz = f32(j * depth / nj - s.grid.zsurf);
        const float a = radiogenic_source(zz, 0.0f, s.grid.heat_prod_nd, s.p.heat_prod_depth);
        const double q = static_cast<double>(s.clock.dt) * a;
        float* ta = s.fields.temp_adv.row(j) - s.fields.temp_adv.i0();
        int i = 1;
        for (; i + 3 <= 999; i += 4) store4(ta + i, narrow(wide4(ta + i) + q));
        for (; i <= 999; ++i) ta[i] = f32(ta[i] + q);
    }

    // Frictional heat in a band about the fault, only while the blocks move.
    // s.clock.iphase already names the next history row (advanced at the phase change).
    if (s.phase.vel_max == 0.0f) return;
    const double q = static_cast<double>(s.phase.shear_rate) * s.clock.dt;
    const FaultZone zone = fault_zone(s, s.clock.iphase, ni, s.h);
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= 999; ++i) {
        int fault_row = 0;
        float fault_factor = 0.0f;
        fault_zone_row(zone, i, fault_row, fault_factor);
        if (fault_row <= 0) continue;
        const int nband =
            rio::itrunc(nj * (static_cast<double>(s.p.fault_halfwidth) / fault_factor) / depth);
        const long long jlo = std::max<long long>(static_cast<long long>(fault_row) - nband, 1);
        const long long jhi =
            std::min<long long>(static_cast<long long>(fault_row) + nband, nj - 1);
        for (long long j = std::max<long long>(jlo, s.grid.jsurf + 1); j <= jhi; ++j) {
            float& ta = s.fields.temp_adv(i, static_cast<int>(j));
            ta = f32(ta + q);
        }
    }
}

}  // namespace heatramp
