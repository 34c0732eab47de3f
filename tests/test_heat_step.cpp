// The heat step on the example grid: the surface held at 25 degC, steady
// geotherms with and without radiogenic heat, frictional heat only with slip.
#include "heatramp/thermal/heat_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/fault_zone.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/phase_coefficients.h"

using heatramp::ModelState;
using namespace testing_support;

TEST(HeatStep, FlatSurfaceOnTheDatumIsHeldAt25)
{
    testing_support::ScratchDir dir;
    auto s = thermal_state(dir, thermal_param2(10.0, 60.0, 30.0),
                           "0 2.0 -1.0 40.0 20.0\n20.0 0 0 40 20\n");
    heatramp::update_surface_rows(*s);
    for (int i = 1; i <= 999; ++i) ASSERT_EQ(s->surface.jtop[i], s->grid.jsurf) << i;
    begin_phase(*s);
    run_steps(*s, 20);
    const float t25 = static_cast<float>(25.0 / s->grid.tbase);
    for (int i = 1; i <= 999; ++i) {
        for (int j = 0; j <= s->grid.jsurf; ++j)
            ASSERT_EQ(s->fields.temp(i, j), t25) << i << ", " << j;
        ASSERT_GT(s->fields.temp(i, s->grid.jsurf + 1), t25) << i;
    }
}

TEST(HeatStep, LinearGeothermWithoutSourcesIsSteady)
{
    // No radiogenic heat (equal heat flows), no motion: the linear geotherm with
    // gradient mantle_heat_flow / 2.25 solves the discrete equations exactly,
    // so only rounding moves it.
    testing_support::ScratchDir dir;
    auto s =
        thermal_state(dir, thermal_param2(10.0, 30.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    const heatramp::Array2<float> initial = s->fields.temp;
    begin_phase(*s);
    EXPECT_FLOAT_EQ(s->clock.dt * s->grid.tscale, 0.02f);
    run_steps(*s, 200);
    double worst = 0.0;
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 1; i <= 999; ++i)
            worst = std::max(worst,
                             std::fabs(static_cast<double>(s->fields.temp(i, j)) - initial(i, j)));
    // rx = 63.1 here: 1 + rx is not a 4-byte real, so the stored diagonal
    // alone would cool a uniform row by 4e-6 of its value each step (0.3 degC
    // in 4 Myr); the sweeps' residuals come from the step's share instead.
    EXPECT_LT(worst * s->grid.tbase, 0.01);  // degC, rounding alone
    EXPECT_EQ(s->clock.fault_start, -1.0f);
}

TEST(HeatStep, SteadyGeothermWithRadiogenicHeatStaysPut)
{
    // Zero rates, surface heat flow 60, mantle 30, on the example grid with
    // nothing overridden: the initial geotherm is the steady state of the
    // step, so over 5 Myr (250 steps of 0.02 Myr) no node moves by 0.1 degC,
    // while the radiogenic heat alone would warm the upper crust by about 40
    // degC per Myr.  What remains is the basal condition of one row (the
    // gradient at the base, not across the last row: -0.08 degC there).
    testing_support::ScratchDir dir;
    auto s =
        thermal_state(dir, thermal_param2(10.0, 60.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    const heatramp::Array2<float> initial = s->fields.temp;
    begin_phase(*s);
    run_steps(*s, 250);
    double worst = 0.0;
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 1; i <= 999; ++i)
            worst = std::max(worst,
                             std::fabs(static_cast<double>(s->fields.temp(i, j)) - initial(i, j)));
    EXPECT_LT(worst * s->grid.tbase, 0.1);  // degC
    // And the initial field is the steady geotherm itself.
    for (int j = s->grid.jsurf; j <= s->grid.nj; j += 9) {
        const double depth = j * 40.0 / 230.0 - s->grid.zsurf;
        EXPECT_NEAR(s->grid.tbase * static_cast<double>(initial(500, j)),
                    steady_geotherm(depth, 60.0, 30.0), 1e-3);
    }
}

TEST(HeatStep, NoFrictionalHeatWithoutSlip)
{
    // Both blocks at 3 km/Myr: the field is the same whatever the shear stress.
    const char* vhist = "0 3.0 3.0 40.0 20.0\n20.0 0 0 40 20\n";
    std::unique_ptr<ModelState> runs[3];
    const double stresses[3] = {0.0, 10.0, 200.0};
    for (int k = 0; k < 3; ++k) {
        testing_support::ScratchDir dir;
        runs[k] = thermal_state(dir, thermal_param2(stresses[k], 60.0, 30.0), vhist);
        begin_phase(*runs[k]);
        run_steps(*runs[k], 25);
    }
    const ModelState& a = *runs[0];
    bool moved = false;
    for (int k = 1; k < 3; ++k)
        for (int j = 0; j <= a.grid.nj; ++j)
            for (int i = 0; i <= 1001; ++i)
                ASSERT_EQ(runs[k]->fields.temp(i, j), a.fields.temp(i, j)) << i << ", " << j;
    // ... and the blocks did move the field.
    testing_support::ScratchDir dir;
    auto still =
        thermal_state(dir, thermal_param2(10.0, 60.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    for (int j = a.grid.jsurf + 1; j < a.grid.nj && !moved; ++j)
        moved = a.fields.temp(500, j) != still->fields.temp(500, j);
    EXPECT_TRUE(moved);
}

TEST(HeatStep, SlipHeatsTheFaultZone)
{
    // With slip and a large shear stress the fault zone below the datum warms
    // more than it does without stress; the footwall far from it does not.
    const char* vhist = "0 0.0 5.0 40.0 20.0\n20.0 0 0 40 20\n";
    std::unique_ptr<ModelState> runs[2];
    const double stresses[2] = {0.0, 100.0};
    for (int k = 0; k < 2; ++k) {
        testing_support::ScratchDir dir;
        runs[k] = thermal_state(dir, thermal_param2(stresses[k], 60.0, 30.0), vhist);
        begin_phase(*runs[k]);
        run_steps(*runs[k], 40);
    }
    const ModelState& cold = *runs[0];
    const ModelState& hot = *runs[1];
    // Fault at column ifault + j in row j; sample a node on it 5 km below the datum.
    const int j = cold.grid.jsurf + 29;
    const int i = cold.phase.ifault + j;
    const double fault_gain =
        (hot.fields.temp(i, j) - static_cast<double>(cold.fields.temp(i, j))) * hot.grid.tbase;
    const double far_gain =
        (hot.fields.temp(50, j) - static_cast<double>(cold.fields.temp(50, j))) * hot.grid.tbase;
    EXPECT_GT(fault_gain, 0.1);
    EXPECT_LT(std::fabs(far_gain), 5e-3);
}

TEST(HeatStep, RisenSurfaceKeeps25DegreesDownToItsRow)
{
    testing_support::ScratchDir dir;
    auto s = thermal_state(dir, thermal_param2(10.0, 60.0, 30.0),
                           "0 2.0 0.0 40.0 20.0\n20.0 0 0 40 20\n");
    for (int i = 100; i <= 200; ++i)
        s->surface.topo[i] = s->grid.zsurf - 2.0f;  // 2 km above the datum
    for (int i = 600; i <= 700; ++i) s->surface.topo[i] = s->grid.zsurf + 1.5f;  // 1.5 km below
    begin_phase(*s);
    run_steps(*s, 10);
    const float t25 = static_cast<float>(25.0 / s->grid.tbase);
    struct Case {
        int column, jtop;
    };
    // INT(230 * topo / 40): 7.913 km -> 45.5, 11.413 km -> 65.6.
    const Case cases[] = {{150, 45}, {650, 65}, {400, 57}};
    for (const Case& c : cases) {
        EXPECT_EQ(s->surface.jtop[c.column], c.jtop);
        for (int j = 0; j <= c.jtop; ++j)
            EXPECT_EQ(s->fields.temp(c.column, j), t25) << c.column << ", " << j;
        EXPECT_GT(s->fields.temp(c.column, c.jtop + 1), t25) << c.column;
    }
}

// A land surface in the top row of the grid (a relief of nearly 10 km):
// row 0 above it holds 25 degC, and both half steps take that as the value
// above row 1 (the implicit half used to take 0, cooling the rock below the
// surface temperature).  A linear geotherm from 25 degC at row 0 with the
// basal gradient, and no heat sources, is then steady.
TEST(HeatStep, SurfaceInTheTopRowIsHeldAt25FromRowZero)
{
    testing_support::ScratchDir dir;
    auto s =
        thermal_state(dir, thermal_param2(10.0, 30.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    const double dz = s->grid.dz;
    for (int i = 0; i <= heatramp::ni; ++i) s->surface.topo[i] = static_cast<float>(0.5 * dz);
    const double grad = s->grid.base_grad;  // K/km, 30 / 2.25 without heat production
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 0; i <= heatramp::ni + 1; ++i)
            s->fields.temp(i, j) = static_cast<float>((25.0 + grad * dz * j) / s->grid.tbase);
    const heatramp::Array2<float> initial = s->fields.temp;
    begin_phase(*s);
    run_steps(*s, 100);
    EXPECT_EQ(s->surface.jtop[500], 0);
    double worst = 0.0;
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 1; i <= 999; ++i)
            worst = std::max(worst,
                             std::fabs(static_cast<double>(s->fields.temp(i, j)) - initial(i, j)));
    EXPECT_LT(worst * s->grid.tbase, 0.01);  // degC
}
