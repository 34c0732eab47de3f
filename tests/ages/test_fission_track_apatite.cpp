// Apatite fission track: reference ages, rmr0, monotonic behaviour, quench,
// convergence under step refinement.
#include <gtest/gtest.h>

#include <cmath>

#include "ages/annealing.h"
#include "ages/constants.h"
#include "ages/fission_track_apatite.h"
#include "ages/track_lengths.h"

using namespace ages;

namespace {

// 100 steps of 1 Myr, centred at 99.5 ... 0.5 Ma, temperatures given oldest first.
std::vector<Step> unit_steps(double (*temp)(int))
{
    std::vector<Step> s;
    for (int k = 0; k < 100; ++k) s.push_back({100.0 - k, 99.0 - k, temp(k)});
    return s;
}

// The Thermochron.jl convention: no adjacent mean, its density variant, no
// cut-off, the decay-weighted age without a standard.
double tjl_age(const std::vector<Step>& steps, double rmr0)
{
    std::vector<double> rlr;
    const double kappa = aft_kappa(rmr0);
    backward_lengths(
        steps, ketcham2007, [&](double r) { return apatite_rlr(r, rmr0, kappa); }, 0.0, rlr);
    TrackIntegration how;
    how.average_adjacent = false;
    how.standard = 0.0;
    return integrate_tracks(steps, rlr, apatite_density_tjl, how).age_myr;
}

}  // namespace

TEST(ApatiteFT, ReferenceAgesOfTheDecayWeightedConvention)
{
    // Published test values; they are matched to 3e-9 relative (the reference
    // solves the age by 16 Newton iterations, here in closed form).
    const double rmr0 = 0.8573573076438294;
    EXPECT_NEAR(tjl_age(unit_steps([](int k) { return 100.0 - k; }), rmr0), 67.93014962856782,
                1e-6);
    EXPECT_NEAR(tjl_age(unit_steps([](int) { return 75.0; }), rmr0), 21.641396305809224, 1e-6);
}

TEST(ApatiteFT, Rmr0FromDpar)
{
    struct Case {
        double dpar, rmr0;
    };
    const Case cases[] = {{1.0, 0.84},
                          {1.75, 0.84},
                          {2.5, 0.84 * std::pow(2.08 / 2.98, 0.21)},
                          {4.0, 0.84 * std::pow(0.58 / 2.98, 0.21)},
                          {4.58, 0.0},
                          {6.0, 0.0}};
    for (const auto& c : cases) EXPECT_NEAR(rmr0_from_dpar(c.dpar), c.rmr0, 1e-14) << c.dpar;
    EXPECT_NEAR(aft_kappa(0.83), 0.21, 1e-15);
}

TEST(ApatiteFT, OlderWithRmr0)
{
    // Slow cooling through the partial annealing zone: more resistant grains
    // (lower rmr0) are older; the mean length falls with the age spread.
    const TTPath path({{150, 150}, {0, 10}});
    double previous = 1e9;
    for (double rmr0 : {0.0, 0.5, 0.7, 0.8, 0.83, 0.86}) {
        ApatiteFT p;
        p.rmr0 = rmr0;
        const TrackAge a = aft_age(path, p);
        EXPECT_LT(a.age_myr, previous) << rmr0;
        EXPECT_GT(a.mean_length_um, 10.0);
        EXPECT_LT(a.mean_length_um, 16.38);
        previous = a.age_myr;
    }
}

TEST(ApatiteFT, HotThenQuenched)
{
    // Reset at 200 °C, quenched at 30 Ma to 20 °C.  The 0.893 standard is the
    // density of Durango's tracks after some 30 Myr near the surface, so the
    // age is the quench time; tracks of a colder hold are longer and the age a
    // little older (normalised density above 1).
    const TrackAge a = aft_age(TTPath({{80, 200}, {30, 200}, {30, 20}, {0, 20}}), ApatiteFT{});
    EXPECT_NEAR(a.age_myr, 30.0, 0.005 * 30.0);
    // The mean length lies between that of tracks of the whole 30 Myr at 20 °C and l0.
    const double oldest =
        apatite_rlr(ketcham2007.length(30.0 * seconds_per_myr, 20.0 + kelvin), 0.83, 0.21);
    EXPECT_GT(a.mean_length_um, 16.38 * oldest);
    EXPECT_LT(a.mean_length_um, 16.38);
    const TrackAge cold = aft_age(TTPath({{80, 200}, {30, 200}, {30, 0}, {0, 0}}), ApatiteFT{});
    EXPECT_GT(cold.age_myr, a.age_myr);
    // Fully reset at the end: no tracks, age 0.
    const TrackAge hot = aft_age(TTPath({{10, 20}, {0, 200}}), ApatiteFT{});
    EXPECT_NEAR(hot.age_myr, 0.0, 0.1);
}

TEST(ApatiteFT, DecayWeightedOptionHasNoStandard)
{
    // Without the standard, a cold rock keeps the density of its tracks (about
    // 0.93 at 20 °C), and the decay weighting adds a little.
    ApatiteFT p;
    p.standard = 0.0;
    const double a = aft_age(TTPath({{30, 20}, {0, 20}}), p).age_myr;
    ApatiteFT q;
    const double b = aft_age(TTPath({{30, 20}, {0, 20}}), q).age_myr;
    EXPECT_NEAR(a / b, 0.893, 0.004);
}

TEST(ApatiteFT, ConvergesUnderStepRefinement)
{
    const TTPath paths[] = {
        TTPath({{100, 20}, {60, 120}, {40, 60}, {10, 90}, {0, 10}}),
        TTPath({{500, 300}, {0, 0}}),
        TTPath({{50, 500}, {0, 0}}),
    };
    for (const auto& path : paths) {
        ApatiteFT p, fine;
        fine.refine = 8.0;
        const double a = aft_age(path, p).age_myr, b = aft_age(path, fine).age_myr;
        EXPECT_NEAR(a, b, 0.005 * b);
    }
}
