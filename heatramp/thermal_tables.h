// Temperature-field tables "isot<phase>.dat" and the sample tables
// "chist2.dat" and "samp-pos2.dat".
#pragma once

#include <string>

#include "heatramp/model_state.h"

namespace heatramp {

// "isot1.dat" ... "isot9.dat", "isot10.dat", ...: the decimal phase number.
std::string isotherm_file_name(int iphase);
// Writes the whole temperature field (degC; -1.0 below 24 degC), rows 0..nj
// and columns 0..ni with the given strides, to isotherm_file_name(iphase).
void ISOTERM1(const ModelState& s, int ni, int iphase, int istride, int jstride);
// Interpolates the temperature of each sample and appends one line to
// "chist2.dat" and one to "samp-pos2.dat".
void SAMP(ModelState& s, int ni, float start_age);

} // namespace heatramp
