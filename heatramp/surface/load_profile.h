// The final surface as the flexure's padded complex load profile (m) and
// the flexed profile back as surface depths (km).
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Surface (km below the grid top) to load profile (m, entries 1..nfft).
void pack_load_profile(const std::array<float, ni + 1>& topo,
                       std::array<float, nfft + 1>& load_profile, int ni, int nfft,
                       float& ref_level);
// Flexed profile back to surface depths flex(1..1000) (km).
void unpack_load_profile(std::array<float, ni + 1>& flex,
                         const std::array<float, nfft + 1>& flexed_profile, int ni, int nfft,
                         float ref_level);

}  // namespace heatramp
