// Radiation damage of the RDAAM and ZRDAAM helium models: each step's alpha
// dose forms a damage population that anneals like fission tracks (forward in
// time); the sum of the surviving populations weighted by their density sets
// the helium diffusivity of the step.
#pragma once

#include <vector>

#include "ages/tt_path.h"

namespace ages {

// For each step i, sum over populations j <= i of rho_ij * dose_j, where
// population j, formed during step j, has been annealed through step i.
// Apatite: Ketcham et al. (2007) law with rmr0 = 0.83, kappa = 0.21 and the
// apatite density relation.  Zircon: Guenthner et al. (2013) law and
// 1.25 (r - 0.2).  A population whose density reaches 0 is dropped.
void apatite_damage(const std::vector<Step>& steps, const std::vector<double>& dose,
                    std::vector<double>& out);
void zircon_damage(const std::vector<Step>& steps, const std::vector<double>& dose,
                   std::vector<double>& out);

}  // namespace ages
