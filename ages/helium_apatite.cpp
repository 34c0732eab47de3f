// Apatite He: RDAAM damage from the alpha dose of each step, annealed like
// fission tracks, sets each step's diffusivity; or Farley (2000) Arrhenius.
#include "ages/helium_apatite.h"

#include <cmath>

#include "ages/constants.h"
#include "ages/radiation_damage.h"

namespace ages {

namespace {
// Chooses the diffusivity of each step in an apatite grain and passes it to the helium model for
// the age. On the damage route, alpha dose becomes annealed damage, then track density, then a
// diffusivity that falls as damage grows.
constexpr double d0_l = 0.6071;    // cm^2/s
constexpr double e_l = 122.3e3;    // J/mol
constexpr double e_trap = 34.0e3;  // J/mol
constexpr double psi = 1e-13;
constexpr double omega = 1e-22;
constexpr double eta_q = 0.91;
constexpr double etch_length = 8.15e-4;  // L, cm
constexpr double rho_apatite = 3.19;     // g/cm^3
}  // namespace

double rdaam_track_density(double annealed_dose)
{
    return rho_apatite * (lambda_fission / lambda238) * eta_q * etch_length * annealed_dose / 8.0;
}

double rdaam_diffusivity(double temp_c, double e)
{
    const double rt = gas_constant * (temp_c + kelvin);
    // The cubic term overtakes the linear one above e = sqrt(psi / omega), about 3.2e4; at e = 0
    // no trapping remains.
    const double trap = (psi * e + omega * e * e * e) * std::exp(e_trap / rt);
    return d0_l * std::exp(-e_l / rt) / (1.0 + trap) * cm2_per_s_to_um2_per_myr;
}

ApatiteHeModel::ApatiteHeModel(const ApatiteHe& p) : p_(p), model_(Mineral::apatite, p.grain) {}

double ApatiteHeModel::age_myr(const std::vector<Step>& steps) const
{
    if (p_.kinetics == ApatiteHe::Kinetics::farley)
        return model_.age_myr(steps, arrhenius_steps(p_.d0_cm2s, p_.ea_kj, steps));
    std::vector<double> dose, damage, d(steps.size());
    model_.alpha_dose(steps, dose);
    apatite_damage(steps, dose, damage);
    for (std::size_t i = 0; i < steps.size(); ++i)
        d[i] = rdaam_diffusivity(steps[i].temp_c, rdaam_track_density(damage[i]));
    return model_.age_myr(steps, d);
}

double ApatiteHeModel::age(const TTPath& path) const
{
    // age_myr counts back from the path's end, so the end age is added to give the age in Ma.
    return path.end_age() + age_myr(model_.steps(path));
}

}  // namespace ages
