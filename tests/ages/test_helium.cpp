// Parents, production and the age equation of (U-Th-Sm)/He.
#include <gtest/gtest.h>

#include <cmath>

#include "ages/constants.h"
#include "ages/helium.h"

using namespace ages;

TEST(Helium, ParentAtoms)
{
    const ParentValues n = parent_atoms(138.818, 10.0, 100.0);
    const double per_ppm = 6.022e17;
    EXPECT_NEAR(n[0] / (per_ppm / 238.02891 * 137.818), 1.0, 1e-12);
    EXPECT_NEAR(n[1] / (per_ppm / 238.02891), 1.0, 1e-12);
    EXPECT_NEAR(n[2] / (10.0 * per_ppm / 232.0377), 1.0, 1e-12);
    EXPECT_NEAR(n[3] / (100.0 * per_ppm / 150.36 * 0.1499), 1.0, 1e-12);
}

TEST(Helium, AgeEquationInvertsProduction)
{
    // Helium of t Myr of closed-system production gives back t, with and without
    // weights (the F_T of a corrected age).
    HeGrain g;
    g.u_ppm = 20, g.th_ppm = 60, g.sm_ppm = 150;
    const HeliumAgeModel m(Mineral::apatite, g);
    const ParentValues n = parent_atoms(20, 60, 150);
    for (double t : {0.01, 1.0, 100.0, 1000.0, 4000.0}) {
        double he = 0.0, he_w = 0.0;
        const ParentValues w = {0.7, 0.6, 0.65, 0.9};
        for (int p = 0; p < n_parents; ++p) {
            he += alphas_per_chain[p] * n[p] * std::expm1(decay_per_myr[p] * t);
            he_w += w[p] * alphas_per_chain[p] * n[p] * std::expm1(decay_per_myr[p] * t);
        }
        EXPECT_NEAR(m.solve_age(he, {1, 1, 1, 1}), t, 1e-12 * t + 1e-15);
        EXPECT_NEAR(m.solve_age(he_w, w), t, 1e-12 * t + 1e-15);
    }
    EXPECT_EQ(m.solve_age(0.0, {1, 1, 1, 1}), 0.0);
}

TEST(Helium, ProductionOfContiguousSteps)
{
    // The production of the steps adds up to that of the whole interval.
    HeGrain g;
    const HeliumAgeModel m(Mineral::zircon, g);
    std::vector<Step> steps = {{50, 20, 100}, {20, 7.5, 80}, {7.5, 0, 20}};
    std::vector<ParentValues> made;
    m.production(steps, made);
    const ParentValues n = parent_atoms(g.u_ppm, g.th_ppm, g.sm_ppm);
    for (int p = 0; p < n_parents; ++p) {
        const double total = made[0][p] + made[1][p] + made[2][p];
        EXPECT_NEAR(total, alphas_per_chain[p] * n[p] * std::expm1(decay_per_myr[p] * 50.0),
                    1e-12 * total);
    }
    // Without ejection F_T is 1; with it, close to Farley's formula for each parent.
    EXPECT_EQ(HeliumAgeModel(Mineral::apatite, HeGrain{60, 30, 30, 0, false}).ft()[0], 1.0);
    const ParentValues s = stopping_distances(Mineral::zircon);
    for (int p = 0; p < n_parents; ++p) EXPECT_NEAR(m.ft()[p], sphere_ft(60.0, s[p]), 1e-6);
}
