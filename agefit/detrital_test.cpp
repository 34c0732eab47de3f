// Detrital grain ages with their errors against the model's distribution.
#include "agefit/detrital_test.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "agefit/misfit.h"

namespace agefit {

std::vector<double> grain_relative_errors(const std::vector<double>& ages,
                                          const std::vector<double>& errors)
{
    std::vector<double> r(ages.size(), NAN);
    double sum = 0.0;
    int given = 0;
    for (std::size_t k = 0; k < ages.size(); ++k) {
        // A missing entry becomes NaN, which fails the e > 0 test below just as a zero or negative
        // error does.
        const double e = k < errors.size() ? errors[k] : NAN;
        if (ages[k] > 0.0 && e > 0.0) {
            r[k] = e / ages[k];
            sum += r[k];
            ++given;
        }
    }
    // Ages 10 and 20 with an error of 1 on the first only give fractions 0.1 and, through the
    // mean, 0.1 for the second.
    const double mean = given > 0 ? sum / given : 0.0;
    for (double& v : r)
        if (std::isnan(v)) v = mean;
    return r;
}

double broadened_cdf(const std::vector<double>& model, double r, double x)
{
    if (model.empty()) return 0.0;
    constexpr double inv_sqrt2 = 0.7071067811865476;
    double sum = 0.0;
    for (const double a : model) {
        // The spread follows each model age, not the measured one. At x = a the term is 0.5, half
        // of that age's share.
        const double sigma = r * a;
        if (sigma > 0.0)
            sum += 0.5 * std::erfc(-(x - a) / sigma * inv_sqrt2);
        else
            sum += x >= a ? 1.0 : 0.0;
    }
    return sum / static_cast<double>(model.size());
}

UniformDistance uniform_distance(std::vector<double>& u)
{
    std::sort(u.begin(), u.end());
    const double n = static_cast<double>(u.size());
    double up = 0.0, down = 0.0;
    // The empirical distribution jumps at each value, so the gap is measured just after the jump
    // (up) and just before it (down). For u = 0.2, 0.9 these reach 0.3 and 0.4, so D = 0.4 and V =
    // 0.7.
    for (std::size_t i = 0; i < u.size(); ++i) {
        up = std::max(up, (static_cast<double>(i) + 1.0) / n - u[i]);
        down = std::max(down, u[i] - static_cast<double>(i) / n);
    }
    return {std::max(up, down), up + down};
}

DetritalScores score_detrital(const std::vector<double>& model, const std::vector<double>& ages,
                              const std::vector<double>& rel)
{
    DetritalScores s;
    if (ages.empty() || model.empty()) {
        // With nothing to compare, both distances take their largest value, ks_p stays 0 and cdf
        // stays empty.
        s.ks_d = s.kuiper_v = 1.0;
        return s;
    }
    s.cdf.resize(ages.size());
    for (std::size_t k = 0; k < ages.size(); ++k) s.cdf[k] = broadened_cdf(model, rel[k], ages[k]);
    // uniform_distance sorts its argument, so it gets a copy and cdf keeps the order of the
    // grains.
    std::vector<double> u = s.cdf;
    const UniformDistance d = uniform_distance(u);
    s.ks_d = d.ks_d;
    s.kuiper_v = d.kuiper_v;
    s.ks_p = ks_p_value(s.ks_d, static_cast<double>(ages.size()));
    return s;
}

namespace {

// A uniform deviate in (0, 1] from the top 53 bits.
double unit(std::mt19937_64& g)
{
    // Adding 1 keeps zero out, since the logarithm in draw_share would be infinite there.
    return (static_cast<double>(g() >> 11) + 1.0) * (1.0 / 9007199254740992.0);
}

}  // namespace

double draw_share(const std::vector<double>& model, const std::vector<double>& ages,
                  const std::vector<double>& rel, int draws, std::uint64_t seed)
{
    if (model.empty() || ages.empty() || draws <= 0) return 0.0;
    std::vector<double> observed = ages;
    std::sort(observed.begin(), observed.end());
    const std::size_t n = ages.size();
    const double ne = static_cast<double>(n) / 2.0;
    std::mt19937_64 g(seed);
    std::vector<double> draw(n);
    constexpr double two_pi = 6.283185307179586;
    int kept = 0;
    for (int d = 0; d < draws; ++d) {
        for (std::size_t i = 0; i < n; i += 2) {
            // Box-Muller: two normal deviates from two uniform ones.
            const double radius = std::sqrt(-2.0 * std::log(unit(g)));
            const double angle = two_pi * unit(g);
            const double z[2] = {radius * std::cos(angle), radius * std::sin(angle)};
            // With an odd number of grains the second deviate of the last pair is dropped.
            for (std::size_t k = 0; k < 2 && i + k < n; ++k) {
                // The order of the generator calls (radius, angle, then one pick per grain) fixes
                // the share a seed gives; reordering them changes the result.
                const double a = model[static_cast<std::size_t>(g() % model.size())];
                draw[i + k] = a * (1.0 + rel[i + k] * z[k]);
            }
        }
        // Sorting breaks the pairing of grain and error, but the next draw refills every element
        // in the order of the grains.
        std::sort(draw.begin(), draw.end());
        if (ks_p_value(distribution_distance(draw, observed).ks_d, ne) >= 0.05) ++kept;
    }
    return static_cast<double>(kept) / draws;
}

}  // namespace agefit
