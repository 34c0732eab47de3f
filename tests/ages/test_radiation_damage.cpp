// Damage populations: unannealed sums, full reset, one population's fate.
#include <gtest/gtest.h>

#include "ages/annealing.h"
#include "ages/constants.h"
#include "ages/radiation_damage.h"

using namespace ages;

TEST(RadiationDamage, ColdDamageAccumulates)
{
    // At -100 °C hardly anything anneals: zircon keeps its dose (density
    // 0.9999 after 1 Myr), apatite of rmr0 0.83 a density just below 1.
    std::vector<Step> steps;
    for (int k = 0; k < 10; ++k) steps.push_back({10.0 - k, 9.0 - k, -100.0});
    const std::vector<double> dose(10, 1e15);
    std::vector<double> z, a;
    zircon_damage(steps, dose, z);
    apatite_damage(steps, dose, a);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(z[k], (k + 1) * 1e15, 3e-4 * (k + 1) * 1e15);
        EXPECT_GT(a[k], 0.95 * (k + 1) * 1e15);
        EXPECT_LE(a[k], 1.001 * (k + 1) * 1e15);
    }
}

TEST(RadiationDamage, HotStepsErase)
{
    std::vector<Step> steps = {{3, 2, 20}, {2, 1, 20}, {1, 0, 700}};
    const std::vector<double> dose = {1e15, 1e15, 1e15};
    std::vector<double> z, a;
    zircon_damage(steps, dose, z);
    apatite_damage(steps, dose, a);
    EXPECT_EQ(z[2], 0.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_GT(z[1], 1.9e15);
}

TEST(RadiationDamage, OnePopulationFollowsTheLaw)
{
    // A single population formed in the first step and held at 250 °C: its
    // density is that of the law for the elapsed time.
    std::vector<Step> steps;
    for (int k = 0; k < 5; ++k) steps.push_back({5.0 - k, 4.0 - k, 250.0});
    std::vector<double> dose = {1.0, 0, 0, 0, 0}, z;
    zircon_damage(steps, dose, z);
    for (int k = 0; k < 5; ++k) {
        const double r = guenthner2013.length((k + 1) * seconds_per_myr, 250.0 + kelvin);
        EXPECT_NEAR(z[k], zircon_density(r), 1e-12) << k;
    }
}
