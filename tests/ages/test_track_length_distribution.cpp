// Predicted apatite track-length distributions: the moments of a hold, a linear
// cooling and a reheating against a derivation written here from the published
// equations, the unannealed population, the normalisation, and the narrowing
// of the distribution with a sharper history.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ages/track_length_distribution.h"

using namespace ages;

namespace {

// ---- The independent derivation, from the equations as published ----------
// Ketcham et al. (2007) fanning curvilinear law, t in s, T in K:
// ((1/r) - 1)^a = C0 + C1 (ln t - C2)/(ln(1/T) - C3).
constexpr double C0 = 0.39528, C1 = 0.01073, C2 = -65.12969, C3 = -7.91715, A = 0.04672;
constexpr double year_s = 3.15576e7;

double k07_rmr(double t_s, double temp_k)
{
    const double g = C0 + C1 * (std::log(t_s) - C2) / (std::log(1.0 / temp_k) - C3);
    if (g <= 0.0) return 1.0;
    return 1.0 / (std::pow(g, 1.0 / A) + 1.0);
}

// Equivalent time at T_new of a population that has been t seconds at T_old.
double equivalent_time(double t_s, double t_old_k, double t_new_k)
{
    const double ln_t =
        C2 + (std::log(t_s) - C2) * (std::log(1.0 / t_new_k) - C3) / (std::log(1.0 / t_old_k) - C3);
    return std::exp(ln_t);
}

// Ketcham et al. (2000) density of a reduced length, 0 below 0.55.
double k00_density(double r)
{
    if (r >= 0.765) return 1.600 * r - 0.599;
    if (r >= 0.55) return 9.205 * r * r - 9.157 * r + 2.269;
    return 0.0;
}

struct Moments {
    double mean, sd;
};

// Populations of the steps by the backward recursion, then the moments of the
// mixture of normals N(l, s(l)^2), s = 0.010 l^2 - 0.2827 l + 2.501 (Ketcham
// 2005), each weighted by rho dN (dN the 238U decays of its step) and, for
// the etching bias, by l: for a population of mean m and spread s the biased
// mass is m, its first moment m^2 + s^2 and its second m^3 + 3 m s^2 (the
// truncation at 0 and the grid's end at 20 µm are below 1e-12 here).
Moments derived_moments(const std::vector<Step>& steps, double rmr0, double l0)
{
    const double kappa = 1.04 - rmr0, lambda = 1.55125e-10 * 1e6;  // per Myr
    double mass = 0.0, first = 0.0, second = 0.0;
    double t_eq = 0.0;
    for (std::size_t k = steps.size(); k-- > 0;) {
        const double temp = steps[k].temp_c + 273.15, dt = steps[k].dt() * 1e6 * year_s;
        t_eq = k + 1 == steps.size()
                   ? dt
                   : equivalent_time(t_eq, steps[k + 1].temp_c + 273.15, temp) + dt;
        const double rmr = k07_rmr(t_eq, temp);
        const double rlr = rmr <= rmr0 ? 0.0 : std::pow((rmr - rmr0) / (1.0 - rmr0), kappa);
        const double w = k00_density(rlr) *
                         (std::exp(lambda * steps[k].t_old) - std::exp(lambda * steps[k].t_young));
        const double m = rlr * l0, s = 0.010 * m * m - 0.2827 * m + 2.501;
        mass += w * m;
        first += w * (m * m + s * s);
        second += w * (m * m * m + 3.0 * m * s * s);
    }
    const double mean = first / mass;
    return {mean, std::sqrt(second / mass - mean * mean)};
}

// Steps of dt Myr over a path piecewise linear in time, each at its centre
// temperature; the path runs to time 0 (nodes: time before the end, °C).
std::vector<Step> steps_of(const std::vector<std::pair<double, double>>& nodes, double dt)
{
    std::vector<Step> s;
    for (std::size_t n = 0; n + 1 < nodes.size(); ++n) {
        const auto [t0, temp0] = nodes[n];
        const auto [t1, temp1] = nodes[n + 1];
        const int m = static_cast<int>(std::lround((t0 - t1) / dt));
        for (int j = 0; j < m; ++j) {
            const double a = t0 - j * (t0 - t1) / m, b = t0 - (j + 1) * (t0 - t1) / m;
            const double mid = 0.5 * (a + b);
            s.push_back({a, b, temp0 + (temp1 - temp0) * (t0 - mid) / (t0 - t1)});
        }
    }
    return s;
}

double integral(const LengthDensity& d)
{
    double sum = 0.0;
    for (double f : d.density) sum += f * LengthDensity::bin_um;
    return sum;
}

}  // namespace

TEST(TrackLengthDistribution, MomentsOfStandardHistoriesAgainstTheDerivation)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> nodes;  // Myr before the end, °C
        double dt, rmr0;
    };
    const Case cases[] = {
        {"hold of 50 Myr at 70 °C", {{50, 70}, {0, 70}}, 0.5, 0.83},
        {"linear cooling 120 to 20 °C over 40 Myr", {{40, 120}, {0, 20}}, 0.4, 0.83},
        {"reheating: cooled to 20 °C, reheated to 85 °C, cooled again",
         {{60, 120}, {40, 20}, {15, 85}, {0, 20}},
         0.25,
         0.83},
        {"linear cooling of a resistant apatite (rmr0 0.7)", {{40, 130}, {0, 15}}, 0.4, 0.70},
    };
    for (const Case& c : cases) {
        const std::vector<Step> steps = steps_of(c.nodes, c.dt);
        ApatiteFT p;
        p.rmr0 = c.rmr0;
        const LengthDensity d = aft_length_density(steps, p);
        const Moments ref = derived_moments(steps, c.rmr0, p.l0_um);
        ASSERT_TRUE(d.has_tracks) << c.name;
        // Within 1 %, as asked of a hand derivation; the two agree far closer
        // (the grid's midpoint sums of smooth normals are nearly exact).
        EXPECT_NEAR(d.mean_um, ref.mean, 0.01 * ref.mean) << c.name;
        EXPECT_NEAR(d.sd_um, ref.sd, 0.01 * ref.sd) << c.name;
        EXPECT_NEAR(d.mean_um, ref.mean, 1e-6 * ref.mean) << c.name;
        EXPECT_NEAR(d.sd_um, ref.sd, 1e-5 * ref.sd) << c.name;
        EXPECT_NEAR(integral(d), 1.0, 1e-12) << c.name;
    }
}

TEST(TrackLengthDistribution, WorkedNumbersOfAHold)
{
    // 10 Myr at 20 °C in one step: one population of t = 10 Myr.  By hand,
    // ln t = ln(3.15576e14) = 33.3854, ln(1/T) = -5.68068; g = 0.39528 +
    // 0.01073 (33.3854 + 65.1297)/(-5.68068 + 7.91715) = 0.867931; rmr =
    // 1/(g^21.4041 + 1) = 0.953988; rlr = ((0.953988 - 0.83)/0.17)^0.21 =
    // 0.935870; l = 16.38 rlr = 15.3295 µm, s = 0.010 l^2 - 0.2827 l + 2.501 =
    // 0.517287 µm.  Length-biased moments: mean = l + s^2/l = 15.3470 µm,
    // sd = s sqrt(1 - s^2/l^2) = 0.516993 µm.
    const std::vector<Step> one = {{10.0, 0.0, 20.0}};
    const LengthDensity d = aft_length_density(one, ApatiteFT{});
    EXPECT_NEAR(d.mean_um, 15.3470, 0.0001);
    EXPECT_NEAR(d.sd_um, 0.516993, 0.000005);
}

TEST(TrackLengthDistribution, UnannealedPopulationAlone)
{
    // l0 = 16.38 µm with the calibration's spread 0.010 l0^2 - 0.2827 l0 +
    // 2.501 = 0.553418 µm; the etching bias moves the mean by s^2/l0 and
    // narrows it to s sqrt(1 - s^2/l0^2).
    const double l0 = 16.38, s = 0.010 * l0 * l0 - 0.2827 * l0 + 2.501;
    const TrackPopulation fresh[] = {{l0, 1.0}};
    const LengthDensity plain = length_density(fresh, false);
    EXPECT_NEAR(s, 0.553418, 1e-6);
    EXPECT_NEAR(plain.mean_um, l0, 1e-9);
    EXPECT_NEAR(plain.sd_um, s, 1e-7);
    const LengthDensity biased = length_density(fresh, true);
    EXPECT_NEAR(biased.mean_um, l0 + s * s / l0, 1e-9);
    EXPECT_NEAR(biased.sd_um, s * std::sqrt(1.0 - s * s / (l0 * l0)), 1e-7);
    EXPECT_NEAR(integral(plain), 1.0, 1e-12);
    // The peak of the unbiased density is the normal's, 1/(s sqrt(2 pi)), at
    // the bin nearest l0 (centre 16.35 µm, 0.03 µm away).
    const double peak = std::exp(-0.5 * 0.03 * 0.03 / (s * s)) / (s * std::sqrt(2.0 * M_PI));
    EXPECT_NEAR(plain.density[163], peak, 1e-9);
}

TEST(TrackLengthDistribution, DensityIntegratesToOneAndIsNotNegative)
{
    const TTPath paths[] = {TTPath({{100, 120}, {0, 10}}), TTPath({{5, 280}, {0, 25}}),
                            TTPath({{200, 60}, {0, 60}}),
                            TTPath({{30, 20}, {10, 100}, {10, 20}, {0, 20}})};
    for (const TTPath& path : paths) {
        const LengthDensity d = aft_length_density(path, ApatiteFT{});
        ASSERT_TRUE(d.has_tracks);
        EXPECT_NEAR(integral(d), 1.0, 1e-12);
        for (double f : d.density) EXPECT_GE(f, 0.0);
        // Nothing below the shortest surviving population minus 8 spreads.
        EXPECT_EQ(d.density[0], 0.0);
    }
}

TEST(TrackLengthDistribution, NoTrackSurvives)
{
    // Held at 200 °C to the end: every population is erased (density 0).
    const LengthDensity d = aft_length_density(TTPath({{10, 200}, {0, 200}}), ApatiteFT{});
    EXPECT_FALSE(d.has_tracks);
    EXPECT_EQ(integral(d), 0.0);
    EXPECT_EQ(length_density({}).has_tracks, false);
}

TEST(TrackLengthDistribution, SharperHistoryNarrowerDistribution)
{
    // Held at 130 °C, cooled from 120 to 20 °C over ever longer times, then
    // 20 Myr at 20 °C: a slower passage through the partial annealing zone keeps
    // more partly shortened tracks, so the distribution widens and its mean
    // falls.
    double sd = 0.0, mean = 1e9;
    for (double duration : {0.1, 2.0, 10.0, 40.0, 80.0}) {
        const TTPath path({{duration + 30, 130}, {duration + 20, 120}, {20, 20}, {0, 20}});
        const LengthDensity d = aft_length_density(path, ApatiteFT{});
        EXPECT_GT(d.sd_um, sd) << duration;
        EXPECT_LT(d.mean_um, mean) << duration;
        if (duration == 0.1) {
            EXPECT_LT(d.sd_um, 0.65);  // near one population's spread
        }
        sd = d.sd_um;
        mean = d.mean_um;
    }
    EXPECT_GT(sd, 1.1);
}

TEST(TrackLengthDistribution, SpreadRelation)
{
    // Ketcham (2005): 0.010 l^2 - 0.2827 l + 2.501; its least value, at
    // l = 14.135 µm, is 0.50302 µm; at 10 µm 0.674 µm.
    EXPECT_NEAR(aft_length_sd(14.135), 0.50302, 1e-5);
    EXPECT_NEAR(aft_length_sd(10.0), 0.674, 1e-12);
    for (double l = 0.0; l <= 20.0; l += 0.5) EXPECT_GT(aft_length_sd(l), 0.5);
}

TEST(TrackLengthDistribution, PathConvergesUnderStepRefinement)
{
    const TTPath path({{60, 120}, {40, 20}, {15, 85}, {0, 20}});
    ApatiteFT coarse, fine;
    fine.refine = 32.0;
    const LengthDensity a = aft_length_density(path, coarse), b = aft_length_density(path, fine);
    // The default steps of the age: the mean within 0.2 %, the spread within
    // 1.5 % of the converged values (the reheating is the hardest case found).
    EXPECT_NEAR(a.mean_um, b.mean_um, 0.002 * b.mean_um);
    EXPECT_NEAR(a.sd_um, b.sd_um, 0.015 * b.sd_um);
}
