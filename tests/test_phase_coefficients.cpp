// The values a phase fixes: the time-step rule with the fault start, the
// frictional heating rate, the conduction coefficients and sweep matrices.
#include "heatramp/thermal/phase_coefficients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"

using heatramp::ModelState;
using namespace testing_support;

TEST(TimeStep, RuleAndFaultStart)
{
    const double dzn = static_cast<float>((40.0 / 230.0) / 30.0);  // dz / model_depth
    const double tscale = 9.0e8 / 1.0e-6 / 3.15576e13;             // 28.52 Myr
    const double cap = 0.02 / tscale;                              // 0.02 Myr
    // The step whose vertical diffusion number rz = dt / dzn^2 is 4 (3.8e-3
    // Myr on this grid of 230 rows; rz is 21 at the cap).
    const double stable = 4.0 * dzn * dzn;
    // A grid of 23 rows, where the cap gives rz = 0.21.
    const double coarse_dzn = static_cast<float>((40.0 / 23.0) / 30.0);
    struct Case {
        const char* what;
        double vel_max, fault_start_before, dt_before;
        double dt, fault_start;
        bool coarse = false;
    };
    const Case cases[] = {
        {"no motion yet", 0.0, -1.0, 0.0, cap, -1.0},
        {"moving", 9.5, -1.0, 0.0, dzn * 0.02 / 9.5, 3.0},
        {"slower: the rz bound", 0.5, -1.0, 0.0, stable, 3.0},
        {"slow: the rz bound", 0.05, -1.0, 0.0, stable, 3.0},
        {"slow on few rows: the step cap", 0.05, -1.0, 0.0, cap, 3.0, true},
        {"stopped after motion keeps dt", 0.0, 1.5, 1.234e-5, 1.234e-5, 1.5},
        {"later motion keeps fault_start", 19.0, 1.5, 1.234e-5, dzn * 0.02 / 19.0, 1.5},
    };
    for (const Case& c : cases) {
        auto s = example_grid();
        if (c.coarse) s->grid.dzn = static_cast<float>(coarse_dzn);
        s->clock.time = 3.0f;
        s->phase.vel_max = static_cast<float>(c.vel_max);
        s->clock.fault_start = static_cast<float>(c.fault_start_before);
        s->clock.dt = static_cast<float>(c.dt_before);
        heatramp::set_time_step(*s);
        EXPECT_FLOAT_EQ(s->clock.dt, static_cast<float>(c.dt)) << c.what;
        EXPECT_EQ(s->clock.fault_start, static_cast<float>(c.fault_start)) << c.what;
        // The fastest block moves at most a fiftieth of a row; a step is at
        // most 0.02 Myr; a moving phase's rz is at most 4.
        const double d = s->grid.dzn;
        EXPECT_LE(s->phase.vel_max * s->clock.dt, 0.02 * d * (1 + 1e-6)) << c.what;
        EXPECT_LE(s->clock.dt * s->grid.tscale, 0.02 * (1 + 1e-6)) << c.what;
        if (c.vel_max != 0.0) {
            EXPECT_LE(s->clock.dt / (d * d), 4.0 * (1 + 1e-6)) << c.what;
        }
    }
}

TEST(TimeStep, BothRatesZeroBeforeMotion)
{
    auto s = example_grid();
    s->h.fault_x[1] = 40.0f;
    s->h.flat_depth[1] = 20.0f;
    // The test gives no rates before this call, so the expected vel_max of 0 leads to the capped
    // step and leaves fault_start at -1.
    begin_phase(*s);
    EXPECT_EQ(s->phase.vel_max, 0.0f);
    EXPECT_FLOAT_EQ(s->clock.dt * s->grid.tscale, 0.02f);
    EXPECT_EQ(s->clock.fault_start, -1.0f);
    EXPECT_EQ(s->phase.shear_rate, 0.0f);
    EXPECT_EQ(s->clock.iphase, 2);
}

TEST(PhaseCoefficients, ShearRate)
{
    struct Case {
        float fw, hw, rate_difference;
    };
    // The rate is the size of the difference, not its sign: footwall -1 against hanging wall 3
    // gives 4.
    const Case cases[] = {{2.0f, 0.0f, 2.0f}, {-1.0f, 3.0f, 4.0f}, {2.5f, 2.5f, 0.0f}};
    for (const Case& c : cases) {
        auto s = example_grid();
        s->p.shear_stress = 0.75f;  // already scaled
        s->h.footwall_rate[4] = c.fw;
        s->h.hanging_rate[4] = c.hw;
        heatramp::set_shear_rate(*s, 4);
        EXPECT_FLOAT_EQ(s->phase.shear_rate, c.rate_difference * 0.75f * s->grid.pe_unit);
    }
}

TEST(PhaseCoefficients, SweepVectorsWithLoweredEnds)
{
    auto s = example_grid();
    s->clock.dt = 1.0e-5f;
    heatramp::set_conduction_coefficients(*s);
    // 1/dzn = model_depth / dz = 30 * 230 / 40 = 172.5 row spacings per unit length.
    const double rz = 1.0e-5 * 172.5 * 172.5;
    // With these numbers rz is 0.2975625 and rx is 0.2975625 / 0.330625 = 0.9.
    const double rx = rz / (0.575 * 0.575);
    EXPECT_FLOAT_EQ(s->phase.adv_coef, static_cast<float>(0.5e-5 * 172.5));
    EXPECT_FLOAT_EQ(s->phase.rz, static_cast<float>(rz));
    EXPECT_FLOAT_EQ(s->phase.rx, static_cast<float>(rx));
    // Compared with the stored float rz, not the double above, because exact equality needs the
    // same rounded input.
    EXPECT_EQ(s->phase.one_minus_rz, static_cast<float>(1.0 - s->phase.rz));
    EXPECT_EQ(s->phase.one_minus_rx, static_cast<float>(1.0 - s->phase.rx));
    EXPECT_EQ(s->phase.half_rz, s->phase.rz * 0.5f);
    EXPECT_EQ(s->phase.half_rx, s->phase.rx * 0.5f);
    for (int m = 1; m <= 999; ++m) {
        // Both end columns take half of rx: 1.45 there against 1.9 inside.
        const double d = (m == 1 || m == 999) ? 1 + rx / 2 : 1 + rx;
        ASSERT_FLOAT_EQ(s->phase.diag_x[m], static_cast<float>(d)) << m;
        ASSERT_EQ(s->phase.off_x[m], -s->phase.half_rx) << m;
    }
    for (int m = 1; m <= 229; ++m) {
        // Down the rows just the last one is lowered; row 1 keeps the full 1 + rz.
        const double d = m == 229 ? 1 + rz / 2 : 1 + rz;
        ASSERT_FLOAT_EQ(s->phase.diag_z[m], static_cast<float>(d)) << m;
        ASSERT_EQ(s->phase.off_z[m], -s->phase.half_rz) << m;
    }
}
