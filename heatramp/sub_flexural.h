// Flexural response of the final relief (elastic plate, by FFT) and its
// tables "buoyforce.dat", "mantleflex.dat" and "FFT.dat".
#pragma once

#include <array>

#include "heatramp/model_state.h"

namespace heatramp {

using Profile = std::array<float, nfft + 1>;  // entries 1..16384

// dx_m: grid spacing in metres.
void SUBFLEX(const Profile& load_profile, Profile& flexed_profile, int n_reals, float zone_offset,
             float dx_m);
// Thinning load of the stretching zone in mantle_load (entries 1..2*n_complex).
void SHEARSTR(float* mantle_load, int n_complex, float& zone_heave, float zone_offset, float dx_m);
// "FFT.dat": position, real parts of profile_a and profile_b, all in km.
void PRNT2(const float* profile_a, const float* profile_b, int n_reals, float dx_m);

} // namespace heatramp
