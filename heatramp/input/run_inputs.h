// Start-up: the three input files "param2.in",
// "vhist2.in" and "Denflex.in", with their checks.
//
// Called once each, in this order, before set_up_model.  Every failure ends
// the run before any table receives a line:
//  - an unreadable value (a read with an error branch) stops with
//    "INPUT FILE NOT FOUND OR DATA MISSING" (status 1); a value too large for a
//    real counts as unreadable;
//  - a missing file, a malformed or missing nsamp and an end of file inside
//    "param2.in" are run-time error reports naming the file (status 2);
//  - the range checks stop with their own messages (status 1), and so do the
//    refusals of values the model cannot represent (each message names the
//    file or value and the limit).
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// "param2.in" into s.p (samples stored with air_layer added to their depth).
// Refuses, as each value is read: model_length <= 0, model_depth <= 0,
// fault_halfwidth = 0, heat_prod_depth = 0; then nsamp > 9 and fault_dip < 25
// (in that order); then sets the provisional dip_rad = (90 - fault_dip) in
// radians and refuses a grid, window or scale the set-up cannot form
// (refuse_unusable_grid, grid/model_setup.h); each sample whose node lies off the grid as
// it is read (refuse_sample_off_grid); run_time < 0.  A negative nsamp reads
// no sample lines and is stored as 0 for the rest of the run.
void read_run_parameters(ModelState& s);

// "vhist2.in" into s.h; sets history_end and accumulates the unscaled throw
// (the signed footwall rate times each interval up to run_time).  The
// vertical projection of throw_ and the sentinel phase_start(history_end) =
// run_time wait until "Denflex.in" has been read: set_up_model does them first.
// Rows are read with error and end branches: the end of the file ends the
// table, a row cut short by it is not stored.  Refuses an empty history, a
// first row that does not start at 0 or starts after run_time, and more than
// 99 rows (the table holds 100 including the sentinel).
void read_velocity_history(ModelState& s);

// "Denflex.in" into s.surface.surface_factor (columns 0..1000; at most 1001 lines,
// the first value of each discarded; columns beyond the last line keep 0.0).
void read_surface_factors(ModelState& s);

}  // namespace heatramp
