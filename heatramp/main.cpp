// heatramp: 2-D thermo-kinematic model of a dipping extensional fault.
//
// Reads "param2.in", "vhist2.in" and "Denflex.in" from the working directory
// (or the folder of -C), runs the model from time 0 to run_time and writes its
// tables beside them; ends with "END without AGE Matrix Calculation".
#include <memory>

#include "heatramp/model_state.h"
#include "heatramp/run_options.h"
#include "heatramp/time_loop.h"

int main(int argc, char** argv)
{
    using namespace heatramp;
    runtime::limit_thread_spinning(argv);
    rio::start_program();
    const rio::CommonOptions options = parse_command_line(argc, argv);
    rio::apply_common_options(options, usage_text);
    // The state holds the per-node fields and the flexure profiles: heap, not stack.
    auto state = std::make_unique<ModelState>();
    ModelState& s = *state;
    s.quiet = options.quiet;
    s.threads = runtime::start_threads(options.threads);
    rio::set_model_time_source(&s.clock.time);
    start_run(s);
    run_time_loop(s);
}
