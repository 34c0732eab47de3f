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

#include <map>
#include <string>

#include "heatramp/model_state.h"

namespace heatramp {

// Physical limits of the inputs.  Inside them every temperature, age and
// position a run writes stays finite and inside its table field.
constexpr double max_shear_stress = 200.0;     // MPa
constexpr double min_fault_halfwidth = 0.01;   // km
constexpr double max_fault_halfwidth = 10.0;   // km
constexpr double max_heat_flow = 250.0;        // mW/m2, surface and mantle
constexpr double min_heat_prod_depth = 0.1;    // km
constexpr double max_heat_prod_depth = 100.0;  // km
constexpr double max_start_age = 4600.0;       // Ma, either sign
constexpr double max_slip_rate = 100.0;        // km/Myr (mm/yr), either sign, both blocks
constexpr double max_shape_factor = 1.0;       // Denflex.in, either sign
constexpr const char* slip_rate_reason = "100 mm/yr is faster than any fault slips";

// Refuses (status 1, naming the file, the value and the range) a shear stress
// outside 0..200 MPa, a fault-zone half-width outside 0.01..10 km, a surface
// or mantle heat flow outside 0..250 mW/m2, a heat_prod_depth outside
// 0.1..100 km and a start_age outside -4600..4600 Ma.  read_run_parameters
// calls it after the last value, once the checks of each value as read have
// been made.
void refuse_unphysical_parameters(const RunParams& p);

// Input values given by name in place of the files' (the names of
// tools/make_inputs.py --names: model_length ... start_age, nsamp,
// sampleK.x, sampleK.depth, phaseN.start ... phaseN.flat_depth).  Each
// replaces the file's value as it is read, before that value's checks, so a
// replaced value meets every check and refusal a value of the file meets.
// surface_shape: "" or "base" (the file), "full", "fifth", "quarter", "flat"
// (every factor read replaced by -1, 0, 0.5, 1) or the name of a file read in
// place of "Denflex.in".
struct InputOverrides {
    std::map<std::string, float> values;
    std::string surface_shape;
};

// "param2.in" into s.p (samples stored with air_layer added to their depth).
// Refuses, as each value is read: model_length <= 0, model_depth <= 0,
// fault_halfwidth = 0, heat_prod_depth = 0; then nsamp > 9 and fault_dip < 25
// (in that order); then sets the provisional dip_rad = (90 - fault_dip) in
// radians and refuses a grid, window or scale the set-up cannot form
// (refuse_unusable_grid, grid/model_setup.h); each sample whose node lies off the grid as
// it is read (refuse_sample_off_grid); run_time < 0.  A negative nsamp reads
// no sample lines and is stored as 0 for the rest of the run.
void read_run_parameters(ModelState& s, const InputOverrides& o = {});

// "vhist2.in" into s.h; sets history_end and accumulates the unscaled throw
// (the signed footwall rate times each interval up to run_time).  The
// vertical projection of throw_ and the sentinel phase_start(history_end) =
// run_time wait until "Denflex.in" has been read: set_up_model does them first.
// Rows are read with error and end branches: the end of the file ends the
// table, a row cut short by it is not stored.  Refuses an empty history, a
// first row that does not start at 0 or starts after run_time, a row that
// starts before the row above it, a footwall or hanging-wall rate
// outside -100..100 km/Myr, and more than 99 rows (the table holds 100
// including the sentinel).
void read_velocity_history(ModelState& s, const InputOverrides& o = {});

// "Denflex.in" into s.surface.surface_factor (columns 0..1000; at most 1001 lines,
// the first value of each discarded; columns beyond the last line keep 0.0).
// Refuses a shape factor outside -1..1 (-1 the full relief, 1 none).
void read_surface_factors(ModelState& s, const InputOverrides& o = {});

}  // namespace heatramp
