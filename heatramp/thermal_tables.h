// Temperature-field tables "isot<phase>.dat" and the sample tables
// "chist2.dat" and "samp-pos2.dat".
#pragma once

#include <string>

#include "heatramp/model_state.h"

namespace heatramp {

// "isot1.dat" ... "isot9.dat", "isot10.dat", ...
std::string isotherm_file_name(int iphase);
void ISOTERM1(const ModelState& s, int ni, int iphase, int istride, int jstride);
void SAMP(ModelState& s, int ni, float start_age);

} // namespace heatramp
