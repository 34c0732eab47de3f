// Packing of the surface into the flexure's load profile and back.
#include "heatramp/surface/load_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

TEST(LoadProfilePacking, FlatSurfaceGivesItsLevelAndNoLoad)
{
    // The level 9.5 km is 9500 m exactly in single precision, so its load must vanish exactly.
    // Near 9913 neighbouring floats lie about 0.001 apart, so the other level gets a tolerance of
    // that size.
    for (float level : {9.5f, 9.9130435f}) {
        std::array<float, heatramp::ni + 1> topo;
        topo.fill(level);
        std::array<float, heatramp::nfft + 1> load;
        // An element that the packing skipped would still hold 7 and fail the checks below.
        load.fill(7.0f);
        float ref_level = 0.0f;
        heatramp::pack_load_profile(topo, load, heatramp::ni, heatramp::nfft, ref_level);
        EXPECT_NEAR(ref_level, 1000.0 * level, 1e-3) << level;
        // Zero up to the rounding of ref_level to single precision.
        for (int m = 1; m <= heatramp::nfft; ++m) ASSERT_NEAR(load[m], 0.0f, 1e-3) << m;
        if (level == 9.5f) {
            for (int m = 1; m <= heatramp::nfft; ++m) ASSERT_EQ(load[m], 0.0f) << m;
        }
    }
}

TEST(LoadProfilePacking, ColumnsFillTheMiddleComplexSamples)
{
    std::array<float, heatramp::ni + 1> topo{};
    // Multiples of 0.25 km stay exact when scaled to metres, so the checks below can ask for
    // equality. Column 1 gets 5.5 and column 1000 gets 8.25, hence ref_level 6875 and end loads of
    // 1375 and -1375.
    for (int c = 0; c <= heatramp::ni; ++c)
        topo[c] = 5.0f + 0.5f * static_cast<float>(c % 7) + 0.25f * (c == 1000);
    std::array<float, heatramp::nfft + 1> load;
    float ref_level = 0.0f;
    heatramp::pack_load_profile(topo, load, heatramp::ni, heatramp::nfft, ref_level);
    EXPECT_EQ(ref_level, (topo[1] + topo[1000]) * 1000.0f / 2.0f);
    auto expect = [&](int c) { return ref_level - topo[c] * 1000.0f; };
    for (int m = 2; m <= heatramp::nfft; m += 2) ASSERT_EQ(load[m], 0.0f) << m;
    for (int c = 1; c <= 1000; ++c) ASSERT_EQ(load[7193 + 2 * (c - 1)], expect(c)) << c;
    EXPECT_EQ(load[9191], expect(1000));
    // The padding on either side repeats the load of the end column, so the profile has no step
    // where the grid stops.
    for (int m = 1; m < 7193; m += 2) ASSERT_EQ(load[m], expect(1)) << m;
    for (int m = 9193; m < heatramp::nfft; m += 2) ASSERT_EQ(load[m], expect(1000)) << m;
}

TEST(LoadProfileUnpacking, UnchangedLoadGivesTheSurfaceBack)
{
    std::array<float, heatramp::ni + 1> topo{};
    for (int c = 0; c <= heatramp::ni; ++c)
        topo[c] = static_cast<float>(9.913 - 2.0 * std::sin(c * 0.01) * (c < 600));
    std::array<float, heatramp::nfft + 1> load;
    float ref_level = 0.0f;
    heatramp::pack_load_profile(topo, load, heatramp::ni, heatramp::nfft, ref_level);
    std::array<float, heatramp::ni + 1> flex;
    flex.fill(-3.0f);
    heatramp::unpack_load_profile(flex, load, heatramp::ni, heatramp::nfft, ref_level);
    EXPECT_EQ(flex[0], -3.0f);  // column 0 is the driver's
    // The round trip goes through metres and back; 2e-6 km is about two float steps at a level
    // near 10 km.
    for (int c = 1; c <= heatramp::ni; ++c) ASSERT_NEAR(flex[c], topo[c], 2e-6) << c;
}

}  // namespace
