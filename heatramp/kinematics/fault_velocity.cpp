// Velocity field of one phase of the fault history.
//
// Both blocks slide parallel to the fault plane; across the fault zone
// (perpendicular half-width fault_halfwidth) the rate blends linearly from the
// footwall rate to the hanging-wall rate.  Velocities are nondimensional
// (pe_unit per km/Myr): component 1 toward larger columns, component 2 downward.
#include "heatramp/kinematics/fault_velocity.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "recordio/convert.h"

namespace heatramp {

float slip_blend(float d, float w)
{
    if (w != 0.0f && std::fabs(d) <= w) return static_cast<float>(static_cast<double>(d) / w);
    return d >= 0.0f ? 1.0f : -1.0f;
}

double fault_column(const ModelState& s, int ni, float fault_x)
{
    return ni *
           (static_cast<double>(fault_x) -
            std::tan(static_cast<double>(s.grid.dip_rad)) * s.grid.zsurf) /
           s.p.model_length;
}

float phase_vel_max(const VelocityHistory& vh, int k, float pe_unit)
{
    return static_cast<float>(std::max(std::fabs(vh.footwall_rate[k]), std::fabs(vh.hanging_rate[k])) *
                              static_cast<double>(pe_unit));
}

void set_fault_velocity_field(ModelState& s, int iphase, int ni, const VelocityHistory& vh)
{
    const float fw = vh.footwall_rate[iphase];
    const float hw = vh.hanging_rate[iphase];
    const float xf = vh.fault_x[iphase];

    // Column where the fault plane, followed up from the datum, meets row 0.
    const double xcol = fault_column(s, ni, xf);
    // Any column far outside the grid gives the same field (every node on one
    // side); the bound only keeps the integer arithmetic below defined.
    if (!(std::fabs(xcol) < 1.0e9))
        rio::stop("fault_x of phase " + std::to_string(iphase) +
                  " puts the fault more than 1e9 columns from the grid");
    s.phase.ifault = rio::itrunc(xcol);

    const double sin_dip = std::sin(static_cast<double>(s.grid.dip_rad));
    const double cos_dip = std::cos(static_cast<double>(s.grid.dip_rad));
    const double dz = s.grid.dz;
    const float w = s.p.fault_halfwidth;
    const double pe = s.grid.pe_unit;

    Array2<float>& vx = s.fields.vel.comp(1);
    Array2<float>& vz = s.fields.vel.comp(2);
    for (int j = 1; j <= s.grid.nj - 1; ++j) {
        float* px = vx.row(j) - vx.i0();  // px[i] is vel(1, i, j)
        float* pz = vz.row(j) - vz.i0();
        for (int i = 1; i <= ni - 1; ++i) {
            // Perpendicular distance from the fault plane (km), positive on the
            // hanging-wall side.
            const float d =
                static_cast<float>(static_cast<double>(i - j - s.phase.ifault) * dz * sin_dip);
            const float sf = slip_blend(d, w);
            const float v = static_cast<float>(((1.0 + sf) / 2.0) * hw + ((1.0 - sf) / 2.0) * fw);
            px[i] = static_cast<float>(v * sin_dip * pe);
            pz[i] = static_cast<float>(v * cos_dip * pe);
        }
    }
    s.phase.vel_max = phase_vel_max(vh, iphase, s.grid.pe_unit);
}

}  // namespace heatramp
