// Physical constants and unit conversions shared by the age models.
// Temperatures inside formulas are in kelvin, times in Myr unless a name says
// otherwise; fission-track annealing laws take seconds (hours for Yamada).
#pragma once

namespace ages {

constexpr double seconds_per_myr = 3.15576e13;  // 365.25-day year
constexpr double gas_constant = 8.314462618;    // J/(mol K)
constexpr double kelvin = 273.15;
constexpr double avogadro = 6.022e23;
constexpr double cm2_per_s_to_um2_per_myr = 1e8 * seconds_per_myr;

// Decay constants per Myr (Jaffey et al. 1971 for U; Th and Sm as usual).
constexpr double lambda238 = 1.55125e-10 * 1e6;
constexpr double lambda235 = 9.8485e-10 * 1e6;
constexpr double lambda232 = 4.9475e-11 * 1e6;
constexpr double lambda147 = 6.54e-12 * 1e6;
// Spontaneous fission of 238U, per Myr.
constexpr double lambda_fission = 8.46e-17 * 1e6;
// Present-day 238U/235U (Hiess et al. 2012).
constexpr double u238_per_u235 = 137.818;
// Atomic masses (g/mol) of natural U, Th and Sm, and the atom fraction of 147Sm.
constexpr double molar_mass_u = 238.02891;
constexpr double molar_mass_th = 232.0377;
constexpr double molar_mass_sm = 150.36;
constexpr double sm147_abundance = 0.1499;

// Surface temperature of the heatramp model (°C).
constexpr double surface_temperature = 25.0;

}  // namespace ages
