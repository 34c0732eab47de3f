// The sample tables "chist2.dat" and "samp-pos2.dat".
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Interpolates the temperature of each sample and appends one line to
// "chist2.dat" and one to "samp-pos2.dat".
void record_samples(ModelState& s, int ni, float start_age);

}  // namespace heatramp
