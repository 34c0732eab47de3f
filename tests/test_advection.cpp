// Advection of the temperature field and the samples by the fault's velocity
// field: the centred differences, the mirrored sides, and a temperature step
// carried with the rock that the markers follow.
#include "heatramp/thermal/advection.h"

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
#include "heatramp/kinematics/markers.h"
#include "heatramp/thermal/phase_coefficients.h"

using heatramp::ModelState;
using namespace testing_support;

TEST(Advection, CentredDifferencesWithMirroredSides)
{
    auto s = example_grid();
    const int nj = s->grid.nj;
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= 1000; ++i)
            s->fields.temp(i, j) = static_cast<float>(0.001 * j + 0.0005 * i);
    const float u = 0.3f, w = -0.2f;
    for (int j = 1; j <= nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) {
            s->fields.vel(1, i, j) = u;
            s->fields.vel(2, i, j) = w;
        }
    s->clock.dt = 2.0e-5f;
    heatramp::set_conduction_coefficients(*s);
    heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                 s->phase.adv_coef);
    const double a = s->phase.adv_coef;
    const double t = 0.575;
    for (int j : {1, 2, 100, 229}) {
        // Interior: both centred differences of the linear field.
        for (int i : {2, 500, 998}) {
            const double expected = s->fields.temp(i, j) - ((u / t) * 0.001 + w * 0.002) * a;
            EXPECT_NEAR(s->fields.temp_adv(i, j), expected, 1e-7) << i << ", " << j;
        }
        // Next to the sides the mirror copy halves the horizontal difference.
        EXPECT_NEAR(s->fields.temp_adv(1, j),
                    s->fields.temp(1, j) - ((u / t) * 0.0005 + w * 0.002) * a, 1e-7);
        EXPECT_NEAR(s->fields.temp_adv(999, j),
                    s->fields.temp(999, j) - ((u / t) * 0.0005 + w * 0.002) * a, 1e-7);
        EXPECT_EQ(s->fields.temp(0, j), s->fields.temp(1, j));
        EXPECT_EQ(s->fields.temp(1000, j), s->fields.temp(999, j));
    }
    EXPECT_EQ(s->fields.temp(0, 0), s->fields.temp(1, 0));
    EXPECT_EQ(s->fields.temp(0, nj), s->fields.temp(1, nj));
    EXPECT_EQ(s->fields.temp(1000, 0), s->fields.temp(999, 0));
    EXPECT_EQ(s->fields.temp(1000, nj), s->fields.temp(999, nj));
    // Rows 0 and nj, columns 0 and 1000 of temp_adv are never written.
    for (int i = 0; i <= 1001; ++i) {
        EXPECT_EQ(s->fields.temp_adv(i, 0), 0.0f);
        EXPECT_EQ(s->fields.temp_adv(i, nj), 0.0f);
    }
    for (int j = 0; j <= nj; ++j) {
        EXPECT_EQ(s->fields.temp_adv(0, j), 0.0f);
        EXPECT_EQ(s->fields.temp_adv(1000, j), 0.0f);
    }
}

TEST(Advection, SamplesMoveWithTheirCellUntilTheyLeaveTheInterior)
{
    auto s = example_grid();
    for (int j = 1; j <= s->grid.nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) {
            s->fields.vel(1, i, j) = 1.0f;  // 3 columns per step at dt = 0.01
            s->fields.vel(2, i, j) = 0.5f;  // 0.8625 rows per step
        }
    struct Case {
        float col, row;
        bool moves;
    };
    const Case cases[] = {
        {500.0f, 0.0f, false},    {500.0f, 0.9f, false},     // row 0
        {1000.0f, 100.0f, false}, {1000.5f, 100.0f, false},  // column 1000
        {0.5f, 100.0f, false},                               // column 0
        {500.0f, 230.0f, false},                             // the base row
        {500.0f, 100.0f, true},   {1.0f, 1.0f, true},       {999.9f, 229.9f, true},
    };
    s->p.nsamp = 9;
    for (int k = 0; k < 9; ++k) {
        s->samples.sample_col[k + 1] = cases[k].col;
        s->samples.sample_row[k + 1] = cases[k].row;
    }
    s->clock.dt = 0.01f;
    heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                 s->phase.adv_coef);
    for (int k = 0; k < 9; ++k) {
        const Case& c = cases[k];
        EXPECT_FLOAT_EQ(s->samples.sample_col[k + 1], c.moves ? c.col + 3.0f : c.col) << k;
        EXPECT_FLOAT_EQ(s->samples.sample_row[k + 1], c.moves ? c.row + 0.8625f : c.row) << k;
    }
    // A sample that has left the interior (column 1002.9) stays there for good.
    for (int n = 0; n < 3; ++n)
        heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                     s->phase.adv_coef);
    EXPECT_FLOAT_EQ(s->samples.sample_col[9], 1002.9f);
    EXPECT_FLOAT_EQ(s->samples.sample_row[9], 230.7625f);
}

TEST(Advection, ATemperatureStepMovesWithTheRockThatCarriesIt)
{
    // Both blocks slide 3 km/Myr down the dip: the whole section moves as one
    // block.  A smooth step of the temperature (wide enough, 12 rows, for the
    // centred differences to carry it at the true speed), flat across the section, is
    // advected alone (no conduction) for 1000 steps; its 0.5 crossing must
    // follow the markers and the samples of the same rock, row for row.
    testing_support::ScratchDir dir;
    auto state = thermal_state(dir, thermal_param2(0.0, 60.0, 30.0, 1, "20.0 14.0\n"),
                               "0 3.0 3.0 40.0 20.0\n20.0 0 0 40 20\n");
    ModelState& s = *state;
    begin_phase(s);
    const int j0 = 100, col = 200;
    for (int j = 0; j <= s.grid.nj; ++j)
        for (int i = 0; i <= 1001; ++i)
            s.fields.temp(i, j) = static_cast<float>(0.5 * (1.0 + std::tanh((j - j0) / 12.0)));

    // Rows per step: the field's (2 uz adv_coef) against the marker's.
    const double tan_d = std::tan(static_cast<double>(s.grid.dip_rad));
    const double field_rows =
        2.0 * s.fields.vel(2, col, j0) * static_cast<double>(s.phase.adv_coef);
    const double marker_rows = static_cast<double>(s.fields.vel(2, col, j0)) * s.clock.dt *
                               s.p.model_depth * tan_d / s.grid.dx;
    EXPECT_NEAR(field_rows / marker_rows, 1.0, 1e-5);

    const float sample_row0 = s.samples.sample_row[1];
    const int steps = 1000;
    for (int n = 0; n < steps; ++n) {
        heatramp::advect_temperature(s, s.fields.temp_adv, heatramp::ni, s.grid.dx, s.clock.dt,
                                     s.phase.adv_coef);
        for (int j = 1; j <= s.grid.nj - 1; ++j)
            for (int i = 1; i <= heatramp::ni - 1; ++i)
                s.fields.temp(i, j) = s.fields.temp_adv(i, j);
        heatramp::advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
    }
    // Row of the 0.5 crossing in the column, by linear interpolation.
    double crossing = -1.0;
    for (int j = 1; j < s.grid.nj; ++j) {
        const double a = s.fields.temp(col, j), b = s.fields.temp(col, j + 1);
        if (a < 0.5 && b >= 0.5) crossing = j + (0.5 - a) / (b - a);
    }
    const double moved = crossing - j0;
    EXPECT_GT(moved, 15.0);  // about 17 rows
    EXPECT_NEAR(moved, s.fields.marker(2, col, j0) - j0, 0.1);
    EXPECT_NEAR(moved, s.samples.sample_row[1] - sample_row0, 0.1);
}
