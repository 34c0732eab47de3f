// Apatite He: Farley kinetics against Dodson, radius and eU dependence of
// RDAAM, quench, convergence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "ages/constants.h"
#include "ages/dodson.h"
#include "ages/helium_apatite.h"
#include "ages/helium_zircon.h"

using namespace ages;

namespace {

// Cooling with 1/T linear in time, at `rate` °C/Myr where T = tc (°C), from
// 20 Ma to 0 Ma in points 0.02 Myr apart; tc is reached at 10 Ma.
TTPath inverse_linear(double tc, double rate)
{
    const double tck = tc + kelvin;
    const double s = rate / (tck * tck);  // d(1/T)/dt
    std::vector<PathPoint> pts;
    for (int k = 0; k <= 1000; ++k) {
        const double age = 20.0 - 0.02 * k;
        pts.push_back({age, 1.0 / (1.0 / tck + s * (10.0 - age)) - kelvin});
    }
    return TTPath(pts);
}

double temperature_at(const TTPath& p, double age)
{
    const auto& q = p.points();
    for (std::size_t k = 0; k + 1 < q.size(); ++k)
        if (age <= q[k].age_ma && age >= q[k + 1].age_ma) {
            const double f = (q[k].age_ma - age) / (q[k].age_ma - q[k + 1].age_ma);
            return q[k].temp_c + f * (q[k + 1].temp_c - q[k].temp_c);
        }
    return NAN;
}

ApatiteHe farley(bool ejection)
{
    ApatiteHe p;
    p.kinetics = ApatiteHe::Kinetics::farley;
    p.grain.ejection = ejection;
    return p;
}

}  // namespace

TEST(ApatiteHe, FarleyGrainClosesAtDodsonsTc)
{
    // 60 µm sphere, no ejection, D0 50 cm^2/s, Ea 138 kJ/mol, 10 °C/Myr at Tc:
    // the temperature at the model age is Dodson's Tc.
    const double tc = closure_temperature(dodson_preset("ahe"), 10.0);
    EXPECT_NEAR(tc, 66.5, 0.05);
    const TTPath path = inverse_linear(tc, 10.0);
    const double age = ApatiteHeModel(farley(false)).age(path);
    EXPECT_NEAR(temperature_at(path, age), tc, 1.0);
}

TEST(ApatiteHe, OlderWithRadius)
{
    const TTPath path({{80, 120}, {0, 10}});
    for (auto kin : {ApatiteHe::Kinetics::rdaam, ApatiteHe::Kinetics::farley}) {
        double previous = 0.0;
        for (double radius : {30.0, 45.0, 60.0, 90.0, 120.0}) {
            ApatiteHe p;
            p.kinetics = kin;
            p.grain.radius_um = radius;
            const double age = ApatiteHeModel(p).age(path);
            EXPECT_GT(age, previous) << radius;
            previous = age;
        }
    }
}

TEST(ApatiteHe, HigherEUOlderUnderSlowCooling)
{
    // 1 °C/Myr through the partial retention zone: damage traps helium.
    const TTPath path({{100, 110}, {0, 10}});
    double previous = 0.0;
    for (double eu : {5.0, 15.0, 40.0, 100.0, 200.0}) {
        ApatiteHe p;
        p.grain.u_ppm = eu;
        p.grain.th_ppm = 0.0;
        const double age = ApatiteHeModel(p).age(path);
        EXPECT_GT(age, previous) << eu;
        previous = age;
    }
}

TEST(ApatiteHe, HotThenQuenched)
{
    // Reset at 300 °C, quenched to 0 °C at 10 Ma: the unejected (or F_T
    // corrected) age is the quench time; the raw age with ejection is about
    // F_T times it.
    const TTPath path({{60, 300}, {10, 300}, {10, 0}, {0, 0}});
    for (auto kin : {ApatiteHe::Kinetics::rdaam, ApatiteHe::Kinetics::farley}) {
        ApatiteHe none, corrected, raw;
        none.kinetics = corrected.kinetics = raw.kinetics = kin;
        none.grain.ejection = false;
        corrected.grain.corrected = true;
        EXPECT_NEAR(ApatiteHeModel(none).age(path), 10.0, 0.05);
        EXPECT_NEAR(ApatiteHeModel(corrected).age(path), 10.0, 0.05);
        const double ft = sphere_ft(60.0, 19.7);  // near the 238U/232Th mean
        EXPECT_NEAR(ApatiteHeModel(raw).age(path), 10.0 * ft, 0.15);
    }
}

TEST(ApatiteHe, ConvergesUnderStepRefinement)
{
    const TTPath paths[] = {
        TTPath({{100, 20}, {60, 120}, {40, 60}, {10, 90}, {0, 10}}),
        TTPath({{200, 150}, {0, 0}}),
        TTPath({{5, 500}, {0, 0}}),
        TTPath({{20, 150}, {10, 150}, {10, 10}, {0, 10}}),
    };
    for (const auto& path : paths)
        for (auto kin : {ApatiteHe::Kinetics::rdaam, ApatiteHe::Kinetics::farley}) {
            ApatiteHe p, fine;
            p.kinetics = fine.kinetics = kin;
            fine.grain.refine = 8.0;
            const double a = ApatiteHeModel(p).age(path), b = ApatiteHeModel(fine).age(path);
            EXPECT_NEAR(a, b, 0.005 * (b - path.end_age()));
        }
}

TEST(ApatiteHe, RdaamDiffusivity)
{
    // Without damage the RDAAM diffusivity is D0_L exp(-E_L/RT); damage lowers it.
    const double t = 80.0;
    const double bare =
        0.6071 * std::exp(-122.3e3 / (gas_constant * (t + kelvin))) * cm2_per_s_to_um2_per_myr;
    EXPECT_NEAR(rdaam_diffusivity(t, 0.0) / bare, 1.0, 1e-12);
    EXPECT_LT(rdaam_diffusivity(t, 1e6), rdaam_diffusivity(t, 1e5));
    // e = rho_ap (lambda_f/lambda_D) eta_q L dose/8.
    EXPECT_NEAR(rdaam_track_density(8e15), 3.19 * (8.46e-17 / 1.55125e-10) * 0.91 * 8.15e-4 * 1e15,
                1e-3);
}

TEST(ApatiteHe, ThreadsChangeNoBit)
{
    // One prepared model per mineral shared by four threads, each computing
    // every fourth path: the same bits as one thread.
    std::vector<TTPath> paths;
    for (int k = 0; k < 32; ++k)
        paths.push_back(TTPath({{10.0 + k, 250.0 - 3 * k}, {5.0, 60.0 + k}, {0, 10}}));
    const ApatiteHeModel ahe{ApatiteHe{}};
    const ZirconHeModel zhe{ZirconHe{}};
    std::vector<double> one(2 * paths.size()), four(2 * paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        one[2 * k] = ahe.age(paths[k]);
        one[2 * k + 1] = zhe.age(paths[k]);
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t k = t; k < paths.size(); k += 4) {
                four[2 * k] = ahe.age(paths[k]);
                four[2 * k + 1] = zhe.age(paths[k]);
            }
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}
