// Radiogenic heat below the datum and frictional heat in the fault band.
#include "heatramp/thermal/heat_sources.h"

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
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"

using heatramp::ModelState;
using namespace testing_support;

TEST(HeatSources, RadiogenicHeatFromTheDatumDown)
{
    struct Case {
        float z, z0, a, h;
        double expected;
    };
    const Case cases[] = {{0.0f, 0.0f, 2.0f, 10.0f, 2.0},
                          {10.0f, 0.0f, 2.0f, 10.0f, 2.0 / std::exp(1.0)},
                          {5.0f, 5.0f, 2.0f, 10.0f, 2.0 / std::exp(1.0)},
                          {3.0f, 0.0f, 0.5f, 1.5f, 0.5 * std::exp(-2.0)}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(heatramp::radiogenic_source(c.z, c.z0, c.a, c.h), c.expected);

    auto s = example_grid();
    s->grid.heat_prod_nd = 3.0f;
    s->p.heat_prod_depth = 10.0f;
    s->clock.dt = 1.0e-4f;
    s->surface.topo.fill(s->grid.zsurf - 3.0f);  // a risen surface does not move the source
    heatramp::add_heat_sources(*s);
    for (int j : {1, 30, 56, 57}) EXPECT_EQ(s->fields.temp_adv(500, j), 0.0f) << j;
    for (int j : {58, 100, 229}) {
        const double depth = j * 40.0 / 230.0 - s->grid.zsurf;
        for (int i : {1, 500, 999})
            EXPECT_FLOAT_EQ(s->fields.temp_adv(i, j),
                            static_cast<float>(1.0e-4 * 3.0 * std::exp(-depth / 10.0)));
    }
    EXPECT_EQ(s->fields.temp_adv(500, 230), 0.0f);
    EXPECT_EQ(s->fields.temp_adv(0, 100), 0.0f);
    EXPECT_EQ(s->fields.temp_adv(1000, 100), 0.0f);
}

TEST(HeatSources, FrictionalHeatInTheBandBelowTheDatum)
{
    // Fault through column 300 at row 0, ramp of 100 rows then a flat.  The
    // band is nband = INT(230 * (1 km / factor) / 40 km) rows either side:
    // 11 on the ramp (factor sin(dip_rad) = 0.498), 5 on the flat (factor 1).
    auto s = example_grid();
    s->phase.ifault = 300;
    s->clock.iphase = 3;
    s->h.flat_depth[3] = static_cast<float>(100 * 40.0 / 230.0);
    s->phase.vel_max = 1.0f;
    s->phase.shear_rate = 50.0f;
    s->clock.dt = 1.0e-4f;
    s->grid.heat_prod_nd = 0.0f;
    s->p.heat_prod_depth = 10.0f;
    heatramp::add_heat_sources(*s);
    const float q = 50.0f * 1.0e-4f;
    struct Case {
        int column;
        int first, last;  // heated rows; first > last: none
    };
    const Case cases[] = {
        {250, 1, 0},    {300, 1, 0},     // left of and at ifault
        {310, 1, 0},                     // ramp above the datum
        {360, 58, 71},                   // band 49..71 cut at the datum
        {380, 69, 91},                   // ramp, wholly below the datum
        {399, 88, 110},                  // last ramp column
        {400, 95, 105}, {900, 95, 105},  // the flat
    };
    for (const Case& c : cases)
        for (int j = 0; j <= s->grid.nj; ++j) {
            const bool heated = c.first <= j && j <= c.last;
            ASSERT_EQ(s->fields.temp_adv(c.column, j), heated ? q : 0.0f)
                << "column " << c.column << " row " << j;
        }

    // A row named by iphase with flat_depth 0 (the sentinel): no heat at all.
    auto t = example_grid();
    t->phase.ifault = 300;
    t->clock.iphase = 3;
    t->phase.vel_max = 1.0f;
    t->phase.shear_rate = 50.0f;
    t->clock.dt = 1.0e-4f;
    t->p.heat_prod_depth = 10.0f;
    heatramp::add_heat_sources(*t);
    // ... and none while the blocks stand still.
    s->fields.temp_adv.fill(0.0f);
    s->phase.vel_max = 0.0f;
    heatramp::add_heat_sources(*s);
    for (int j = 0; j <= t->grid.nj; ++j)
        for (int i = 0; i <= 1001; ++i) {
            ASSERT_EQ(t->fields.temp_adv(i, j), 0.0f);
            ASSERT_EQ(s->fields.temp_adv(i, j), 0.0f);
        }
}
