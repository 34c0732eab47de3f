// Prescribed denudation surface and the relief-rule refusals.
#include "heatramp/surface/denudation_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"
#include "support.h"

namespace {

using heatramp::ModelState;

// A 100 km section (10 columns per km) whose fault runs at tan(dip_rad) = 0.5
// from the vertical; datum at 10 km below the grid top; fault at column 450 of
// row 0, so icrest = 450 + 0.5 * 10 * 10 = 500 with no fault zone.
std::unique_ptr<ModelState> surface_state()
{
    auto s = std::make_unique<ModelState>();
    s->p.model_length = 100.0f;
    s->p.fault_halfwidth = 0.0f;
    s->grid.dip_rad = static_cast<float>(std::atan(0.5));
    s->grid.zsurf = 10.0f;
    s->phase.ifault = 450;
    s->h.throw_ = 6.9f;  // b = 6.9 - 4.4 - 0.5 = 2.0 exactly in single precision
    s->surface.topo.fill(s->grid.zsurf);
    s->surface.surface_factor.fill(-1.0f);  // full relief
    return s;
}

void step(ModelState& s, float time, float u1, float fault_start)
{
    s.clock.time = time;
    s.surface.surf_uplift[1] = u1;
    heatramp::update_denudation_surface(s, s.surface.topo, s.surface.surface_factor, 10.0f,
                                        s.surface.surf_uplift, s.h.throw_, s.surface.topo_centre,
                                        fault_start, heatramp::denud_end);
}

float elevation(const ModelState& s, int i) { return s.grid.zsurf - s.surface.topo[i]; }

TEST(DenudationSurface, NoMotionYetKeepsTheDatumAndCentreZero)
{
    auto s = surface_state();
    ASSERT_EQ(static_cast<float>(std::tan(static_cast<double>(s->grid.dip_rad))), 0.5f);
    s->surface.topo[0] = 3.0f;  // the final step runs on this call too
    step(*s, 3.0f, -1.0f, -1.0f);
    for (int i = 0; i <= heatramp::ni; ++i) ASSERT_EQ(s->surface.topo[i], s->grid.zsurf) << i;
    EXPECT_EQ(s->surface.topo_centre, 0);
    EXPECT_EQ(s->surface.denud.nzone, 0);
    EXPECT_EQ(s->surface.denud.icrest, 0);
    EXPECT_EQ(s->surface.denud.reach_far, 0);
    EXPECT_EQ(s->surface.denud.reach_near, 0);
}

// At time = denud_end the growth factor g is exactly 1: relief_far = |u1| - b
// = 3 - 2 = 1 km, relief_near = 0.5 km; reach_far = NINT(1 * 0.5 * 10) = 5 and
// reach_near = NINT(0.5 * 0.5 * 1 * 10) = NINT(2.5) = 3 (half away from zero).
TEST(DenudationSurface, StepAtDenudEndRebuildsAndTheNextDoesNot)
{
    auto s = surface_state();
    step(*s, heatramp::denud_end, -3.0f, 2.0f);
    EXPECT_EQ(s->surface.denud.nzone, 0);
    EXPECT_EQ(s->surface.denud.icrest, 500);
    EXPECT_EQ(s->surface.denud.reach_far, 5);
    EXPECT_EQ(s->surface.denud.reach_near, 3);
    EXPECT_EQ(s->surface.topo_centre, 500 - (5 + 3) / 2);

    // Plateau up to column 495 = icrest - reach_far, slope over 495..496,
    // relief_near from column 497 = icrest - reach_near on.
    for (int i = 1; i <= 495; ++i) ASSERT_NEAR(elevation(*s, i), 1.0f, 1e-6) << i;
    EXPECT_NEAR(elevation(*s, 496), 0.75f, 1e-6);
    for (int i = 497; i <= 1000; ++i) ASSERT_NEAR(elevation(*s, i), 0.5f, 1e-6) << i;
    EXPECT_EQ(s->surface.topo[0], s->surface.topo[1]);

    const auto built = s->surface.topo;
    s->surface.topo[0] = 0.0f;
    step(*s, heatramp::denud_end + 0.02f, -5.0f, 2.0f);
    for (int i = 1; i <= heatramp::ni; ++i) ASSERT_EQ(s->surface.topo[i], built[i]) << i;
    EXPECT_EQ(s->surface.topo[0], s->surface.topo[1]);
    EXPECT_EQ(s->surface.topo_centre, 496);
    EXPECT_EQ(s->surface.denud.reach_far, 5);
}

TEST(DenudationSurface, ShapeFactorsScaleTheRelief)
{
    struct Case {
        float factor;
        float share;  // of the column's relief
    };
    const Case cases[] = {{0.5f, 0.25f}, {0.0f, 0.2f},  {-1.0f, 1.0f},
                          {1.0f, 0.0f},  {0.2f, 0.16f}, {-0.5f, 0.6f}};
    auto s = surface_state();
    for (int k = 0; k < 6; ++k) s->surface.surface_factor[10 + k] = cases[k].factor;
    step(*s, heatramp::denud_end, -3.0f, 2.0f);  // plateau relief 1.0 km at columns 10..15
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(elevation(*s, 10 + k), cases[k].share, 1e-6) << "factor " << cases[k].factor;
}

// A step inside the rule, checked against the closed form: t0 = 2, time = 5,
// u1 = -1.5: rate = 0.5, tau = 2 / (0.5 - 2/6) = 12, g = 0.5 exp(-3/12).
// A fault zone of half-width 0.5 km is 0.5 / cos(atan 0.5) * 10 = 5.59 -> 5 columns.
TEST(DenudationSurface, MidRuleStepFollowsTheClosedForm)
{
    auto s = surface_state();
    s->p.fault_halfwidth = 0.5f;
    step(*s, 5.0f, -1.5f, 2.0f);
    const double g = 0.5 * std::exp(-0.25);
    const double relief_far = 1.5 - 2.0 * g;
    const double relief_near = 0.5 * g;
    EXPECT_EQ(s->surface.denud.nzone, 5);
    EXPECT_EQ(s->surface.denud.icrest, 495);
    EXPECT_EQ(s->surface.denud.reach_far, static_cast<int>(std::lround(relief_far * 5.0)));  // 4
    EXPECT_EQ(s->surface.denud.reach_near,
              static_cast<int>(std::lround(0.5 * 0.5 * g * 10.0)));  // 1
    EXPECT_EQ(s->surface.topo_centre, 495 - (4 + 1) / 2);
    EXPECT_NEAR(elevation(*s, 1), relief_far, 2e-6);
    EXPECT_NEAR(elevation(*s, 491), relief_far, 2e-6);
    EXPECT_NEAR(elevation(*s, 494), relief_near, 2e-6);
    EXPECT_NEAR(elevation(*s, 1000), relief_near, 2e-6);
    // Slope columns 491..494: linear in the column.
    EXPECT_NEAR(elevation(*s, 492), relief_far + (relief_near - relief_far) / 3.0, 2e-6);
}

// relief_far = 0.55 gives NINT(2.75) = 3 = NINT(2.5): the slope has no columns
// and the relief steps at column icrest - 3 = 497.
TEST(DenudationSurface, EqualReachesStepWithoutSlope)
{
    auto s = surface_state();
    step(*s, heatramp::denud_end, -2.55f, 2.0f);
    ASSERT_EQ(s->surface.denud.reach_far, 3);
    ASSERT_EQ(s->surface.denud.reach_near, 3);
    const float far = static_cast<float>(2.55f - 2.0);
    for (int i = 1; i <= 496; ++i) ASSERT_NEAR(elevation(*s, i), far, 1e-6) << i;
    for (int i = 497; i <= 1000; ++i) ASSERT_NEAR(elevation(*s, i), 0.5f, 1e-6) << i;
    EXPECT_EQ(s->surface.topo_centre, 497);
}

// Before the loop the surface path is rehearsed on column 1 alone, the only
// column the rule reads: step by step over 6 Myr of footwall uplift, that
// column, column 0, the centre and the rule's integers are those of the whole
// surface.
TEST(DenudationSurface, ColumnOneAloneFollowsTheWholeSurface)
{
    auto make = [] {
        auto s = testing_support::example_grid(0.5f);
        s->h.footwall_rate[1] = -3.0f;
        s->h.hanging_rate[1] = 0.5f;
        s->h.fault_x[1] = 40.0f;
        s->h.flat_depth[1] = 20.0f;
        s->h.throw_ = 8.0f;
        heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
        s->surface.topo.fill(s->grid.zsurf);
        s->surface.surface_factor.fill(-1.0f);
        return s;
    };
    auto whole = make(), one = make();
    const float dt = 0.01f / whole->grid.tscale;  // 0.01 Myr
    int built = 0;
    for (int k = 1; k <= 600; ++k) {
        for (ModelState* s : {whole.get(), one.get()}) {
            const int last = s == one.get() ? 1 : heatramp::ni;
            s->clock.time = 0.01f * k;
            heatramp::ground_motion(*s, s->surface.topo, dt, s->surface.surf_uplift, last);
            heatramp::update_denudation_surface(*s, s->surface.topo, s->surface.surface_factor,
                                                10.0f, s->surface.surf_uplift, s->h.throw_,
                                                s->surface.topo_centre, 0.0f, heatramp::denud_end,
                                                last);
        }
        ASSERT_EQ(one->surface.surf_uplift[1], whole->surface.surf_uplift[1]) << "step " << k;
        ASSERT_EQ(one->surface.topo[1], whole->surface.topo[1]) << "step " << k;
        ASSERT_EQ(one->surface.topo[0], whole->surface.topo[0]) << "step " << k;
        ASSERT_EQ(one->surface.topo_centre, whole->surface.topo_centre) << "step " << k;
        ASSERT_EQ(one->surface.denud.reach_far, whole->surface.denud.reach_far) << "step " << k;
        ASSERT_EQ(one->surface.denud.reach_near, whole->surface.denud.reach_near) << "step " << k;
        ASSERT_EQ(one->surface.denud.icrest, whole->surface.denud.icrest) << "step " << k;
        built += whole->surface.topo[1] != whole->grid.zsurf;
    }
    EXPECT_GT(built, 500);  // the rule built relief in most steps
    // The other columns were left alone.
    EXPECT_EQ(one->surface.surf_uplift[2], 0.0f);
    EXPECT_EQ(one->surface.topo[2], one->grid.zsurf);
    EXPECT_NE(whole->surface.topo[2], whole->grid.zsurf);
}

// Steps at which the rule is undefined or would grow the relief without bound
// stop the run with a message naming the model time.
TEST(DenudationSurfaceDeathTest, UndefinedReliefStopsTheRun)
{
    struct Case {
        const char* what;
        float throw_;
        float u1;
        float fault_start;
        float time;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"throw 2.2 km: tau < 0", 2.2f, -1.0f, 0.0f, 1.0f},
        {"throw 4.9 km: tau = 0", 4.9f, -1.0f, 0.0f, 1.0f},
        {"mean rate below b/(denud_end - fault_start)", 6.9f, 0.0f, 0.0f, 1.0f},
        {"first motion at denud_end", 6.9f, -1.0f, 8.0f, 8.0f},
        {"infinite ground motion", 6.9f, -inf, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        auto s = surface_state();
        s->h.throw_ = c.throw_;
        EXPECT_EXIT(step(*s, c.time, c.u1, c.fault_start), testing::ExitedWithCode(1),
                    "model time [0-9.]+ Myr")
            << c.what;
    }
}

struct HistoryRow {
    float start, footwall, hanging;
};

std::unique_ptr<ModelState> history_state(float throw_, float run_time,
                                          const std::vector<HistoryRow>& rows)
{
    auto s = std::make_unique<ModelState>();
    s->h.throw_ = throw_;
    s->p.run_time = run_time;
    int k = 1;
    for (const HistoryRow& r : rows) {
        s->h.phase_start[k] = r.start;
        s->h.footwall_rate[k] = r.footwall;
        s->h.hanging_rate[k] = r.hanging;
        ++k;
    }
    s->h.history_end = k;
    s->h.phase_start[k] = run_time;  // sentinel
    return s;
}

TEST(ReliefRule, RunsThatNeverStartTheRuleWithASmallThrowAreAccepted)
{
    struct Case {
        const char* what;
        float throw_;
        float run_time;
        std::vector<HistoryRow> rows;
    };
    const Case cases[] = {
        {"throw above 4.9 km", 4.95f, 10.0f, {{0.0f, 2.0f, 0.0f}}},
        {"no block ever moves", 0.0f, 10.0f, {{0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}}},
        {"first motion at 8.0 Myr", 2.2f, 10.0f, {{0.0f, 0.0f, 0.0f}, {8.0f, 1.0f, 0.0f}}},
        {"moving row starts after the run", 2.2f, 5.0f, {{0.0f, 0.0f, 0.0f}, {6.0f, 1.0f, 0.0f}}},
    };
    for (const Case& c : cases) {
        auto s = history_state(c.throw_, c.run_time, c.rows);
        heatramp::check_relief_rule(*s);  // returns
        SUCCEED() << c.what;
    }
}

TEST(ReliefRuleDeathTest, SmallThrowWithEarlyMotionIsRefused)
{
    struct Case {
        const char* what;
        float throw_;
        std::vector<HistoryRow> rows;
        const char* message;
    };
    const Case cases[] = {
        {"footwall moving from 0", 2.2f, {{0.0f, 2.0f, 0.0f}}, "throw 2\\.2000 km"},
        {"throw exactly 4.9 km", 4.9f, {{0.0f, 2.0f, 0.0f}}, "throw 4\\.9000 km"},
        {"hanging wall only, from 7.9 Myr",
         1.0f,
         {{0.0f, 0.0f, 0.0f}, {7.9f, 0.0f, -1.0f}},
         "throw 1\\.0000 km"},
    };
    for (const Case& c : cases) {
        auto s = history_state(c.throw_, 10.0f, c.rows);
        EXPECT_EXIT(heatramp::check_relief_rule(*s), testing::ExitedWithCode(1), c.message)
            << c.what;
    }
}

// The worked example read from its input files: the footwall moves 2 km/Myr
// for 1 Myr, a vertical throw of 2 cos(30 deg) = 1.73 km, which is refused;
// 7 km/Myr gives 6.06 km and is accepted.
TEST(ReliefRuleDeathTest, WorkedExampleThrowFromTheHistoryFile)
{
    testing_support::ScratchDir dir;
    auto small = testing_support::set_up_state(dir.path(), {});
    EXPECT_EXIT(heatramp::check_relief_rule(*small), testing::ExitedWithCode(1),
                "throw 1\\.7321 km");
    testing_support::ExampleInputs in;
    in.vhist2 = "0 7.0 0.0 40.0 20.0\n1.0 0 0 40 20\n";
    auto large = testing_support::set_up_state(dir.path(), in);
    EXPECT_NEAR(large->h.throw_, 7.0 * std::cos(3.14159265 / 6.0), 1e-5);
    heatramp::check_relief_rule(*large);  // returns
}

}  // namespace
