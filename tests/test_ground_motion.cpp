// Vertical ground motion accumulated at each column.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"

using heatramp::ModelState;
using testing_support::example_grid;

TEST(GroundMotion, MovesWithTheVerticalVelocityAtTheSurfaceRow)
{
    // vel(2, i, j) = j/1000 tells which row was used.
    auto s = example_grid();
    for (int j = 1; j <= s->grid.nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) s->fields.vel(2, i, j) = static_cast<float>(j * 1e-3);
    struct Case {
        int column;
        float topo;  // km below the grid top
        int row;     // row whose velocity moves the column
    };
    const Case cases[] = {
        {10, static_cast<float>(57 * 40.0 / 230.0), 57},  // on the datum (a hair short in float)
        {20, 5.0f, 28},                                   // 28.75 rows
        {30, 0.1f, 1},                                    // row 0: raised to 1
        {40, -2.0f, 1},                                   // above the grid top
        {50, 39.0f, 224},
    };
    for (const Case& c : cases) s->surface.topo[c.column] = c.topo;
    const float dt = 0.002f;
    heatramp::ground_motion(*s, s->surface.topo, dt, s->surface.surf_uplift);
    heatramp::ground_motion(*s, s->surface.topo, dt, s->surface.surf_uplift);
    for (const Case& c : cases)
        EXPECT_NEAR(s->surface.surf_uplift[c.column], 2 * c.row * 1e-3 * dt * 30.0, 1e-8)
            << "column " << c.column;
}

TEST(GroundMotion, Column1000AndColumn0NeverMove)
{
    auto s = example_grid();
    s->h.footwall_rate[1] = -3.0f;
    s->h.hanging_rate[1] = 5.0f;
    s->h.fault_x[1] = 60.0f;
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    s->surface.surf_uplift[0] = 7.0f;
    for (int step = 0; step < 200; ++step)
        heatramp::ground_motion(*s, s->surface.topo, 1e-4f, s->surface.surf_uplift);
    EXPECT_EQ(s->surface.surf_uplift[1000], 0.0f);
    EXPECT_EQ(s->surface.surf_uplift[0], 7.0f);
    EXPECT_LT(s->surface.surf_uplift[100], 0.0f);  // footwall rising
    EXPECT_GT(s->surface.surf_uplift[999], 0.0f);  // hanging wall sinking
}

TEST(GroundMotion, SurfaceBelowTheModelBaseReadsTheBaseRow)
{
    // Cannot arise from the denudation surface; the look-up stays in the grid
    // and the base row has no velocity.
    auto s = example_grid();
    for (int j = 1; j <= s->grid.nj; ++j) s->fields.vel(2, 5, j) = 1.0f;
    s->fields.vel(2, 5, s->grid.nj) = 0.0f;
    s->surface.topo[5] = 1000.0f;
    heatramp::ground_motion(*s, s->surface.topo, 0.01f, s->surface.surf_uplift);
    EXPECT_EQ(s->surface.surf_uplift[5], 0.0f);
}
