// Forward annealing of radiation-damage populations (apatite and zircon).
#include "ages/radiation_damage.h"

#include <cmath>

#include "ages/annealing.h"
#include "ages/constants.h"
#include "ages/elementary.h"

namespace ages {

namespace {

namespace el = ages::elementary;

// Populations are kept in annealing state g of the fanning law (the law's
// arithmetic written out with the lane-friendly exp and log); `alive(g)` tells
// whether the density is still positive (it never recovers).  Each step
// anneals every population, then sums density times dose in formation order.
template <class Density, class Alive>
[[gnu::always_inline]] inline void forward_damage(const std::vector<Step>& steps,
                                                  const std::vector<double>& dose,
                                                  const FanningLaw& law, Density density,
                                                  Alive alive, std::vector<double>& out)
{
    const std::size_t n = steps.size();
    out.assign(n, 0.0);
    std::vector<double> g, w, rho;
    g.reserve(n);
    w.reserve(n);
    rho.resize(n);
    const double c0 = law.c0, c1 = law.c1, c2 = law.c2, inv_c1 = law.inv_c1,
                 inv_alpha = law.inv_alpha;
    const double none = law.alpha > 0.0 ? 1.0 : 0.0;  // r for g <= 0: 1 for apatite, 0 for zircon
    for (std::size_t i = 0; i < n; ++i) {
        const double tf = law.temp_factor(steps[i].temp_c + kelvin);
        const double inv_tf = 1.0 / tf;
        const double dt_s = steps[i].dt() * seconds_per_myr;
        const std::size_t m = g.size();
        double* gp = g.data();
        double* rp = rho.data();
        // Equivalent time of each population at this temperature, plus the step.
#pragma omp simd
        for (std::size_t j = 0; j < m; ++j) {
            const double t = dt_s + el::exp(c2 + tf * (gp[j] - c0) * inv_c1);
            gp[j] = c0 + c1 * (el::log(t) - c2) * inv_tf;
        }
        g.push_back(c0 + c1 * (el::log(dt_s) - c2) * inv_tf);  // formed in this step
        w.push_back(dose[i]);
        gp = g.data();
        const std::size_t mm = g.size();
#pragma omp simd
        for (std::size_t j = 0; j < mm; ++j) {
            const double gj = gp[j];
            const double gs = gj > 1e-300 ? gj : 1.0;
            const double r = 1.0 / (el::exp(el::log(gs) * inv_alpha) + 1.0);
            const double rc = r > 1.0 ? 1.0 : r;
            rp[j] = gj > 1e-300 ? rc : none;
        }
#pragma omp simd
        for (std::size_t j = 0; j < mm; ++j) {
            const double d = density(rp[j]);
            rp[j] = alive(gp[j]) ? d : 0.0;
        }
        double sum = 0.0;
        bool any_dead = false;
        for (std::size_t j = 0; j < mm; ++j) {
            sum += rp[j] * w[j];
            any_dead = any_dead || !alive(gp[j]);
        }
        out[i] = sum;
        if (any_dead) {
            std::size_t keep = 0;
            for (std::size_t j = 0; j < mm; ++j)
                if (alive(g[j])) {
                    g[keep] = g[j];
                    w[keep] = w[j];
                    ++keep;
                }
            g.resize(keep);
            w.resize(keep);
        }
    }
}

}  // namespace

// Built for two instruction sets (the machine picks one at start-up); the
// arithmetic is the same IEEE operations in both, so are the results.
[[gnu::target_clones("avx2", "default")]] void apatite_damage(const std::vector<Step>& steps,
                                                              const std::vector<double>& dose,
                                                              std::vector<double>& out)
{
    constexpr double rmr0 = 0.83, kappa = 0.21;
    // Density > 0 needs rlr >= 0.55, i.e. rmr >= rmr0 + (1 - rmr0) 0.55^(1/kappa),
    // i.e. g below the g of that rmr.
    const double rmr_min = rmr0 + (1.0 - rmr0) * std::pow(0.55, 1.0 / kappa);
    const double g_max = std::pow(1.0 / rmr_min - 1.0, ketcham2007.alpha);
    forward_damage(
        steps, dose, ketcham2007,
        [](double rmr) {
            const double x = (rmr - rmr0) * (1.0 / (1.0 - rmr0));
            const double rlr = el::exp(kappa * el::log(x > 1e-300 ? x : 1.0));
            return x > 1e-300 ? apatite_density(rlr) : 0.0;
        },
        [g_max](double g) { return g < g_max; }, out);
}

[[gnu::target_clones("avx2", "default")]] void zircon_damage(const std::vector<Step>& steps,
                                                             const std::vector<double>& dose,
                                                             std::vector<double>& out)
{
    // For the zircon law (alpha < 0) r falls with g; r > 0.2 needs g above that of r = 0.2.
    const double g_min = std::pow(1.0 / 0.2 - 1.0, guenthner2013.alpha);
    forward_damage(
        steps, dose, guenthner2013, zircon_density, [g_min](double g) { return g > g_min; }, out);
}

}  // namespace ages
