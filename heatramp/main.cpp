// heatramp: 2-D thermo-kinematic model of a dipping extensional fault.
//
// Reads "param2.in", "vhist2.in" and "Denflex.in" from the working directory,
// runs the model from time 0 to run_time and writes its tables beside them.
// Takes no arguments; ends with "END without AGE Matrix Calculation".
#include <memory>

#include "heatramp/model_state.h"
#include "heatramp/params.h"
#include "heatramp/setup.h"
#include "heatramp/time_loop.h"

int main()
{
    using namespace heatramp;
    // The state holds the per-node fields and the flexure profiles: heap, not stack.
    auto state = std::make_unique<ModelState>();
    ModelState& s = *state;
    open_run_tables(s);
    read_run_parameters(s);
    read_velocity_history(s);
    read_surface_factors(s);
    set_up_model(s);
    check_before_loop(s);
    run_time_loop(s);
}
