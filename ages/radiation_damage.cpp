// Forward annealing of radiation-damage populations (apatite and zircon).
#include "ages/radiation_damage.h"

#include <cmath>

#include "ages/annealing.h"
#include "ages/constants.h"

namespace ages {

namespace {

// Populations are kept in annealing state g of the fanning law; `alive(g)`
// tells whether the density is still positive (it never recovers).
template <class Density, class Alive>
void forward_damage(const std::vector<Step>& steps, const std::vector<double>& dose, const FanningLaw& law,
                    Density density, Alive alive, std::vector<double>& out)
{
    const std::size_t n = steps.size();
    out.assign(n, 0.0);
    std::vector<double> g, w;
    g.reserve(n);
    w.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double tf = law.temp_factor(steps[i].temp_c + kelvin);
        const double inv_tf = 1.0 / tf;
        const double dt_s = steps[i].dt() * seconds_per_myr;
        g.push_back(FanningLaw::fresh);
        w.push_back(dose[i]);
        double sum = 0.0;
        std::size_t keep = 0;
        for (std::size_t j = 0; j < g.size(); ++j) {
            const double gj = law.anneal(g[j], dt_s, tf, inv_tf);
            if (!alive(gj)) continue;
            sum += density(law.length(gj)) * w[j];
            g[keep] = gj;
            w[keep] = w[j];
            ++keep;
        }
        g.resize(keep);
        w.resize(keep);
        out[i] = sum;
    }
}

} // namespace

void apatite_damage(const std::vector<Step>& steps, const std::vector<double>& dose, std::vector<double>& out)
{
    constexpr double rmr0 = 0.83, kappa = 0.21;
    // Density > 0 needs rlr >= 0.55, i.e. rmr >= rmr0 + (1 - rmr0) 0.55^(1/kappa),
    // i.e. g below the g of that rmr.
    const double rmr_min = rmr0 + (1.0 - rmr0) * std::pow(0.55, 1.0 / kappa);
    const double g_max = std::pow(1.0 / rmr_min - 1.0, ketcham2007.alpha);
    forward_damage(
        steps, dose, ketcham2007, [&](double rmr) { return apatite_density(apatite_rlr(rmr, rmr0, kappa)); },
        [&](double g) { return g < g_max; }, out);
}

void zircon_damage(const std::vector<Step>& steps, const std::vector<double>& dose, std::vector<double>& out)
{
    // For the zircon law (alpha < 0) r falls with g; r > 0.2 needs g above that of r = 0.2.
    const double g_min = std::pow(1.0 / 0.2 - 1.0, guenthner2013.alpha);
    forward_damage(steps, dose, guenthner2013, zircon_density, [&](double g) { return g > g_min; }, out);
}

} // namespace ages
