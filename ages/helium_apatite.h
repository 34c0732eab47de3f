// Apatite (U-Th-Sm)/He ages: RDAAM (Flowers et al. 2009) radiation-damage
// kinetics, or plain Farley (2000) Durango kinetics.
#pragma once

#include "ages/helium.h"

namespace ages {

struct ApatiteHe {
    enum class Kinetics { rdaam, farley } kinetics = Kinetics::rdaam;
    HeGrain grain{};       // 60 µm, U 30, Th 30, Sm 0 ppm
    double ea_kj = 138.0;  // plain kinetics
    double d0_cm2s = 50.0;
};

// RDAAM diffusivity (µm^2/Myr) at T for an effective track density e (cm/cm^3):
// D0_L exp(-E_L/RT) / (1 + (psi e + omega e^3) exp(E_trap/RT)).
double rdaam_diffusivity(double temp_c, double track_density);
// Effective track density from the annealed alpha dose sum rho_ij dose_j (alpha/g):
// rho_ap (lambda_f/lambda_D) eta_q L sum / 8.
double rdaam_track_density(double annealed_dose);

// A prepared apatite He system (grid and production built once; thread-safe).
class ApatiteHeModel {
public:
    explicit ApatiteHeModel(const ApatiteHe& p);
    // Age in Ma of a path.
    double age(const TTPath& path) const;
    // Age (Myr before the end) for given steps.
    double age_myr(const std::vector<Step>& steps) const;

private:
    ApatiteHe p_;
    HeliumAgeModel model_;
};

}  // namespace ages
