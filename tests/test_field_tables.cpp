// Temperature-field tables "isot<phase>.dat", byte for byte.
#include "heatramp/output/field_tables.h"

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

std::string f10_3(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%10.3f", v);
    return b;
}

TEST(IsothermFileName, PhaseNumberInDecimal)
{
    const std::pair<int, const char*> cases[] = {{1, "isot1.dat"},
                                                 {4, "isot4.dat"},
                                                 {9, "isot9.dat"},
                                                 {10, "isot10.dat"},
                                                 {12, "isot12.dat"}};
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
    auto s = small_table_state();
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 0; i <= heatramp::ni + 1; ++i)
            s->fields.temp(i, j) =
                j <= 1 ? 12.5f : 50.0f + 0.5f * static_cast<float>(i % 10) + static_cast<float>(j);
    s->fields.temp(3, 1) = 12.0f;    // 24.000 degC
    s->fields.temp(4, 1) = 11.995f;  // 23.99 degC
    s->fields.temp(5, 2) = -3.0f;
    heatramp::write_temperature_field(*s, heatramp::ni, 1, 1, 1);

    const auto l = crlf_lines(dir.path() / "isot1.dat");
    ASSERT_EQ(l.size(), 5u);
    for (int j = 0; j <= 4; ++j) {
        ASSERT_EQ(l[j].size(), 10010u) << j;
        std::string expect;
        for (int i = 0; i <= 1000; ++i) {
            const float v = s->grid.tbase * s->fields.temp(i, j);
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
    auto s = small_table_state();
    for (int phase : {1, 2, 3, 4, 10}) {
        for (int j = 0; j <= s->grid.nj; ++j)
            for (int i = 0; i <= heatramp::ni; ++i)
                s->fields.temp(i, j) = 20.0f + static_cast<float>(phase);
        heatramp::write_temperature_field(*s, heatramp::ni, phase, 1, 1);
    }
    for (int phase : {1, 2, 3, 4, 10}) {
        const auto l = crlf_lines(dir.path() / heatramp::isotherm_file_name(phase));
        ASSERT_EQ(l.size(), 5u) << phase;
        EXPECT_EQ(l[4].substr(9990, 10), f10_3(2.0 * (20 + phase))) << phase;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "isot5.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "isot:.dat"));
}

}  // namespace
