// Zircon He: ZRDAAM from the annealed alpha dose (tortuosity of the crystalline
// part in series with the amorphous fraction), or Reiners (2004) Arrhenius.
#include "ages/helium_zircon.h"

#include <cmath>

#include "ages/constants.h"
#include "ages/radiation_damage.h"

namespace ages {

namespace {
// Derives zircon helium diffusivity from temperature and annealed alpha dose, and runs the grain
// model with one value per step. Damage acts both ways: it lengthens the path through crystalline
// zircon, yet adds an amorphous part with its own kinetics.
constexpr double b_alpha = 5.48e-19;  // g/alpha
constexpr double sv = 1.669;          // 1/nm
constexpr double l_int0 = 45920.0;    // nm
constexpr double d0_z = 193188.0;     // cm^2/s
constexpr double e_z = 165.0e3;       // J/mol
constexpr double d0_n17 = 6.367e-3;   // cm^2/s
constexpr double e_n17 = 71.0e3;      // J/mol
}  // namespace

double zrdaam_diffusivity(double temp_c, double alpha_e)
{
    const double rt = gas_constant * (temp_c + kelvin);
    double tau = 1.0;
    // Below this dose tau stays 1, which avoids dividing by f_t = 0. The join is smooth: at 1e14,
    // l_int is about 45919.9, so tau is still about 1.
    if (alpha_e >= 1e14) {
        const double f_t = 1.0 - std::exp(-b_alpha * alpha_e);
        const double l_int = 4.2 / (f_t * sv) - 2.5;
        tau = (l_int0 / l_int) * (l_int0 / l_int);
    }
    const double f_a = 1.0 - std::exp(-3.0 * b_alpha * alpha_e);
    const double d_z = d0_z * std::exp(-e_z / rt);
    const double d_n17 = d0_n17 * std::exp(-e_n17 / rt);
    const double c = 1.0 - f_a;
    // Resistances add, so the slower part governs; c and f_a sum to 1, and without damage the
    // result is d_z.
    double inv = tau * c * c * c / d_z;
    if (f_a > 0.0) inv += f_a * f_a * f_a / d_n17;
    return cm2_per_s_to_um2_per_myr / inv;
}

ZirconHeModel::ZirconHeModel(const ZirconHe& p) : p_(p), model_(Mineral::zircon, p.grain) {}

double ZirconHeModel::age_myr(const std::vector<Step>& steps) const
{
    if (p_.kinetics == ZirconHe::Kinetics::reiners)
        return model_.age_myr(steps, arrhenius_steps(p_.d0_cm2s, p_.ea_kj, steps));
    std::vector<double> dose, damage, d(steps.size());
    model_.alpha_dose(steps, dose);
    zircon_damage(steps, dose, damage);
    for (std::size_t i = 0; i < steps.size(); ++i)
        d[i] = zrdaam_diffusivity(steps[i].temp_c, damage[i]);
    return model_.age_myr(steps, d);
}

double ZirconHeModel::age(const TTPath& path) const
{
    return path.end_age() + age_myr(model_.steps(path));
}

}  // namespace ages
