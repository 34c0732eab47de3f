// (U-Th-Sm)/He in a spherical grain: parents, production per step, alpha
// ejection by the retention factor, diffusion (helium_diffusion.h) and the
// age equation.  The kinetics (diffusivity of each step) come from the
// mineral modules helium_apatite and helium_zircon.
#pragma once

#include <array>
#include <vector>

#include "ages/tt_path.h"

namespace ages {

enum class Mineral { apatite, zircon };

struct HeGrain {
    double radius_um = 60.0;  // spherical-equivalent radius
    double u_ppm = 30.0;
    double th_ppm = 30.0;
    double sm_ppm = 0.0;
    bool ejection = true;     // alpha ejection by the retention factor
    bool corrected = false;   // report the F_T-corrected age instead of the raw one
    int nodes = 128;          // radial nodes
    double max_dtemp = 10.0;  // °C per step
    double refine = 1.0;      // divides the step limits (convergence studies)
};

// Parents in order 238U, 235U, 232Th, 147Sm.
constexpr int n_parents = 4;
using ParentValues = std::array<double, n_parents>;
// Present-day atoms per gram from ppm: U split 137.818 : 1 by atoms.
ParentValues parent_atoms(double u_ppm, double th_ppm, double sm_ppm);
// Alphas per decay chain and decay constants (per Myr).
extern const ParentValues alphas_per_chain;
extern const ParentValues decay_per_myr;
// Mean alpha stopping distances (µm), Ketcham et al. (2011).
ParentValues stopping_distances(Mineral m);
// Farley et al. (1996) F_T of a sphere: 1 - 3S/(4a) + S^3/(16a^3).
double sphere_ft(double radius_um, double s_um);

// A prepared grain: grid, the production profile of each parent, its F_T.
class HeliumAgeModel {
public:
    HeliumAgeModel(Mineral m, const HeGrain& g);

    const HeGrain& grain() const { return grain_; }
    // Steps of a path by the diffusion step rules.
    std::vector<Step> steps(const TTPath& path) const;
    // Alphas per gram formed in each step (volume-mean parents, no ejection).
    void alpha_dose(const std::vector<Step>& steps, std::vector<double>& dose) const;
    // Age (Myr before the end of the path) for the given diffusivity (µm^2/Myr) of each step.
    double age_myr(const std::vector<Step>& steps, const std::vector<double>& diffusivity) const;
    // F_T of each parent on the model's grid (1 without ejection).
    const ParentValues& ft() const { return ft_; }
    // The age equation: time (Myr) that gives `he` atoms/g from the parents,
    // each parent term weighted by `weight`.
    double solve_age(double he, const ParentValues& weight) const;

    // Alphas per gram of each parent formed in each step: n_p N_p (e^{l t_old} - e^{l t_young}).
    void production(const std::vector<Step>& steps, std::vector<ParentValues>& made) const;

private:
    HeGrain grain_;
    ParentValues atoms_{};
    ParentValues ft_{};
    std::vector<std::array<double, n_parents>>
        weight_;  // r_k times the retention factor of each parent
};

// Micrometres squared per Myr from D0 exp(-Ea/RT), D0 in cm^2/s, Ea in kJ/mol.
double arrhenius_um2_myr(double d0_cm2s, double ea_kj, double temp_c);
// The same for the mean temperature of every step.
std::vector<double> arrhenius_steps(double d0_cm2s, double ea_kj, const std::vector<Step>& steps);

}  // namespace ages
