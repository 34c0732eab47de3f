// The values a phase of the history fixes: the time step, the frictional
// heating rate and the coefficients and matrices of the conduction sweeps.
#include "heatramp/thermal/phase_coefficients.h"

#include <cmath>

#include "heatramp/thermal/simd.h"

namespace heatramp {

using namespace lanes;

float moving_phase_step(const GridScales& g, float vel_max)
{
    const double frac = step_fraction;  // 0.02: Courant fraction and cap in Myr
    float dt = f32(g.dzn * frac / vel_max);
    if (frac / g.tscale < dt) dt = f32(frac / g.tscale);
    const float stable = f32(static_cast<double>(max_step_rz) * g.dzn * g.dzn);
    if (stable < dt) dt = stable;
    return dt;
}

void set_time_step(ModelState& s)
{
    if (s.phase.vel_max != 0.0f) {
        if (s.clock.fault_start < 0.0f) s.clock.fault_start = s.clock.time;
        s.clock.dt = moving_phase_step(s.grid, s.phase.vel_max);
    } else if (s.clock.fault_start < 0.0f) {
        s.clock.dt = f32(static_cast<double>(step_fraction) / s.grid.tscale);
    }
    // No motion after motion has begun: dt keeps the value of the phase before.
}

void set_shear_rate(ModelState& s, int iphase)
{
    s.phase.shear_rate =
        f32(std::fabs(static_cast<double>(s.h.footwall_rate[iphase]) - s.h.hanging_rate[iphase]) *
            s.p.shear_stress * s.grid.pe_unit);
}

void set_conduction_coefficients(ModelState& s)
{
    const double t = std::tan(static_cast<double>(s.grid.dip_rad));
    s.phase.adv_coef = f32((static_cast<double>(s.clock.dt) / 2.0) / s.grid.dzn);
    s.phase.rz = f32(s.clock.dt / (static_cast<double>(s.grid.dzn) * s.grid.dzn));
    s.phase.rx = f32(s.phase.rz / (t * t));
    s.phase.one_minus_rz = f32(1.0 - s.phase.rz);
    s.phase.half_rz = f32(s.phase.rz * 0.5);
    s.phase.one_minus_rx = f32(1.0 - s.phase.rx);
    s.phase.half_rx = f32(s.phase.rx * 0.5);

    for (int m = 1; m <= 999; ++m) {
        s.phase.diag_x[m] = f32(s.phase.rx + 1.0);
        s.phase.off_x[m] = f32(-(s.phase.rx * 0.5));
    }
    // No flux through the sides: the mirror neighbour folds into the diagonal.
    s.phase.diag_x[1] = f32(s.phase.diag_x[1] - s.phase.rx * 0.5);
    s.phase.diag_x[999] = f32(s.phase.diag_x[999] - s.phase.rx * 0.5);
    for (int m = 1; m <= s.grid.nj - 1; ++m) {
        s.phase.diag_z[m] = f32(s.phase.rz + 1.0);
        s.phase.off_z[m] = f32(-(s.phase.rz * 0.5));
    }
    // Fixed basal gradient: the row below folds into the last diagonal.
    if (s.grid.nj - 1 >= 1)
        s.phase.diag_z[s.grid.nj - 1] = f32(s.phase.diag_z[s.grid.nj - 1] - s.phase.rz * 0.5);
}

}  // namespace heatramp
