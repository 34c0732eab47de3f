// A heatramp model state built from input files, for the tests of the
// operations that need a set-up grid.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "heatramp/model_state.h"

namespace testing_support {

// The worked example grid: 100 km x 30 km section, dip 60, heat flows 60/30,
// heat_prod_depth 10 (nj = 230, jsurf = 57).  Defaults: "param2.in" with
// shear_stress 10, fault_halfwidth 1.0, samples (30.0, 5.0) and (60.0, 10.0),
// run_time 1.0, start_age 10.0, a label after every value; "vhist2.in" with the
// rows "0 2.0 0.0 40.0 20.0" and "1.0 0 0 40 20" (history_end 3); "Denflex.in"
// with 1001 lines "x factor", the factor 0.5 + 0.5 sin(pi i/1000) of column i.
// Each text is a whole input file; empty means the default.
struct ExampleInputs {
    std::string param2;   // "param2.in"
    std::string vhist2;   // "vhist2.in"
    std::string denflex;  // "Denflex.in"
};
ExampleInputs default_example_inputs();
void write_inputs(const std::filesystem::path& dir, const ExampleInputs& in);

// Writes the inputs into `dir` and runs, with `dir` as the working directory
// for the duration of the call only (the previous one is restored),
// open_run_tables, the three reads and set_up_model.  The run tables stay open
// in the returned (heap-allocated) state; "geotherm.dat" is left in `dir` and
// the two console lines go to standard output.  A refused input ends the
// process, as in the program.
std::unique_ptr<heatramp::ModelState> set_up_state(const std::filesystem::path& dir,
                                                   const ExampleInputs& in);

} // namespace testing_support
