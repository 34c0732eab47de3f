// Thermal histories of the tracked window: "thist.dat" records, exhum_step,
// the first-sample and 201st-sample rules.
#include "heatramp/output/thermal_histories.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

using heatramp::ModelState;
using testing_support::crlf_lines;
using testing_support::ScratchDir;

// 100 km x 30 km section with only 4 row intervals: datum row 1, tracked rows
// j1 = 1 .. j2 = 3 (window rows 0..2).  temp(i, j) = j + (i mod 8)/8 + shift,
// tbase = 4, so every recorded temperature is a multiple of 0.5.
std::unique_ptr<ModelState> window_state(float nage)
{
    auto s = std::make_unique<ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    s->grid.nj = 4;
    s->grid.jsurf = 1;
    s->grid.nage = nage;
    s->grid.tbase = 4.0f;
    heatramp::allocate_fields(*s);
    for (int j = 1; j <= s->grid.nj; ++j)
        for (int i = 1; i <= heatramp::ni; ++i) {
            s->fields.marker(1, i, j) = static_cast<float>(i);
            s->fields.marker(2, i, j) = static_cast<float>(j);
            s->fields.exhum_step(i, j - 1) = nage;
        }
    return s;
}

void set_temperatures(ModelState& s, float shift)
{
    for (int j = 0; j <= s.grid.nj; ++j)
        for (int i = 0; i <= heatramp::ni; ++i)
            s.fields.temp(i, j) =
                static_cast<float>(j) + 0.125f * static_cast<float>(i % 8) + shift;
}

float recorded(const ModelState& s, int i, int j) { return s.grid.tbase * s.fields.temp(i, j); }

// Field i (1..1000) of a "thist.dat" line.
double field(const std::string& line, int i)
{
    return std::stod(line.substr(static_cast<std::size_t>(10 * (i - 1)), 10));
}

std::string f10_3(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%10.3f", v);
    return b;
}

class ThermalHistories : public testing::Test {
protected:
    void SetUp() override { dir.enter(); }
    std::vector<std::string> lines(ModelState& s)
    {
        s.tables.thist.close();
        return crlf_lines(dir.path() / "thist.dat");
    }
    ScratchDir dir;
};

TEST_F(ThermalHistories, OneSampleWritesOneFullLinePerWindowRow)
{
    auto s = window_state(20.0f);
    set_temperatures(*s, 0.0f);
    s->tables.thist.open("thist.dat");
    heatramp::record_thermal_histories(*s, 1, s->grid.nage);
    const auto l = lines(*s);
    ASSERT_EQ(l.size(), 3u);
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(l[r].size(), 10000u);
        std::string expect;
        for (int i = 1; i <= 1000; ++i) expect += f10_3(recorded(*s, i, 1 + r));
        EXPECT_EQ(l[r], expect) << "window row " << r;
    }
    EXPECT_EQ(l[0].substr(0, 20), "     4.500     5.000");
}

// A marker reads the node at its truncated position; rock carried past the
// last column or below the model base reads the nearest edge node.
TEST_F(ThermalHistories, MovedMarkersReadTheirTruncatedNode)
{
    struct Case {
        int i, j;      // starting node (window row j - 1)
        float mx, my;  // current position
        int ic, jr;    // node read
    };
    const Case cases[] = {
        {5, 2, 7.6f, 3.4f, 7, 3},       {6, 2, 8.9995f, 2.0f, 9, 2},  // within 0.001 of the next
                                                                      // whole number
        {7, 3, 7.0f, 6.5f, 7, 4},                                     // below the base row
        {8, 2, 1003.2f, 2.0f, 1000, 2}, {9, 1, 1000.7f, 1.2f, 1000, 1}, {10, 3, 0.0f, 3.9f, 0, 3},
    };
    auto s = window_state(20.0f);
    set_temperatures(*s, 0.0f);
    s->fields.temp(1001, 1) = s->fields.temp(1001, 2) = 77.0f;  // never read
    for (const Case& c : cases) {
        s->fields.marker(1, c.i, c.j) = c.mx;
        s->fields.marker(2, c.i, c.j) = c.my;
    }
    s->tables.thist.open("thist.dat");
    heatramp::record_thermal_histories(*s, 1, s->grid.nage);
    const auto l = lines(*s);
    for (const Case& c : cases)
        EXPECT_EQ(field(l[c.j - 1], c.i), recorded(*s, c.ic, c.jr)) << "node " << c.i << "," << c.j;
}

// Flagged between samples k - 1 = 2 and k = 3: exhum_step = 3 and the history
// keeps sample 2's temperature from sample 3 on.
TEST_F(ThermalHistories, MarkerFlaggedBetweenSamplesKeepsThePreviousTemperature)
{
    auto s = window_state(20.0f);
    s->tables.thist.open("thist.dat");
    for (int k = 1; k <= 4; ++k) {
        set_temperatures(*s, 0.25f * static_cast<float>(k));
        if (k == 3) s->fields.marker(2, 10, 2) = -10.0f;  // reached the surface
        heatramp::record_thermal_histories(*s, k, s->grid.nage);
    }
    const auto l = lines(*s);
    ASSERT_EQ(l.size(), 12u);
    auto at = [&](int k, int r, int i) {
        return field(l[static_cast<std::size_t>(3 * (k - 1) + r)], i);
    };
    const double sample2 = 4.0 * (2 + 0.125 * 2 + 0.5);
    EXPECT_EQ(at(2, 1, 10), sample2);
    EXPECT_EQ(at(3, 1, 10), sample2);
    EXPECT_EQ(at(4, 1, 10), sample2);
    EXPECT_EQ(at(4, 1, 11), 4.0 * (2 + 0.125 * 3 + 1.0));  // a neighbour keeps moving on
    EXPECT_EQ(s->fields.exhum_step(10, 1), 3.0f);
    for (int r = 0; r <= 2; ++r)
        for (int i = 1; i <= 1000; ++i)
            if (!(r == 1 && i == 10)) {
                ASSERT_EQ(s->fields.exhum_step(i, r), 20.0f) << i << "," << r;
            }
}

// Before the first sample there is no previous one: rock already at the
// surface records the surface temperature.
TEST_F(ThermalHistories, RockAtTheSurfaceBeforeTheFirstSampleRecords25)
{
    auto s = window_state(20.0f);
    set_temperatures(*s, 0.0f);
    s->fields.marker(2, 3, 1) = -10.0f;
    s->fields.marker(1, 4, 2) = -15.0f;
    s->fields.marker(2, 4, 2) = -15.0f;
    s->tables.thist.open("thist.dat");
    heatramp::record_thermal_histories(*s, 1, s->grid.nage);
    heatramp::record_thermal_histories(*s, 2, s->grid.nage);
    const auto l = lines(*s);
    EXPECT_EQ(l[0].substr(20, 10), "    25.000");
    EXPECT_EQ(l[1].substr(30, 10), "    25.000");
    EXPECT_EQ(l[3].substr(20, 10), "    25.000");
    EXPECT_EQ(s->fields.exhum_step(3, 0), 1.0f);
    EXPECT_EQ(s->fields.exhum_step(4, 1), 1.0f);
}

// run_time / dtage = 200 exactly: the 201st call is stored and written.
TEST_F(ThermalHistories, TwoHundredAndFirstSampleIsWritten)
{
    auto s = window_state(200.0f);
    set_temperatures(*s, 0.0f);
    s->tables.thist.open("thist.dat");
    for (int k = 1; k <= 201; ++k) {
        if (k == 201) {
            s->fields.marker(2, 500, 3) = -10.0f;
            s->fields.temp(600, 2) = 100.0f;
        }
        heatramp::record_thermal_histories(*s, k, s->grid.nage);
    }
    const auto l = lines(*s);
    ASSERT_EQ(l.size(), 603u);
    EXPECT_EQ(s->fields.exhum_step(500, 2), 201.0f);
    EXPECT_EQ(field(l[602], 500), recorded(*s, 500, 3));
    EXPECT_EQ(field(l[601], 600), 400.0);
    for (const auto& line : l) ASSERT_EQ(line.size(), 10000u);
}

// The worked example grid (nj = 230, datum row 57): the window runs from row
// 57 to row 172, 116 lines per sample, and before any motion every marker
// reads its own node of the initial geotherm.
TEST(ThermalHistoriesWorkedExample, FirstSampleOfTheInitialGeotherm)
{
    ScratchDir dir;
    auto s = testing_support::set_up_state(dir.path(), {});
    const heatramp::WindowRows w = heatramp::window_rows(*s);
    ASSERT_EQ(w.j1, 57);
    ASSERT_EQ(w.j2, 172);
    heatramp::record_thermal_histories(*s, 1, s->grid.nage);
    s->tables.thist.close();
    const auto l = crlf_lines(dir.path() / "thist.dat");
    ASSERT_EQ(l.size(), 116u);
    for (int r = 0; r < 116; ++r) {
        ASSERT_EQ(l[r].size(), 10000u) << r;
        for (int i : {1, 500, 1000})
            ASSERT_EQ(l[r].substr(static_cast<std::size_t>(10 * (i - 1)), 10),
                      f10_3(recorded(*s, i, w.j1 + r)))
                << i << "," << r;
    }
    EXPECT_EQ(l[0].substr(0, 10), "    25.000");  // the datum row
}

}  // namespace
