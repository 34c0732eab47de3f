// uniform_deviate, sort_ascending and the binning of bin_age_distribution ("distfunc.dat").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grainmix/age_distribution.h"
#include "support.h"

namespace {

using grainmix::Bins;
using grainmix::UniformGenerator;
using testing_support::crlf_lines;
using testing_support::ScratchDir;

TEST(UniformGenerator, FirstValuesFromProgramStartAndTheirSlots)
{
    UniformGenerator g;
    const double expected[] = {0.2742720, 0.5690609, 0.3253029};
    const int slots[] = {24, 97, 63};
    for (int n = 0; n < 3; ++n) {
        const float u = grainmix::uniform_deviate(g);
        EXPECT_NEAR(u, expected[n], 5.0e-8) << "value " << n + 1;
        EXPECT_EQ(g.last_slot, slots[n]) << "value " << n + 1;
    }
    EXPECT_EQ(g.idum, 1);  // the seed word after the table is filled
}

TEST(UniformGenerator, AFreshStateRepeatsTheSequenceAndStaysInTheUnitInterval)
{
    UniformGenerator a, b;
    std::vector<float> first;
    for (int n = 0; n < 20000; ++n) {
        const float u = grainmix::uniform_deviate(a);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        first.push_back(u);
    }
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ(grainmix::uniform_deviate(b), first[n]) << "draw " << n;
    // A negative seed word re-initialises a state in use from that seed.
    UniformGenerator used, fresh;
    for (int n = 0; n < 10; ++n) grainmix::uniform_deviate(used);
    used.idum = -5;
    fresh.idum = -5;
    EXPECT_EQ(grainmix::uniform_deviate(used), grainmix::uniform_deviate(fresh));
    EXPECT_EQ(used.idum, 1);
}

TEST(SortAscending, Ascending)
{
    struct Case {
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {{3.0f, 1.0f}, {1.0f, 3.0f}},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
        {{5.0f, 4.0f, 3.0f, 2.0f, 1.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
        {{2.5f, -1.0f, 2.5f, 0.0f, -7.25f, 2.5f}, {-7.25f, -1.0f, 0.0f, 2.5f, 2.5f, 2.5f}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        grainmix::sort_ascending(v);
        EXPECT_EQ(v, c.out);
    }
}

// The 15-character list-style field of a value in [0.1, 100).
std::string field(double v, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%11.*f    ", decimals, v);
    return buf;
}

TEST(AgeDistribution, FourAgesTenToForty)
{
    // Ages 10, 20, 30, 40 with the padded range 8.5 ... 41.5: w = 0.165.
    ScratchDir dir;
    dir.enter();
    std::vector<float> ages = {40.0f, 10.0f, 30.0f, 20.0f};
    Bins b;
    grainmix::bin_age_distribution(ages, 8.5f, 41.5f, b);
    EXPECT_EQ(ages, (std::vector<float>{10.0f, 20.0f, 30.0f, 40.0f}));  // sorted in place

    // 40 lies in bin 192 (its lower edge 8.4175 + 191 w = 39.9325), which is
    // never emitted: bins 1 ... 191.
    ASSERT_EQ(b.nbins, 191);
    const std::vector<std::string> lines = crlf_lines("distfunc.dat");
    ASSERT_EQ(lines.size(), 191u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 45u);
    // The nine empty leading bins; 10 lies in bin 10 (9.59 widths above the first edge).
    for (int m = 1; m <= 9; ++m) {
        EXPECT_EQ(b.cum_frac[m], 0.0f) << m;
        EXPECT_EQ(b.bin_percent[m], 0.0f) << m;
        EXPECT_EQ(lines[m - 1].substr(15), "  0.0000000E+00  0.0000000E+00") << m;
    }
    EXPECT_EQ(b.bin_percent[10], 25.0f);
    EXPECT_EQ(b.cum_frac[10], 0.25f);
    // Bin centres step by w from range_lo.
    EXPECT_NEAR(b.bin_centre[1], 8.5, 1e-6);
    EXPECT_NEAR(b.bin_centre[2] - b.bin_centre[1], 0.165, 1e-5);
    EXPECT_NEAR(b.bin_centre[191], 8.5 + 190 * 0.165, 1e-3);
    // The last line: 30 is counted, 40 is not, so 75 per cent below its upper edge.
    EXPECT_EQ(b.cum_frac[191], 0.75f);
    EXPECT_EQ(lines.back(), field(b.bin_centre[191], 5) + field(75.0, 5) + "  0.0000000E+00");
    // The percentages of the bins add up to the cumulative percentage.
    double total = 0.0;
    for (int m = 1; m <= b.nbins; ++m) total += b.bin_percent[m];
    EXPECT_NEAR(total, 75.0, 1e-9);
    EXPECT_EQ(b.cum_frac[0], 0.0f);
}

TEST(AgeDistribution, EveryDatumOfABinIsCountedBeforeItIsEmitted)
{
    ScratchDir dir;
    dir.enter();
    // Range 0 ... 20: w = 0.1, first edge -0.05.  1.0 and 1.02 share bin 11,
    // 2.0 opens bin 21 (never emitted).
    std::vector<float> v = {2.0f, 1.02f, 1.0f};
    Bins b;
    grainmix::bin_age_distribution(v, 0.0f, 20.0f, b);
    ASSERT_EQ(b.nbins, 20);
    EXPECT_FLOAT_EQ(b.bin_percent[11], 200.0f / 3.0f);
    EXPECT_FLOAT_EQ(b.cum_frac[11], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(b.cum_frac[20], 2.0f / 3.0f);
    for (int m = 12; m <= 20; ++m) EXPECT_EQ(b.bin_percent[m], 0.0f);
}

TEST(AgeDistribution, DataThatNeedMoreThan200BinsAreRefusedBeforeTheTable)
{
    struct Case {
        const char* what;
        std::vector<float> data;
        float lo, hi;
    };
    const Case cases[] = {
        // Ages so close together that their bin edges cannot advance at single precision.
        {"close ages", {10000.0f, 10000.001f}, 10000.0f, 10000.001f},
        // A datum far above the range.
        {"datum above the range", {1.0f, 2.0f, 9.0f}, 0.5f, 2.5f},
        // No width at all.
        {"no width", {3.0f, 3.0f}, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.enter();
        std::vector<float> v = c.data;
        Bins b;
        EXPECT_FALSE(grainmix::bin_ages(v, c.lo, c.hi, b)) << c.what;
        EXPECT_EXIT(grainmix::bin_age_distribution(v, c.lo, c.hi, b), testing::ExitedWithCode(1),
                    "distfunc.dat: the .* ages from .* cannot be binned in at most 200 bins")
            << c.what;
        EXPECT_FALSE(std::filesystem::exists("distfunc.dat")) << c.what;
    }
}

}  // namespace
