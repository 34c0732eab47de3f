// The main time loop of heatramp and the end-of-run sequence.
//
// Step length: step_myr = dt * tscale, formed in double from the two stored
// reals wherever it is used (never stored).  The model time advances as
// time = float(double(time) + double(dt) * double(tscale)); the trigger tests
// are evaluated in double from the stored reals (time, run_time, start_age,
// dtage) and step_myr.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Refusals made after set_up_model and before the loop (each a stop with
// status 1): the relief rule's throw (check_relief_rule), the width of the
// "stime.dat" lines for the phases the loop may begin (refuse_stime_overflow)
// a phase whose rates make the step too small to advance the 4-byte model
// time up to run_time (the loop would never end) and a run whose time-step
// rule needs more than max_steps passes, and a sample that could move to a
// position beyond the six columns of "samp-pos2.dat" (max_sample_position).
void check_before_loop(const ModelState& s);

// The most passes of the loop a run may take.
constexpr int max_steps = 2000000;

// The largest sample x and depth below the grid top (km) of "samp-pos2.dat".
constexpr double max_sample_position = 999.99;

// The start of a run: reads and checks "param2.in", "vhist2.in" and
// "Denflex.in", sets up the model, makes every refusal of check_before_loop,
// and only then creates "geotherm.dat" and the five run tables, so that a
// refused or failed start leaves every file in the folder as it was.
void start_run(ModelState& s);

// One pass of the loop: phase change, thermal-history sample, time advance,
// end test, then (unless the end test ends the loop) ground_motion,
// update_denudation_surface, the relief snapshot, advance_samples, the markers
// and the temperature step (one parallel region), the sample output and the
// surface reset.  Returns false when the end test has ended the loop; the rest
// of that pass is not done.  s.record says what the pass records: with
// tables off no table is written (no temperature field, relief snapshot or
// sample record, the samples not moved) and the histories of the nodes of
// s.record are kept instead of "thist.dat"; with heat off the markers alone
// are moved (no temperature step, no history).
bool run_pass(ModelState& s);

// The passes of the loop, from the state set_up_model leaves up to the pass
// whose time advance reaches run_time (the end test); returns with the state
// as that pass left it.  When standard error is a terminal, an updating
// progress line is shown there and erased before returning.
void run_passes(ModelState& s);

// The end of the run after run_passes: flexure of the final relief,
// "surface.dat", the last temperature-field table, the run header with
// "param.dat" and "par-tkt.dat", one more advance_markers step, "posit.dat" and
// "stime.dat", then the stop "END without AGE Matrix Calculation" (status 0).
[[noreturn]] void finish_run(ModelState& s);

// run_passes, then finish_run.
[[noreturn]] void run_time_loop(ModelState& s);

} // namespace heatramp
