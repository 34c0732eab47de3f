// Radiogenic and frictional heat sources of a temperature step.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Radiogenic heat production a*exp(-(z+z0)/h).
float radiogenic_source(float z, float z0, float a, float h);

// Radiogenic heat below the datum; frictional heat about the fault while it moves.
void add_heat_sources(ModelState& s);

}  // namespace heatramp
