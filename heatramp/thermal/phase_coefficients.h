// The values a phase of the history fixes: time step, frictional heating
// rate, and the coefficients and matrices of the conduction sweeps.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Phase change, after set_fault_velocity_field: the time-step rule (and fault_start).
void set_time_step(ModelState& s);
// Phase change: frictional heating rate of history row iphase.
void set_shear_rate(ModelState& s, int iphase);
// Phase change: adv_coef, rz, rx, their products and the tridiagonal vectors.
void set_conduction_coefficients(ModelState& s);

}  // namespace heatramp
