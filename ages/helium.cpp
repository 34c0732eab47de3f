// Production, ejection, diffusion and the age equation of (U-Th-Sm)/He.
#include "ages/helium.h"

#include <algorithm>
#include <cmath>

#include "ages/constants.h"
#include "ages/helium_diffusion.h"

namespace ages {

// Turns a grain's parent contents and a list of time steps into a helium age. The constructor
// fixes the atoms per gram and each node's production weights once; age_myr then carries a helium
// profile through the steps from oldest to youngest, and solve_age converts what is left into a
// time. Diffusivities come from the caller, one per step and in step order, so both vectors must
// describe the same steps.
const ParentValues alphas_per_chain = {8.0, 7.0, 6.0, 1.0};
const ParentValues decay_per_myr = {lambda238, lambda235, lambda232, lambda147};

ParentValues parent_atoms(double u_ppm, double th_ppm, double sm_ppm)
{
    const double per_ppm = avogadro * 1e-6;  // atoms/g of one ppm of a mole of mass 1
    const double u = u_ppm * per_ppm / molar_mass_u;
    return {u * u238_per_u235 / (u238_per_u235 + 1.0), u / (u238_per_u235 + 1.0),
            th_ppm * per_ppm / molar_mass_th, sm_ppm * per_ppm / molar_mass_sm * sm147_abundance};
}

ParentValues stopping_distances(Mineral m)
{
    // Values follow the parent order 238U, 235U, 232Th, 147Sm. Any mineral but apatite gets the
    // second set, so a new enumerator needs its own branch.
    if (m == Mineral::apatite) return {18.81, 21.80, 22.25, 5.93};
    return {15.55, 18.05, 18.43, 4.76};
}

double sphere_ft(double a, double s)
{
    // For a = 60 and s = 18.81 this gives 1 - 0.2351 + 0.0019 = 0.767. It holds up to s = 2a,
    // where it reaches 0.
    return 1.0 - 3.0 * s / (4.0 * a) + s * s * s / (16.0 * a * a * a);
}

double arrhenius_um2_myr(double d0_cm2s, double ea_kj, double temp_c)
{
    return d0_cm2s * std::exp(-ea_kj * 1e3 / (gas_constant * (temp_c + kelvin))) *
           cm2_per_s_to_um2_per_myr;
}

std::vector<double> arrhenius_steps(double d0_cm2s, double ea_kj, const std::vector<Step>& steps)
{
    std::vector<double> d(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        d[i] = arrhenius_um2_myr(d0_cm2s, ea_kj, steps[i].temp_c);
    return d;
}

HeliumAgeModel::HeliumAgeModel(Mineral m, const HeGrain& g) : grain_(g)
{
    atoms_ = parent_atoms(g.u_ppm, g.th_ppm, g.sm_ppm);
    const SphereGrid grid(g.radius_um, g.nodes);
    const ParentValues s = stopping_distances(m);
    weight_.resize(g.nodes);
    ParentValues sum{};
    // Each node receives the production of its cell (the outermost one also
    // that of the half shell beyond it), as a concentration in its own shell.
    for (int k = 0; k < g.nodes; ++k) {
        const double lo = grid.cell_lo(k), hi = grid.cell_hi(k);
        // The share is 1 except at the outermost node, where the extra half shell raises it: about
        // 1.506 for 128 nodes.
        const double share = grid.cell_volume(k) / grid.volume(k);
        for (int p = 0; p < n_parents; ++p) {
            const double f = g.ejection ? shell_retention(lo, hi, g.radius_um, s[p]) : 1.0;
            // The factor r matches the solver's u = r C, so sources add to u directly.
            weight_[k][p] = grid.r(k) * f * share;
            sum[p] += f * grid.cell_volume(k);
        }
    }
    // Without ejection the cell volumes add up to the whole grain, so each F_T comes out as 1.
    for (int p = 0; p < n_parents; ++p) ft_[p] = sum[p] / grid.total_volume();
}

std::vector<Step> HeliumAgeModel::steps(const TTPath& path) const
{
    return refine_path(path, diffusion_rules(grain_.max_dtemp, grain_.refine));
}

void HeliumAgeModel::production(const std::vector<Step>& steps,
                                std::vector<ParentValues>& made) const
{
    // Steps are contiguous, so each e^{lambda t} serves as the end of one step
    // and the start of the next.
    made.resize(steps.size());
    ParentValues before{};
    // Only the first step's t_old is read, so a gap between steps would be counted as production
    // time.
    for (int p = 0; p < n_parents; ++p)
        before[p] = steps.empty() ? 1.0 : std::exp(decay_per_myr[p] * steps[0].t_old);
    for (std::size_t i = 0; i < steps.size(); ++i)
        for (int p = 0; p < n_parents; ++p) {
            const double after = std::exp(decay_per_myr[p] * steps[i].t_young);
            made[i][p] = alphas_per_chain[p] * atoms_[p] * (before[p] - after);
            before[p] = after;
        }
}

void HeliumAgeModel::alpha_dose(const std::vector<Step>& steps, std::vector<double>& dose) const
{
    std::vector<ParentValues> made;
    production(steps, made);
    dose.resize(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        dose[i] = made[i][0] + made[i][1] + made[i][2] + made[i][3];
}

double HeliumAgeModel::age_myr(const std::vector<Step>& steps,
                               const std::vector<double>& diffusivity) const
{
    const int n = grain_.nodes;
    const SphereGrid grid(grain_.radius_um, n);
    HeliumSolver solver(grid);
    std::vector<double> u(n, 0.0), source(n);
    std::vector<ParentValues> produced;
    production(steps, produced);
    std::vector<double> dts(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) dts[i] = steps[i].dt();
    constexpr std::size_t block = 32;  // steps whose Thomas factors are made together
    for (std::size_t b = 0; b < steps.size(); b += block) {
        const std::size_t m = std::min(block, steps.size() - b);
        // prepare() replaces the previous block's factors, so a block's steps must all be taken
        // before the next call; 70 steps go as 32, 32 and 6.
        solver.prepare(diffusivity.data() + b, dts.data() + b, m);
        for (std::size_t j = 0; j < m; ++j) {
            const ParentValues& made = produced[b + j];
            for (int k = 0; k < n; ++k) {
                const auto& w = weight_[k];
                source[k] = made[0] * w[0] + made[1] * w[1] + made[2] * w[2] + made[3] * w[3];
            }
            solver.step_prepared(j, u, source);
        }
    }
    double he = grid.mean_concentration(u);
    // The negated test also turns NaN into 0, which solve_age reports as age 0.
    if (!(he > 0.0)) he = 0.0;  // ringing of a fully open grain can leave a tiny negative mean
    ParentValues weight = {1.0, 1.0, 1.0, 1.0};
    // Lowering each parent's term by its F_T makes the same helium take longer to build up, which
    // gives the older, corrected age.
    if (grain_.corrected) weight = ft_;
    return solve_age(he, weight);
}

double HeliumAgeModel::solve_age(double he, const ParentValues& weight) const
{
    if (he <= 0.0) return 0.0;
    double rate = 0.0;  // d He / dt at t = 0
    for (int p = 0; p < n_parents; ++p)
        rate += weight[p] * alphas_per_chain[p] * atoms_[p] * decay_per_myr[p];
    double t =
        he / rate;  // at or above the root (e^x - 1 >= x): Newton falls onto it monotonically
    for (int it = 0; it < 100; ++it) {
        double f = -he, df = 0.0;
        for (int p = 0; p < n_parents; ++p) {
            const double c = weight[p] * alphas_per_chain[p] * atoms_[p];
            const double e = std::exp(decay_per_myr[p] * t);
            // expm1 keeps the digits that e^x - 1 would lose when decay over t is small.
            f += c * std::expm1(decay_per_myr[p] * t);
            df += c * decay_per_myr[p] * e;
        }
        const double dt = f / df;
        t -= dt;
        if (std::fabs(dt) <= 1e-13 * t) break;
    }
    return t;
}

}  // namespace ages
