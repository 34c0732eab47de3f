// The values a phase of the history fixes: time step, frictional heating
// rate, and the coefficients and matrices of the conduction sweeps.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// The largest vertical diffusion number rz of a step of a moving phase.  The
// row sweep takes the vertical conduction explicitly, the column sweep
// implicitly, and at the land surface the two do not see the same boundary
// value (the column sweep's surface node holds its explicit value, not the
// surface temperature): beside a sloping surface the error left by the
// explicit half grows from step to step once rz is large: first at rz of 6
// to 12 by measurement over random models (6 on the finest section, 40 km
// with the full relief; 7 to 8 on the example's); the bound leaves a factor
// of 1.5 to 3.
constexpr float max_step_rz = 4.0f;

// The time step (solver units) of a phase whose faster block moves at
// vel_max (solver units, not 0): the fastest rock moves 0.02 of a row spacing
// a step, a step is at most 0.02 Myr, and its rz at most max_step_rz.
float moving_phase_step(const GridScales& g, float vel_max);

// Phase change, after set_fault_velocity_field: the time-step rule (and fault_start).
void set_time_step(ModelState& s);
// Phase change: frictional heating rate of history row iphase.
void set_shear_rate(ModelState& s, int iphase);
// Phase change: adv_coef, rz, rx, their products and the tridiagonal vectors.
void set_conduction_coefficients(ModelState& s);

}  // namespace heatramp
