// Vector lanes of the hot loops: the lane masks, and the widening and
// narrowing that must give the numbers of the plain loop.
#include "heatramp/thermal/simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace heatramp::lanes;

TEST(Lanes, MaskBitsNameEachLane)
{
    // Every one of the sixteen masks, from a comparison as the loops make them.
    for (int bits = 0; bits < 16; ++bits) {
        const i4 want = {bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1};
        const i4 mask = want == splat(1);
        EXPECT_EQ(lane_bits(mask), bits);
        EXPECT_EQ(all_lanes(mask), bits == 15) << bits;
    }
    const i4 a = {1, 2, 3, 4};
    EXPECT_FALSE(any_differ(a, a));
    for (int k = 0; k < 4; ++k) {
        i4 b = a;
        b[k] = -b[k];
        EXPECT_TRUE(any_differ(a, b)) << "lane " << k;
    }
}

TEST(Lanes, WideningAndNarrowingMatchTheScalarConversions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f / 3.0f, -7.5e-39f, 3.4e38f, inf};
    for (float v : values) {
        const d4 w = wide(splat(v));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], static_cast<double>(v));
    }
    // A double between two floats rounds to the nearest, ties to even, as one
    // scalar conversion does.
    const double x[] = {1.0 + 0x1p-24, 1.0 + 0x1p-24 + 0x1p-40, 1.0 / 3.0, -1.0e-40};
    const f4 n = narrow(d4{x[0], x[1], x[2], x[3]});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(n[k], static_cast<float>(x[k])) << k;
    EXPECT_EQ(n[0], 1.0f);
    EXPECT_EQ(n[1], std::nextafter(1.0f, 2.0f));
}

}  // namespace
