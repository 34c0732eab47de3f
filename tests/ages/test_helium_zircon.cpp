// Zircon He: ZRDAAM and Reiners kinetics.
#include <gtest/gtest.h>

#include <cmath>

#include "ages/constants.h"
#include "ages/dodson.h"
#include "ages/helium_zircon.h"

using namespace ages;

TEST(ZirconHe, ReinersGrainNearDodson)
{
    // No ejection, linear cooling at 10 °C/Myr: the He age lies within a Myr
    // of Dodson's closure age for the same kinetics.
    ZirconHe p;
    p.kinetics = ZirconHe::Kinetics::reiners;
    // Dodson's age knows no alpha loss, so ejection has to be off for the two to be comparable.
    p.grain.ejection = false;
    const TTPath path({{50, 500}, {0, 0}});
    const double dodson = dodson_age(path, dodson_preset("zhe"));
    // The preset closes at 182.91 °C for 10 °C/Myr, which this path crosses at about 18.3 Ma, so
    // the grain must give roughly 17.3 to 19.3 Ma.
    EXPECT_NEAR(ZirconHeModel(p).age(path), dodson, 1.0);
}

TEST(ZirconHe, OlderWithRadius)
{
    const TTPath path({{100, 250}, {0, 20}});
    for (auto kin : {ZirconHe::Kinetics::zrdaam, ZirconHe::Kinetics::reiners}) {
        // Starting from zero also requires the smallest grain to keep some helium. Ejection stays
        // on here, so a larger radius raises the age twice: by a longer way out and by a smaller
        // share of alphas lost at the rim.
        double previous = 0.0;
        for (double radius : {30.0, 45.0, 60.0, 90.0, 120.0}) {
            ZirconHe p;
            p.kinetics = kin;
            p.grain.radius_um = radius;
            const double age = ZirconHeModel(p).age(path);
            EXPECT_GT(age, previous) << radius;
            previous = age;
        }
    }
}

TEST(ZirconHe, HotThenQuenched)
{
    const TTPath path({{60, 500}, {10, 500}, {10, 0}, {0, 0}});
    for (auto kin : {ZirconHe::Kinetics::zrdaam, ZirconHe::Kinetics::reiners}) {
        ZirconHe none, corrected;
        none.kinetics = corrected.kinetics = kin;
        none.grain.ejection = false;
        // Two routes to the same quench time: one grain loses no alphas, the other loses them and
        // has its age corrected. A raw age would come out lower by about F_T.
        corrected.grain.corrected = true;
        EXPECT_NEAR(ZirconHeModel(none).age(path), 10.0, 0.05);
        EXPECT_NEAR(ZirconHeModel(corrected).age(path), 10.0, 0.05);
    }
}

TEST(ZirconHe, ConvergesUnderStepRefinement)
{
    const TTPath paths[] = {TTPath({{100, 150}, {60, 220}, {40, 160}, {10, 200}, {0, 10}}),
                            TTPath({{300, 250}, {0, 0}}), TTPath({{5, 500}, {0, 0}})};
    for (const auto& path : paths)
        for (auto kin : {ZirconHe::Kinetics::zrdaam, ZirconHe::Kinetics::reiners}) {
            ZirconHe p, fine;
            p.kinetics = fine.kinetics = kin;
            fine.grain.refine = 8.0;
            const double a = ZirconHeModel(p).age(path), b = ZirconHeModel(fine).age(path);
            // The tolerance scales with the time since the path's end, which is the full age here
            // because these paths end at 0 Ma.
            EXPECT_NEAR(a, b, 0.005 * (b - path.end_age()));
        }
}

TEST(ZirconHe, ZrdaamDiffusivity)
{
    // Below 1e14 alpha/g the crystalline term alone (tau = 1); heavy damage
    // approaches the amorphous N17 diffusivity.
    const double t = 150.0, rt = gas_constant * (t + kelvin);
    const double dz = 193188.0 * std::exp(-165.0e3 / rt) * cm2_per_s_to_um2_per_myr;
    // At 150 °C this is some 1e4 times the crystalline value, so the two limits cannot be mistaken
    // for each other.
    const double dn = 6.367e-3 * std::exp(-71.0e3 / rt) * cm2_per_s_to_um2_per_myr;
    EXPECT_NEAR(zrdaam_diffusivity(t, 0.0) / dz, 1.0, 1e-12);
    EXPECT_NEAR(zrdaam_diffusivity(t, 1e21) / dn, 1.0, 1e-6);
    // Moderate damage first lowers D (tortuosity), then raises it.
    EXPECT_LT(zrdaam_diffusivity(t, 1e17), zrdaam_diffusivity(t, 1e14));
    EXPECT_GT(zrdaam_diffusivity(t, 5e18), zrdaam_diffusivity(t, 1e17));
}
