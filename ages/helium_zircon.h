// Zircon (U-Th)/He ages: ZRDAAM (Guenthner et al. 2013) radiation-damage
// kinetics, or plain Reiners et al. (2004) kinetics.
#pragma once

#include "ages/helium.h"

namespace ages {

struct ZirconHe {
    enum class Kinetics { zrdaam, reiners } kinetics = Kinetics::zrdaam;
    HeGrain grain{60.0, 300.0, 150.0, 0.0};
    double ea_kj = 169.0;  // plain kinetics
    double d0_cm2s = 0.46;
};

// ZRDAAM diffusivity (µm^2/Myr) at T for an annealed alpha dose alpha_e (alpha/g).
double zrdaam_diffusivity(double temp_c, double alpha_e);

class ZirconHeModel {
public:
    explicit ZirconHeModel(const ZirconHe& p);
    double age(const TTPath& path) const;
    double age_myr(const std::vector<Step>& steps) const;

private:
    ZirconHe p_;
    HeliumAgeModel model_;
};

}  // namespace ages
