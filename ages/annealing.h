// Fission-track annealing laws (Ketcham et al. 2007 apatite, Guenthner et al.
// 2013 zircon, Yamada et al. 2007 zircon) and the length-to-density relations.
//
// Each law is written in terms of one annealing state s that fixes the reduced
// length r(s) and evolves by anneal(s, dt, T): the population is converted to
// its equivalent time at T, then held at T for dt.  A fresh population is
// `fresh`.  This serves the backward recursion of the track ages and the
// forward recursion of the radiation-damage models alike.
#pragma once

#include <cmath>
#include <limits>

namespace ages {

// Fanning curvilinear law g = ((1/r) - 1)^alpha = C0 + C1 (ln t - C2)/(ln(1/T) - C3),
// t in seconds, T in kelvin.  The state is g.
struct FanningLaw {
    double c0, c1, c2, c3, alpha;
    double inv_c1, inv_alpha;

    static constexpr double fresh = std::numeric_limits<double>::quiet_NaN();  // no annealing yet

    // ln(1/T) - C3, the temperature factor of a step.
    double temp_factor(double temp_k) const { return -std::log(temp_k) - c3; }
    // The state after holding a population of state g for dt_s seconds at the
    // temperature of factor `tf` (g = fresh: a population formed at the start).
    double anneal(double g, double dt_s, double tf) const
    {
        double t = dt_s;
        if (!std::isnan(g)) t += std::exp(c2 + tf * (g - c0) * inv_c1);
        return c0 + c1 * (std::log(t) - c2) / tf;
    }
    // The same with 1/tf given (the per-population loop of the damage models).
    double anneal(double g, double dt_s, double tf, double inv_tf) const
    {
        double t = dt_s;
        if (!std::isnan(g)) t += std::exp(c2 + tf * (g - c0) * inv_c1);
        return c0 + c1 * (std::log(t) - c2) * inv_tf;
    }
    // Reduced length of state g, in [0, 1].
    double length(double g) const
    {
        if (!(g > 0.0)) return alpha > 0.0 ? 1.0 : 0.0;
        const double r = 1.0 / (std::exp(std::log(g) * inv_alpha) + 1.0);
        return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
    }
    // r after t seconds at T kelvin, for a single isothermal hold.
    double length(double t_s, double temp_k) const
    {
        return length(anneal(fresh, t_s, temp_factor(temp_k)));
    }
};

// Ketcham et al. (2007), c-axis projected lengths of B-5 apatite.
constexpr FanningLaw ketcham2007{0.39528, 0.01073,       -65.12969,    -7.91715,
                                 0.04672, 1.0 / 0.01073, 1.0 / 0.04672};
// Guenthner et al. (2013) zircon refit.
constexpr FanningLaw guenthner2013{6.24534,      -0.11977,       -314.93688,        -14.2868,
                                   -0.057206897, 1.0 / -0.11977, 1.0 / -0.057206897};

// Yamada et al. (2007) parallel curvilinear zircon law, t in hours:
// ln(-ln r) = -63.37 + 0.212 (ln t - 43.00 ln(1/T)).  The state is
// X = ln t - 43 ln(1/T), which the equivalent-time conversion keeps.
struct YamadaLaw {
    static constexpr double fresh = std::numeric_limits<double>::quiet_NaN();
    double temp_factor(double temp_k) const { return -43.00 * std::log(temp_k); }  // 43 ln(1/T)
    double anneal(double x, double dt_s, double tf) const
    {
        double t = dt_s / 3600.0;
        if (!std::isnan(x)) t += std::exp(x + tf);
        return std::log(t) - tf;
    }
    double length(double x) const
    {
        const double r = std::exp(-std::exp(-63.37 + 0.212 * x));
        return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
    }
    double length(double t_s, double temp_k) const
    {
        return length(anneal(fresh, t_s, temp_factor(temp_k)));
    }
};
constexpr YamadaLaw yamada2007{};

// Reduced length of an apatite of kinetic resistance rmr0 from the B-5 length
// rmr: ((rmr - rmr0)/(1 - rmr0))^kappa, 0 below rmr0.
inline double apatite_rlr(double rmr, double rmr0, double kappa)
{
    if (rmr <= rmr0) return 0.0;
    return std::exp(kappa * std::log((rmr - rmr0) / (1.0 - rmr0)));
}

// Apatite length-to-density relation of Ketcham et al. (2000): 1.600 r - 0.599
// from 0.765, 9.205 r^2 - 9.157 r + 2.269 down to 0.55, then 0.
inline double apatite_density(double rlr)
{
    if (rlr >= 0.765) return 1.600 * rlr - 0.599;
    if (rlr >= 0.55) return 9.205 * rlr * rlr - 9.157 * rlr + 2.269;
    return 0.0;
}
// The variant of Thermochron.jl: 1.6 r - 0.6 from 0.765, the quadratic down to
// its root 0.5274435, then 0.
inline double apatite_density_tjl(double rlr)
{
    if (rlr >= 0.765) return 1.6 * rlr - 0.6;
    if (rlr >= 0.5274435) return 9.205 * rlr * rlr - 9.157 * rlr + 2.269;
    return 0.0;
}
// Zircon: 1.25 (r - 0.2), 0 below 0.2.
inline double zircon_density(double r) { return r >= 0.2 ? 1.25 * (r - 0.2) : 0.0; }

}  // namespace ages
