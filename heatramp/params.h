// Start-up: the five run tables and the three input files "param2.in",
// "vhist2.in" and "Denflex.in", with their checks.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Opens, in order, "chist2.dat", "samp-pos2.dat", "thist.dat", "par-tkt.dat", "param.dat".
void open_run_tables(ModelState& s);
// "param2.in" into s.p (samples stored with air_layer added to their depth).
void read_run_parameters(ModelState& s);
// "vhist2.in" into s.h; sets history_end and accumulates the (unscaled) throw.
void read_velocity_history(ModelState& s);
// "Denflex.in" into s.surface_factor.
void read_surface_factors(ModelState& s);

} // namespace heatramp
