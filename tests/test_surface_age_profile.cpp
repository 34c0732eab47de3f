// write_surface_age_profile: the surface of the deposition time, interpolated down each
// footwall column ("surfagedist.dat").
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "grainmix/surface_age_profile.h"
#include "support.h"

namespace {

using grainmix::WindowTable;
using testing_support::crlf_lines;
using testing_support::ScratchDir;

// The grid of the tests: nj = 40 rows over 30 + 10 km (1 km per row), so the
// window is rows 10 ... 30 (K = 20); 100 km long (0.1 km per column); j3 = 5.
constexpr int nj = 40, K = 20, j3 = 5;
constexpr float model_depth = 30.0f, model_length = 100.0f;

// A list-style real field for values written in fixed form with `decimals`
// decimals (0.1 <= |v| < 10 000 000), and the field of 0.0.
std::string fixed_field(double v, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%11.*f    ", decimals, v);
    return buf;
}
const std::string zero_field = "  0.0000000E+00";

// A table whose footwall (i <= j3 + k) holds never_value -1.0 everywhere;
// columns beyond keep 0.0, as entries never loaded do.
std::unique_ptr<WindowTable> footwall_never()
{
    auto w = std::make_unique<WindowTable>();
    for (int k = 0; k <= K; ++k)
        for (int i = 0; i <= j3 + k; ++i) w->stime(i, k) = -1.0f;
    return w;
}

// Puts surfacing ages and cooling ages into column i, rows 0, 1, ...
void set_column(WindowTable& w, int i, const std::vector<float>& stime,
                const std::vector<float>& age)
{
    for (std::size_t k = 0; k < stime.size(); ++k) {
        w.stime(i, static_cast<int>(k)) = stime[k];
        w.agematx(i, static_cast<int>(k)) = age[k];
    }
}

std::vector<std::string> profile(const WindowTable& w, float tdep)
{
    grainmix::write_surface_age_profile(tdep, w, j3, nj, model_depth, model_length);
    return crlf_lines("surfagedist.dat");
}

TEST(SurfaceAgeProfile, InterpolatesBetweenTheTwoNodesThatEncloseTheDepositionTime)
{
    ScratchDir dir;
    dir.enter();
    auto w = footwall_never();
    // Column 3: surfaced at 9, 7, 5 Ma in rows 0, 1, 2, below never.
    set_column(*w, 3, {9.0f, 7.0f, 5.0f}, {30.0f, 20.0f, 10.0f});

    struct Case {
        float tdep;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Between rows 1 and 2: f = 0.5, z = 1.5 rows, age halfway 20 ... 10.
        {6.0f, {fixed_field(0.3, 7) + fixed_field(15.0, 5) + fixed_field(1.5, 6)}},
        // tdep equal to a node's stime: f = 1, the node itself (row 1, age 20).
        {7.0f, {fixed_field(0.3, 7) + fixed_field(20.0, 5) + fixed_field(1.0, 6)}},
        // Between rows 0 and 1: f = 0.25, z = 0.75 km, age 20 + 10 f.
        {7.5f, {fixed_field(0.3, 7) + fixed_field(22.5, 5) + fixed_field(0.75, 7)}},
        // Older than every surfacing age of the column: no crossing.
        {9.5f, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = c.lines;
        char tail[64];
        std::snprintf(tail, sizeof tail, "  & time= %s", fixed_field(c.tdep, 6).c_str());
        expected.push_back(tail);
        EXPECT_EQ(profile(*w, c.tdep), expected) << "tdep " << c.tdep;
    }
    // The time line: a blank, the nine characters " & time= ", tdep's field.
    EXPECT_EQ(profile(*w, 9.5f).back(), "  & time=    9.500000    ");
}

TEST(SurfaceAgeProfile, ColumnsThatNeverCrossGiveNoLine)
{
    ScratchDir dir;
    dir.enter();
    auto w = footwall_never();
    // Every loaded node of column 2 surfaced at 9 Ma, at or before tdep: no
    // line, and none towards a row below the window.
    for (int k = 0; k <= K; ++k) w->stime(2, k) = 9.0f;
    EXPECT_EQ(profile(*w, 8.0f), std::vector<std::string>{"  & time=    8.000000    "});
    EXPECT_EQ(profile(*w, 9.0f), std::vector<std::string>{"  & time=    9.000000    "});
}

TEST(SurfaceAgeProfile, FootwallRowsOnlyAndEveryCrossingOfAColumn)
{
    ScratchDir dir;
    dir.enter();
    auto w = footwall_never();
    // Column 8 = j3 + 3 belongs to the footwall from row 3 down.  A crossing
    // between rows 0 and 1 lies in the hanging wall and is not used; the
    // crossings between rows 3 and 4 and between rows 5 and 6 are.  Rows 7
    // and below never surfaced (-1.0).
    set_column(*w, 8, {7.0f, 5.0f, 7.0f, 7.0f, 5.0f, 7.0f, 5.0f},
               {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f});
    const std::vector<std::string> expected = {
        fixed_field(0.8, 7) + fixed_field(5.0, 6) + fixed_field(3.5, 6),
        fixed_field(0.8, 7) + fixed_field(9.0, 6) + fixed_field(5.5, 6),
        "  & time=    6.000000    ",
    };
    EXPECT_EQ(profile(*w, 6.0f), expected);
    // At 4 Ma the last surfaced node (row 6, 5 Ma) and the never-surfaced one
    // below: f = 5/6, age 10 f (0.0 below), z = 7 - f.
    const std::vector<std::string> deeper = {
        fixed_field(0.8, 7) + fixed_field(50.0 / 6.0, 6) + fixed_field(7.0 - 5.0 / 6.0, 6),
        "  & time=    4.000000    ",
    };
    EXPECT_EQ(profile(*w, 4.0f), deeper);
}

TEST(SurfaceAgeProfile, AskingTwiceKeepsOnlyTheSecondProfile)
{
    ScratchDir dir;
    dir.enter();
    auto w = footwall_never();
    set_column(*w, 0, {9.0f, 7.0f, 5.0f}, {30.0f, 20.0f, 10.0f});
    set_column(*w, 1, {9.0f, 7.0f, 5.0f}, {30.0f, 20.0f, 10.0f});
    EXPECT_EQ(profile(*w, 6.0f).size(), 3u);
    const std::vector<std::string> second = profile(*w, 8.0f);
    const std::vector<std::string> expected = {
        zero_field + fixed_field(25.0, 5) + fixed_field(0.5, 7),
        fixed_field(0.1, 7) + fixed_field(25.0, 5) + fixed_field(0.5, 7),
        "  & time=    8.000000    ",
    };
    EXPECT_EQ(second, expected);
}

}  // namespace
