// Annealing laws: published values, the equivalent-time recursion, densities.
#include <gtest/gtest.h>

#include "ages/annealing.h"
#include "ages/constants.h"

using namespace ages;

TEST(Annealing, Ketcham2007ReferenceLengths)
{
    // Raw rmr of B-5 apatite after 1 Myr at 100 and 200 °C.
    EXPECT_NEAR(ketcham2007.length(seconds_per_myr, 373.15), 0.8759898250381366, 1e-14);
    EXPECT_NEAR(ketcham2007.length(seconds_per_myr, 473.15), 0.5928200145772959, 1e-14);
}

TEST(Annealing, EquivalentTimeSplitsAHold)
{
    // Holding for t1 then t2 at one temperature is holding for t1 + t2, for each law.
    const double t1 = 0.3 * seconds_per_myr, t2 = 1.7 * seconds_per_myr;
    const double tk = 120.0 + kelvin, tz = 300.0 + kelvin;
    {
        const double tf = ketcham2007.temp_factor(tk);
        const double g = ketcham2007.anneal(ketcham2007.anneal(FanningLaw::fresh, t1, tf), t2, tf);
        EXPECT_NEAR(ketcham2007.length(g), ketcham2007.length(t1 + t2, tk), 1e-13);
    }
    {
        const double tf = guenthner2013.temp_factor(tz);
        const double g =
            guenthner2013.anneal(guenthner2013.anneal(FanningLaw::fresh, t1, tf), t2, tf);
        EXPECT_NEAR(guenthner2013.length(g), guenthner2013.length(t1 + t2, tz), 1e-13);
    }
    {
        const double tf = yamada2007.temp_factor(tz);
        const double x = yamada2007.anneal(yamada2007.anneal(YamadaLaw::fresh, t1, tf), t2, tf);
        EXPECT_NEAR(yamada2007.length(x), yamada2007.length(t1 + t2, tz), 1e-13);
    }
}

TEST(Annealing, ConversionToAnotherTemperatureKeepsTheLength)
{
    // A population annealed at 150 °C and converted to 100 °C (zero extra time)
    // has the same length: conversion only changes the time scale.
    const double t = 2.0 * seconds_per_myr;
    const double g =
        ketcham2007.anneal(FanningLaw::fresh, t, ketcham2007.temp_factor(150 + kelvin));
    const double g2 = ketcham2007.anneal(g, 1e-300, ketcham2007.temp_factor(100 + kelvin));
    EXPECT_NEAR(ketcham2007.length(g2), ketcham2007.length(g), 1e-12);
}

TEST(Annealing, LengthsFallWithTimeAndTemperature)
{
    for (double tc : {50.0, 150.0, 250.0, 350.0}) {
        double prev_a = 1.0, prev_g = 1.0, prev_y = 1.0;
        for (double myr : {0.01, 0.1, 1.0, 10.0, 100.0}) {
            const double a = ketcham2007.length(myr * seconds_per_myr, tc + kelvin);
            const double g = guenthner2013.length(myr * seconds_per_myr, tc + 100 + kelvin);
            const double y = yamada2007.length(myr * seconds_per_myr, tc + 100 + kelvin);
            EXPECT_LE(a, prev_a);
            EXPECT_LE(g, prev_g);
            EXPECT_LE(y, prev_y);
            EXPECT_GE(a, 0.0);
            EXPECT_GE(g, 0.0);
            EXPECT_GE(y, 0.0);
            prev_a = a, prev_g = g, prev_y = y;
        }
    }
}

TEST(Annealing, DensityRelations)
{
    struct Case {
        double r, apatite, tjl, zircon;
    };
    const Case cases[] = {
        {1.0, 1.001, 1.0, 1.0},
        {0.8, 1.600 * 0.8 - 0.599, 1.6 * 0.8 - 0.6, 0.75},
        {0.6, 9.205 * 0.36 - 9.157 * 0.6 + 2.269, 9.205 * 0.36 - 9.157 * 0.6 + 2.269, 0.5},
        {0.54, 0.0, 9.205 * 0.54 * 0.54 - 9.157 * 0.54 + 2.269, 0.425},
        {0.5, 0.0, 0.0, 0.375},
        {0.1, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(apatite_density(c.r), c.apatite, 1e-12) << c.r;
        EXPECT_NEAR(apatite_density_tjl(c.r), c.tjl, 1e-12) << c.r;
        EXPECT_NEAR(zircon_density(c.r), c.zircon, 1e-12) << c.r;
    }
    // rlr of an apatite of rmr0 0.8: 0 at or below rmr0, 1 at rmr = 1.
    EXPECT_EQ(apatite_rlr(0.8, 0.8, 0.24), 0.0);
    EXPECT_NEAR(apatite_rlr(1.0, 0.8, 0.24), 1.0, 1e-15);
    EXPECT_NEAR(apatite_rlr(0.9, 0.8, 0.24), std::pow(0.5, 0.24), 1e-14);
}
