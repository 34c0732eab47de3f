// Advection of the temperature field by the fault's velocity field, and the
// advance of the rock samples.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Advection of temp into temp_adv (with the side mirror copies of temp), then
// the sample advance.
void advect_temperature(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt,
                        float adv_coef);

}  // namespace heatramp
