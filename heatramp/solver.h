// Temperature solver: time-step rule, conduction coefficients, advection,
// heat sources, the two ADI sweeps and the boundary conditions.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Phase change, after PECKLET: the time-step rule (and fault_start).
void set_time_step(ModelState& s);
// Phase change: frictional heating rate of history row iphase.
void set_shear_rate(ModelState& s, int iphase);
// Phase change: adv_coef, rz, rx, their products and the tridiagonal vectors.
void set_conduction_coefficients(ModelState& s);

// Advection of temp into temp_adv (with the side mirror copies of temp), then
// the sample advance.
void ADVEC(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt, float adv_coef);
// Radiogenic heat production a*exp(-(z+z0)/h).
float AZ(float z, float z0, float a, float h);
// Radiogenic heat, frictional heat, horizontal and vertical sweeps, bottom row.
void heat_step(ModelState& s);
// 25 degC at and above the land surface of every column.
void surface_reset(ModelState& s);

// The stages of heat_step, in its order (exposed for tests and benchmarks).
// s.jtop(1..999): land-surface row of each column from topo.
void update_surface_rows(ModelState& s);
// Radiogenic heat below the datum; frictional heat about the fault while it moves.
void add_heat_sources(ModelState& s);
// Implicit along rows: temp_adv -> temp_half.
void horizontal_sweep(ModelState& s);
// Implicit along columns: temp_half -> temp, then the rebuilt bottom row.
void vertical_sweep(ModelState& s);
// The same two sweeps with one TRIDAG call per grid line; the batched sweeps
// above give bit-identical fields.
void horizontal_sweep_per_line(ModelState& s);
void vertical_sweep_per_line(ModelState& s);

// Thomas algorithm for a(m)u(m-1) + b(m)u(m) + c(m)u(m+1) = r(m), m = 1..n.
// Arrays are indexed from 1 (element 0 unused); gam is the work vector (1..n).
void TRIDAG(const float* a, const float* b, const float* c, const float* r, float* u, int n,
            float* gam);

} // namespace heatramp
