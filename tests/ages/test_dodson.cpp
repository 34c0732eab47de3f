// Dodson closure temperatures and closure ages.
#include <gtest/gtest.h>

#include "ages/dodson.h"

using namespace ages;

TEST(Dodson, ClosureTemperaturesOfThePresets)
{
    struct Case {
        const char* preset;
        double rate, tc, tol;
    };
    const Case cases[] = {
        {"zhe", 10.0, 182.91, 0.005}, {"zhe", 1.0, 161.40, 0.005}, {"zhe", 100.0, 206.61, 0.005},
        {"ahe", 10.0, 66.5, 0.05},    {"mar", 10.0, 422.7, 0.05},  {"bar", 10.0, 346.3, 0.05},
        {"aft", 10.0, 115.8, 0.05},   {"zft", 10.0, 218.8, 0.05},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(closure_temperature(dodson_preset(c.preset), c.rate), c.tc, c.tol)
            << c.preset << " " << c.rate;
    // Farley kinetics with log D0 = 1.5 give 69.6 °C; biotite of 150 µm 311.3 °C.
    DodsonKinetics a = dodson_preset("ahe");
    a.d0_cm2s = 31.6227766;
    EXPECT_NEAR(closure_temperature(a, 10.0), 69.6, 0.05);
    DodsonKinetics b = dodson_preset("bar");
    b.radius_um = 150.0;
    EXPECT_NEAR(closure_temperature(b, 10.0), 311.3, 0.05);
    // Geometry: A = 55, 27, 8.7; a smaller A closes hotter.
    DodsonKinetics s = dodson_preset("zhe"), c = s, p = s;
    c.geometry = Geometry::cylinder;
    p.geometry = Geometry::plane;
    EXPECT_LT(closure_temperature(s, 10.0), closure_temperature(c, 10.0));
    EXPECT_LT(closure_temperature(c, 10.0), closure_temperature(p, 10.0));
    EXPECT_THROW(dodson_preset("xyz"), InputError);
}

TEST(Dodson, LinearCoolingClosesWhereThePathCrossesTc)
{
    for (const char* name : {"ahe", "zhe", "aft", "zft", "mar", "bar"}) {
        const DodsonKinetics k = dodson_preset(name);
        for (double rate : {1.0, 10.0, 30.0}) {
            const double start = 800.0 / rate;  // from 800 °C to 0 °C at `rate`
            const TTPath p({{start, 800.0}, {0.0, 0.0}});
            const double tc = closure_temperature(k, rate);
            EXPECT_NEAR(dodson_age(p, k), tc / rate, 1e-9 * start) << name << " " << rate;
        }
    }
}

TEST(Dodson, EdgesOfThePath)
{
    const DodsonKinetics k = dodson_preset("ahe");
    // Never above Tc: the path start; still open at the end: the path end.
    EXPECT_DOUBLE_EQ(dodson_age(TTPath({{30, 20}, {0, 10}}), k), 30.0);
    EXPECT_DOUBLE_EQ(dodson_age(TTPath({{30, 300}, {2, 200}}), k), 2.0);
    // Held hot, then quenched at 12 Ma: closes at the quench for every preset.
    for (const char* name : {"ahe", "zhe", "aft", "zft", "mar", "bar"})
        EXPECT_DOUBLE_EQ(
            dodson_age(TTPath({{40, 700}, {12, 700}, {12, 10}, {0, 10}}), dodson_preset(name)),
            12.0)
            << name;
    // Cooling, then a long hold at the surface: the hold does not reopen the system.
    const double tc = closure_temperature(k, 10.0);
    EXPECT_NEAR(dodson_age(TTPath({{30, 200}, {12, 20}, {0, 20}}), k), 30.0 - (200.0 - tc) / 10.0,
                1e-9);
}

TEST(Dodson, OmegaFormReplacesD0AndRadius)
{
    DodsonKinetics k = dodson_preset("aft");
    const double tc = closure_temperature(k, 10.0);
    k.d0_cm2s = 1e9;  // ignored while omega is set
    EXPECT_EQ(closure_temperature(k, 10.0), tc);
    EXPECT_NEAR(k.omega_per_s(), 2.05e6, 1e-6);
}
