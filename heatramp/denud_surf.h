// Prescribed denudation surface, and the hand-over of the surface to the
// flexure as a padded complex load profile and back.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Rebuilds topo and topo_centre for the current s.time; keeps s.denud.
void DENUD_SURF(ModelState& s, std::array<float, ni + 1>& topo,
                const std::array<float, ni + 1>& surface_factor, float run_time,
                const std::array<float, ni + 1>& surf_uplift, float throw_, int& topo_centre,
                float fault_start, float denud_end);
// Surface (km below the grid top) to load profile (m, entries 1..nfft).
void DEXTENT(const std::array<float, ni + 1>& topo, std::array<float, nfft + 1>& load_profile,
             int ni, int nfft, float& ref_level);
// Flexed profile back to surface depths flex(1..1000) (km).
void INVDEXT(std::array<float, ni + 1>& flex, const std::array<float, nfft + 1>& flexed_profile,
             int ni, int nfft, float ref_level);

} // namespace heatramp
