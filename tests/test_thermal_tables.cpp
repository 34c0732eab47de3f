// Temperature-field tables "isot<phase>.dat" and the sample tables
// "chist2.dat" and "samp-pos2.dat", byte for byte.
#include "heatramp/thermal_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace {

using heatramp::ModelState;
using testing_support::crlf_lines;
using testing_support::ScratchDir;

std::string f10_3(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%10.3f", v);
    return b;
}

// 100 km x 30 km section with 4 row intervals; tbase = 2.
std::unique_ptr<ModelState> small_state()
{
    auto s = std::make_unique<ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    s->nj = 4;
    s->jsurf = 1;
    s->tbase = 2.0f;
    heatramp::allocate_fields(*s);
    return s;
}

TEST(IsothermFileName, PhaseNumberInDecimal)
{
    const std::pair<int, const char*> cases[] = {
        {1, "isot1.dat"}, {4, "isot4.dat"}, {9, "isot9.dat"}, {10, "isot10.dat"}, {12, "isot12.dat"}};
    for (const auto& [phase, name] : cases) EXPECT_EQ(heatramp::isotherm_file_name(phase), name);
}

class Tables : public testing::Test {
protected:
    void SetUp() override { dir.enter(); }
    ScratchDir dir;
};

// Air and surface nodes show 25.0; a node at 24.0 degC is written, one just
// colder is written as -1.0; column 1001 is not part of the table.
TEST_F(Tables, TemperatureTableValuesAndLayout)
{
    auto s = small_state();
    for (int j = 0; j <= s->nj; ++j)
        for (int i = 0; i <= heatramp::ni + 1; ++i)
            s->temp(i, j) = j <= 1 ? 12.5f : 50.0f + 0.5f * static_cast<float>(i % 10) + static_cast<float>(j);
    s->temp(3, 1) = 12.0f;    // 24.000 degC
    s->temp(4, 1) = 11.995f;  // 23.99 degC
    s->temp(5, 2) = -3.0f;
    heatramp::ISOTERM1(*s, heatramp::ni, 1, 1, 1);

    const auto l = crlf_lines(dir.path() / "isot1.dat");
    ASSERT_EQ(l.size(), 5u);
    for (int j = 0; j <= 4; ++j) {
        ASSERT_EQ(l[j].size(), 10010u) << j;
        std::string expect;
        for (int i = 0; i <= 1000; ++i) {
            const float v = s->tbase * s->temp(i, j);
            expect += f10_3(v >= 24.0f ? v : -1.0f);
        }
        EXPECT_EQ(l[j], expect) << "row " << j;
    }
    EXPECT_EQ(l[0].substr(0, 10), "    25.000");
    EXPECT_EQ(l[1].substr(30, 20), "    24.000    -1.000");
    EXPECT_EQ(l[2].substr(50, 10), "    -1.000");
}

// Three phases begun and the end of the run: tables 1, 2, 3 and 4, each the
// field of its call; a later phase past 9 is named with its number.
TEST_F(Tables, EachPhaseGetsItsOwnTable)
{
    auto s = small_state();
    for (int phase : {1, 2, 3, 4, 10}) {
        for (int j = 0; j <= s->nj; ++j)
            for (int i = 0; i <= heatramp::ni; ++i) s->temp(i, j) = 20.0f + static_cast<float>(phase);
        heatramp::ISOTERM1(*s, heatramp::ni, phase, 1, 1);
    }
    for (int phase : {1, 2, 3, 4, 10}) {
        const auto l = crlf_lines(dir.path() / heatramp::isotherm_file_name(phase));
        ASSERT_EQ(l.size(), 5u) << phase;
        EXPECT_EQ(l[4].substr(9990, 10), f10_3(2.0 * (20 + phase))) << phase;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "isot5.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "isot:.dat"));
}

// temp(i, j) = i/2 + 2j, linear, so the diagonal interpolation is exact.
void linear_field(ModelState& s)
{
    for (int j = 0; j <= s.nj; ++j)
        for (int i = 0; i <= heatramp::ni; ++i) s.temp(i, j) = 0.5f * static_cast<float>(i) + 2.0f * static_cast<float>(j);
}

TEST_F(Tables, SampleLinesOnANodeAndAtACellCentre)
{
    auto s = small_state();
    linear_field(*s);
    s->p.nsamp = 2;
    s->sample_col[1] = 3.0f;  // node (3, 2): 1.5 + 4 = 5.5 -> 11.0 degC
    s->sample_row[1] = 2.0f;
    s->sample_col[2] = 3.5f;  // centre of cell (3, 2): mean of nodes (3, 2) and (4, 3) -> 13.5 degC
    s->sample_row[2] = 2.5f;
    s->time = 0.5f;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::SAMP(*s, heatramp::ni, 10.0f);
    s->tables.chist2.close();
    s->tables.samp_pos2.close();

    EXPECT_EQ(s->sample_temp[1], 11.0f);
    EXPECT_NEAR(s->sample_temp[2], 13.5f, 1e-5);
    // age 10 - 0.5; depths below the grid top (model_depth + 10) * row / 4,
    // as in "samp-pos2.dat".
    const auto c = crlf_lines(dir.path() / "chist2.dat");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], "    9.50   11.00   20.00   13.50   25.00");
    EXPECT_EQ(c[0].size(), 8u * (1 + 2 * 2));
    // x = 100 * col / 1000; depth below the grid top = 40 * row / 4.
    const auto p = crlf_lines(dir.path() / "samp-pos2.dat");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], "  0.30\t 20.00\t  0.35\t 25.00\t");
    EXPECT_EQ(p[0].size(), 14u * 2);
}

TEST_F(Tables, NoSamplesGiveAgeOnlyAndEmptyLines)
{
    auto s = small_state();
    linear_field(*s);
    s->p.nsamp = 0;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    for (float t : {0.0f, 0.05f}) {
        s->time = t;
        heatramp::SAMP(*s, heatramp::ni, 2.0f);
    }
    s->tables.chist2.close();
    s->tables.samp_pos2.close();
    EXPECT_EQ(crlf_lines(dir.path() / "chist2.dat"), (std::vector<std::string>{"    2.00", "    1.95"}));
    EXPECT_EQ(crlf_lines(dir.path() / "samp-pos2.dat"), (std::vector<std::string>{"", ""}));
}

// Nine samples fill one line of each table; layouts 50F8.2 and
// 20(F6.2,A1,F6.2,A1) hold them without wrapping.
TEST_F(Tables, NineSamplesFitOneLine)
{
    auto s = small_state();
    linear_field(*s);
    s->p.nsamp = 9;
    for (int k = 1; k <= 9; ++k) {
        s->sample_col[k] = 100.0f * static_cast<float>(k);
        s->sample_row[k] = 1.0f + 0.25f * static_cast<float>(k % 4);
    }
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::SAMP(*s, heatramp::ni, 5.0f);
    s->tables.chist2.close();
    s->tables.samp_pos2.close();
    const auto c = crlf_lines(dir.path() / "chist2.dat");
    const auto p = crlf_lines(dir.path() / "samp-pos2.dat");
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(c[0].size(), 8u * 19);
    ASSERT_EQ(p[0].size(), 14u * 9);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(p[0][static_cast<std::size_t>(14 * k + 6)], '\t');
        EXPECT_EQ(p[0][static_cast<std::size_t>(14 * k + 13)], '\t');
    }
    EXPECT_EQ(p[0].substr(126 - 14, 6), " 90.00");
}

// A sample that stopped on the last column or the base row interpolates
// toward the edge node, never into column 1001 (no temperature) or row nj + 1.
TEST_F(Tables, SamplesAtTheGridEdgeStayInsideTheField)
{
    auto s = small_state();
    linear_field(*s);
    for (int j = 0; j <= s->nj; ++j) s->temp(1001, j) = 0.0f;
    s->p.nsamp = 3;
    s->sample_col[1] = 1000.0f;  // last column, half a row down
    s->sample_row[1] = 2.5f;
    s->sample_col[2] = 2.5f;  // base row, half a column on
    s->sample_row[2] = 4.0f;
    s->sample_col[3] = 1000.0f;  // corner node
    s->sample_row[3] = 4.0f;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::SAMP(*s, heatramp::ni, 5.0f);
    const double diag = 0.5 / 1.4142135;
    EXPECT_NEAR(s->sample_temp[1], 2.0 * (504.0 + 2.0 * diag), 1e-3);  // toward node (1000, 3)
    EXPECT_NEAR(s->sample_temp[2], 2.0 * (9.0 + 0.5 * diag), 1e-4);    // toward node (3, 4)
    EXPECT_EQ(s->sample_temp[3], 2.0f * 508.0f);
}

} // namespace
