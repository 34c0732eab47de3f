// Velocity field of a phase of the fault history.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Blend factor across the fault zone: d/w inside |d| <= w (w != 0), else +-1.
float slip_blend(float d, float w);
// The column, before truncation, at which a fault crossing the datum at
// fault_x (km) meets row 0: ni (fault_x - tan(dip_rad) zsurf) / model_length.
double fault_column(const ModelState& s, int ni, float fault_x);
// The faster block's rate of history row k in solver units (vel_max).
float phase_vel_max(const VelocityHistory& vh, int k, float pe_unit);
// Sets s.phase.ifault, s.fields.vel and s.phase.vel_max for history row iphase.
void set_fault_velocity_field(ModelState& s, int iphase, int ni, const VelocityHistory& vh);

}  // namespace heatramp
