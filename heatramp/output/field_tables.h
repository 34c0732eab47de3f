// Temperature-field tables "isot<phase>.dat".
#pragma once

#include <string>

#include "heatramp/model_state.h"

namespace heatramp {

// "isot1.dat" ... "isot9.dat", "isot10.dat", ...: the decimal phase number.
std::string isotherm_file_name(int iphase);
// Writes the whole temperature field (degC; -1.0 below 24 degC), rows 0..nj
// and columns 0..ni with the given strides, to isotherm_file_name(iphase).
void write_temperature_field(const ModelState& s, int ni, int iphase, int istride, int jstride);

}  // namespace heatramp
