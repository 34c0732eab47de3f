// The sample tables "chist2.dat" and "samp-pos2.dat", byte for byte.
#include "heatramp/output/sample_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

using heatramp::ModelState;
using testing_support::crlf_lines;
using testing_support::ScratchDir;
using testing_support::small_table_state;

class Tables : public testing::Test {
protected:
    void SetUp() override { dir.enter(); }
    ScratchDir dir;
};

// temp(i, j) = i/2 + 2j, linear, so the diagonal interpolation is exact.
void linear_field(ModelState& s)
{
    for (int j = 0; j <= s.grid.nj; ++j)
        for (int i = 0; i <= heatramp::ni; ++i)
            s.fields.temp(i, j) = 0.5f * static_cast<float>(i) + 2.0f * static_cast<float>(j);
}

TEST_F(Tables, SampleLinesOnANodeAndAtACellCentre)
{
    auto s = small_table_state();
    linear_field(*s);
    s->p.nsamp = 2;
    s->samples.sample_col[1] = 3.0f;  // node (3, 2): 1.5 + 4 = 5.5 -> 11.0 degC
    s->samples.sample_row[1] = 2.0f;
    s->samples.sample_col[2] =
        3.5f;  // centre of cell (3, 2): mean of nodes (3, 2) and (4, 3) -> 13.5 degC
    s->samples.sample_row[2] = 2.5f;
    s->clock.time = 0.5f;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::record_samples(*s, heatramp::ni, 10.0f);
    s->tables.chist2.close();
    s->tables.samp_pos2.close();

    EXPECT_EQ(s->samples.sample_temp[1], 11.0f);
    EXPECT_NEAR(s->samples.sample_temp[2], 13.5f, 1e-5);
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
    auto s = small_table_state();
    linear_field(*s);
    s->p.nsamp = 0;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    for (float t : {0.0f, 0.05f}) {
        s->clock.time = t;
        heatramp::record_samples(*s, heatramp::ni, 2.0f);
    }
    s->tables.chist2.close();
    s->tables.samp_pos2.close();
    EXPECT_EQ(crlf_lines(dir.path() / "chist2.dat"),
              (std::vector<std::string>{"    2.00", "    1.95"}));
    EXPECT_EQ(crlf_lines(dir.path() / "samp-pos2.dat"), (std::vector<std::string>{"", ""}));
}

// Nine samples fill one line of each table; layouts 50F8.2 and
// 20(F6.2,A1,F6.2,A1) hold them without wrapping.
TEST_F(Tables, NineSamplesFitOneLine)
{
    auto s = small_table_state();
    linear_field(*s);
    s->p.nsamp = 9;
    for (int k = 1; k <= 9; ++k) {
        s->samples.sample_col[k] = 100.0f * static_cast<float>(k);
        s->samples.sample_row[k] = 1.0f + 0.25f * static_cast<float>(k % 4);
    }
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::record_samples(*s, heatramp::ni, 5.0f);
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
    auto s = small_table_state();
    linear_field(*s);
    for (int j = 0; j <= s->grid.nj; ++j) s->fields.temp(1001, j) = 0.0f;
    s->p.nsamp = 3;
    s->samples.sample_col[1] = 1000.0f;  // last column, half a row down
    s->samples.sample_row[1] = 2.5f;
    s->samples.sample_col[2] = 2.5f;  // base row, half a column on
    s->samples.sample_row[2] = 4.0f;
    s->samples.sample_col[3] = 1000.0f;  // corner node
    s->samples.sample_row[3] = 4.0f;
    s->tables.chist2.open("chist2.dat");
    s->tables.samp_pos2.open("samp-pos2.dat");
    heatramp::record_samples(*s, heatramp::ni, 5.0f);
    const double diag = 0.5 / 1.4142135;
    EXPECT_NEAR(s->samples.sample_temp[1], 2.0 * (504.0 + 2.0 * diag),
                1e-3);  // toward node (1000, 3)
    EXPECT_NEAR(s->samples.sample_temp[2], 2.0 * (9.0 + 0.5 * diag), 1e-4);  // toward node (3, 4)
    EXPECT_EQ(s->samples.sample_temp[3], 2.0f * 508.0f);
}

}  // namespace
