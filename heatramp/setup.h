// Grid sizing tied to the fault dip, scales, per-node state, the initial
// steady geotherm, "geotherm.dat" and the two console lines.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

void set_up_model(ModelState& s);

} // namespace heatramp
