// Row and vertical factor of the fault zone in each column.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fixture.h"
#include "heatramp/kinematics/fault_zone.h"

using heatramp::ModelState;
using testing_support::example_grid;

TEST(FaultZoneRow, RampThenFlat)
{
    auto s = example_grid();
    s->phase.ifault = 300;
    // 100 rows of dz below the grid top: the ramp spans 100 columns.  The float
    // product lands a hair off 100; the shared truncation rule gives 100.
    s->h.flat_depth[3] = static_cast<float>(100 * 40.0 / 230.0);
    const float sin_d = static_cast<float>(std::sin(static_cast<double>(s->grid.dip_rad)));
    struct Case {
        int column, row;
        float factor;
    };
    const Case cases[] = {
        {1, -1, 0.0f},    {299, -1, 0.0f},                     // left of the fault: not crossed
        {300, 0, sin_d},                                       // at ifault: the top of the ramp
        {301, 1, sin_d},  {350, 50, sin_d}, {399, 99, sin_d},  // on the ramp
        {400, 100, 1.0f}, {401, 100, 1.0f}, {999, 100, 1.0f},  // on the flat
    };
    for (const Case& c : cases) {
        int row = 12345;
        float factor = -1.0f;
        heatramp::fault_zone_row(*s, 3, heatramp::ni, s->h, c.column, row, factor);
        EXPECT_EQ(row, c.row) << "column " << c.column;
        EXPECT_EQ(factor, c.factor) << "column " << c.column;
    }
}

TEST(FaultZoneRow, FlatDepthZeroPutsTheFaultAtRowZero)
{
    auto s = example_grid();
    s->phase.ifault = 250;
    s->h.flat_depth[2] = 0.0f;
    for (int i : {250, 251, 600, 999}) {
        int row = 7;
        float factor = 0.0f;
        heatramp::fault_zone_row(*s, 2, heatramp::ni, s->h, i, row, factor);
        EXPECT_EQ(row, 0) << "column " << i;
        EXPECT_EQ(factor, 1.0f) << "column " << i;
    }
    int row = 7;
    float factor = 7.0f;
    heatramp::fault_zone_row(*s, 2, heatramp::ni, s->h, 249, row, factor);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(factor, 0.0f);
}

TEST(FaultZoneRow, FaultColumnOutsideTheGrid)
{
    auto s = example_grid();
    s->h.flat_depth[1] = static_cast<float>(100 * 40.0 / 230.0);
    int row = 0;
    float factor = 0.0f;

    s->phase.ifault = -60;  // the ramp starts left of the grid: column 1 is 61 rows down it
    heatramp::fault_zone_row(*s, 1, heatramp::ni, s->h, 1, row, factor);
    EXPECT_EQ(row, 61);
    heatramp::fault_zone_row(*s, 1, heatramp::ni, s->h, 40, row, factor);
    EXPECT_EQ(row, 100);
    EXPECT_EQ(factor, 1.0f);

    s->phase.ifault = 1200;  // beyond the grid: no column is crossed
    heatramp::fault_zone_row(*s, 1, heatramp::ni, s->h, 999, row, factor);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(factor, 0.0f);
}
