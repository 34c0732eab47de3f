// Thermal histories of the tracked window ("thist.dat") and exhum_step.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Records sample iage of every tracked node and writes its block of lines.
void CH(ModelState& s, int iage, float nage);

} // namespace heatramp
