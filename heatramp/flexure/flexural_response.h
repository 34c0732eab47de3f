// Flexural response of the final relief (elastic plate, by FFT) and its
// tables "buoyforce.dat", "mantleflex.dat" and "FFT.dat".
//
// Profiles hold 8192 complex samples as 16384 interleaved floats, 1-based
// (sample c: real part at 2c-1, imaginary part at 2c; element 0 unused).
// Sample c lies at x = (c - 4097) * dx_m metres.  All lengths in metres.
#pragma once

#include <array>

#include "heatramp/model_state.h"

namespace heatramp {

using Profile = std::array<float, nfft + 1>;  // entries 1..16384

// Flexed profile of the load profile: the plate deflection under the
// topographic load plus the deflection from the thinning of the stretching
// zone centred at x = -zone_offset.  Only the real entries of flexed_profile
// are meaningful on return (the imaginary entries are set to 0).  n_reals
// must be 16384.  dx_m: grid spacing in metres.  Writes the three tables.
void flexural_response(const Profile& load_profile, Profile& flexed_profile, int n_reals,
                       float zone_offset, float dx_m);
// Thinning load of the stretching zone in mantle_load (entries 1..2*n_complex)
// and the zone's horizontal extension zone_heave (m).
void thinning_load(float* mantle_load, int n_complex, float& zone_heave, float zone_offset,
                   float dx_m);
// "FFT.dat": position, real parts of profile_a and profile_b, all in km.
void write_fft_table(const float* profile_a, const float* profile_b, int n_reals, float dx_m);

// ---- the steps of flexural_response, exposed for the tests

// Flexural parameters k0^4 * D * g / (density contrast) of the crust and the
// mantle filters, with k0 = 2 pi / dx_m.
struct FlexuralParameters {
    float p_crust;
    float p_mantle;
};
FlexuralParameters flexural_parameters(float dx_m);
// filter[1..2*n_complex]: both entries of sample c hold 1 / (1 + q^4 p) with
// q = |frequency index of c| / n_complex; sample 1 holds exactly 1.
void flexural_filter(float* filter, int n_complex, float p);
// Crust step: flexed = load + inverse(1.0005188 * filter * forward(-load)) / N
// on the real entries (imaginary entries set to 0).  work_spectrum holds the
// crust filter on entry and the filtered spectrum's inverse transform on return.
void crust_deflection(const float* load, float* flexed, float* work_spectrum, int n_complex);
// Mantle step: work_spectrum holds the thinning load on entry; on return its
// real entries hold the mantle deflection
// inverse(-0.11480679 * mantle_filter * forward(thinning load)) / N,
// which is added to the real entries of flexed.
void mantle_deflection(float* work_spectrum, const float* mantle_filter, float* flexed,
                       int n_complex);

}  // namespace heatramp
