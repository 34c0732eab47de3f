// Paths: order and range checks, and the refinement into steps.
#include <gtest/gtest.h>

#include <cmath>

#include "ages/tt_path.h"

using namespace ages;

TEST(TTPath, RefusesDisorderAndOutOfRange)
{
    struct Case {
        std::vector<PathPoint> pts;
        const char* says;
    };
    const Case cases[] = {
        {{{10, 100}}, "at least two"},
        {{{10, 100}, {20, 50}}, "path point 2"},
        {{{10, 100}, {10, 50}}, "span a time"},
        {{{10, -300}, {0, 10}}, "path point 1: temperature -300"},
        {{{10, 100}, {0, 2500}}, "path point 2: temperature 2500"},
        {{{NAN, 100}, {0, 10}}, "not a finite"},
    };
    for (const auto& c : cases) {
        try {
            TTPath p(c.pts);
            ADD_FAILURE() << "accepted a path that should be refused: " << c.says;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // A jump (two points of one age) is accepted.
    EXPECT_NO_THROW(TTPath({{10, 200}, {5, 200}, {5, 20}, {0, 20}}));
}

// Steps are contiguous, cover the path, and keep each segment's mean temperature.
void expect_cover(const TTPath& p, const std::vector<Step>& s)
{
    ASSERT_FALSE(s.empty());
    EXPECT_DOUBLE_EQ(s.front().t_old, p.duration());
    EXPECT_EQ(s.back().t_young, 0.0);
    for (std::size_t k = 0; k + 1 < s.size(); ++k) EXPECT_EQ(s[k].t_young, s[k + 1].t_old);
    for (const auto& x : s) EXPECT_GT(x.dt(), 0.0);
}

TEST(TTPath, FissionTrackRules)
{
    // 100 Myr from 200 to 0 °C at 2 °C/Myr: the 1 % rule gives 1 Myr steps of
    // 2 °C; the 3.5 °C limit above T_A + 10 does not bind.
    const TTPath p({{100, 200}, {0, 0}});
    const auto s = refine_path(p, fission_track_rules());
    expect_cover(p, s);
    EXPECT_EQ(s.size(), 100u);
    EXPECT_NEAR(s[0].temp_c, 199.0, 1e-9);
    EXPECT_NEAR(s[99].temp_c, 1.0, 1e-9);
    // 1 Myr from 400 to 0 °C: 400 K/Myr, T_A = 377.67 * 400^0.019837 = 425.3 K;
    // above T_A + 10 the steps are at most 3.5 °C, below at most 8 °C, per
    // segment as a whole (hotter than T_A + 10 somewhere: 3.5 °C).
    const TTPath q({{1, 400}, {0, 0}});
    const auto t = refine_path(q, fission_track_rules());
    expect_cover(q, t);
    EXPECT_EQ(t.size(), static_cast<std::size_t>(std::ceil(400 / 3.5)));
    // Refinement by 2 halves every limit.
    EXPECT_EQ(refine_path(p, fission_track_rules(2.0)).size(), 200u);
}

TEST(TTPath, DiffusionRulesGrowAfterShortSteps)
{
    // A fast drop of 100 °C in 0.1 Myr, then a long hold: 10 °C steps of 0.01
    // Myr, then steps growing by 1.5 up to 1 % of the 100.1 Myr duration.
    const TTPath p({{100.1, 110}, {100, 10}, {0, 10}});
    const auto s = refine_path(p, diffusion_rules(10.0));
    expect_cover(p, s);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(s[k].dt(), 0.01, 1e-12);
    for (std::size_t k = 1; k < s.size(); ++k) {
        EXPECT_LE(s[k].dt(), 1.5 * s[k - 1].dt() * (1 + 1e-12));
        EXPECT_LE(s[k].dt(), 1.001 * 1.001);
    }
    EXPECT_NEAR(s[10].dt(), 0.015, 1e-12);
    EXPECT_NEAR(s[0].temp_c, 105.0, 1e-9);
}

TEST(TTPath, JumpMakesNoStepAndIsResolved)
{
    // The jump itself takes no time; the steps on either side shrink to 1e-4
    // of the duration (here 0.001 Myr), growing by 1.5 away from it.
    const TTPath p({{10, 200}, {5, 200}, {5, 20}, {0, 20}});
    for (const StepRules& rules : {fission_track_rules(), diffusion_rules()}) {
        const auto s = refine_path(p, rules);
        expect_cover(p, s);
        double hot = 0.0;
        std::size_t last_hot = 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            EXPECT_TRUE(s[k].temp_c == 200.0 || s[k].temp_c == 20.0);
            if (s[k].temp_c == 200.0) hot += s[k].dt(), last_hot = k;
        }
        EXPECT_NEAR(hot, 5.0, 1e-12);
        EXPECT_NEAR(s[last_hot].t_young, 5.0, 1e-12);
        EXPECT_NEAR(s[last_hot].dt(), 0.001, 1e-12);
        EXPECT_NEAR(s[last_hot + 1].dt(), 0.001, 1e-12);
        EXPECT_NEAR(s[last_hot - 1].dt(), 0.0015, 1e-12);
        EXPECT_NEAR(s[last_hot + 2].dt(), 0.0015, 1e-12);
        for (const auto& x : s) EXPECT_LE(x.dt(), 0.1 + 1e-12);
    }
}
