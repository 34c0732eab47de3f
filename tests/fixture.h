// A heatramp model state built from input files, for the tests of the
// operations that need a set-up grid.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "heatramp/model_state.h"

namespace testing_support {

// The worked example grid: 100 km x 30 km section, dip 60, heat flows 60/30,
// heat_prod_depth 10.  Each text is a whole input file; empty means the default.
struct ExampleInputs {
    std::string param2;   // "param2.in"
    std::string vhist2;   // "vhist2.in"
    std::string denflex;  // "Denflex.in"
};
ExampleInputs default_example_inputs();
void write_inputs(const std::filesystem::path& dir, const ExampleInputs& in);

// Writes the inputs into `dir`, enters nothing, and runs (with `dir` as the
// working directory for the duration of the call) open_run_tables, the three
// reads and set_up_model.  The run tables stay open in the returned state.
std::unique_ptr<heatramp::ModelState> set_up_state(const std::filesystem::path& dir,
                                                   const ExampleInputs& in);

} // namespace testing_support
