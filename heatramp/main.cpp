// heatramp: 2-D thermo-kinematic model of a dipping extensional fault.
//
// Reads "param2.in", "vhist2.in" and "Denflex.in" from the working directory,
// runs the model from time 0 to run_time and writes its tables beside them.
// Takes no arguments; ends with "END without AGE Matrix Calculation".
#include <memory>

#include "heatramp/model_state.h"
#include "heatramp/time_loop.h"

int main()
{
    using namespace heatramp;
    // The state holds the per-node fields and the flexure profiles: heap, not stack.
    auto state = std::make_unique<ModelState>();
    ModelState& s = *state;
    start_run(s);
    run_time_loop(s);
}
