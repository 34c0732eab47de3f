// When the time loop records: the thermal-history samples of a pass (every
// multiple of dtage once, whatever the steps), the relief snapshot (once),
// and the refusal of a run that recorded too few samples.
#include "heatramp/output/recording_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/output/run_tables.h"
#include "recordio/recordio.h"

namespace {

namespace fs = std::filesystem;
using heatramp::history_samples_due;
using heatramp::relief_snapshot_due;

constexpr double dtage = heatramp::dtage;  // 0.1f widened: 0.10000000149

// A loop's pass times: each phase's step (Myr) from its start, the time
// stored as a 4-byte real after each advance, as the loop keeps it; the
// last pass is the one whose advance reaches run_time.
struct Phase {
    double start, step;
};
std::vector<std::pair<double, double>> passes(const std::vector<Phase>& phases, float run_time)
{
    std::vector<std::pair<double, double>> out;  // (time, step) of each pass
    float t = 0.0f;
    std::size_t k = 0;
    for (;;) {
        while (k + 1 < phases.size() && t >= phases[k + 1].start) ++k;
        const double step = phases[k].step;
        out.emplace_back(t, step);
        t = static_cast<float>(static_cast<double>(t) + step);
        if (t >= run_time) return out;
    }
}

// The sample indices recorded at each pass by the rule under test.
std::vector<std::vector<int>> recorded(const std::vector<std::pair<double, double>>& p,
                                       float run_time)
{
    std::vector<std::vector<int>> out;
    int next = 1;
    for (const auto& [t, step] : p) {
        out.emplace_back();
        for (int n = history_samples_due(t, step, run_time, next); n > 0; --n)
            out.back().push_back(next++);
    }
    return out;
}

// The rule it replaces, written out independently: a sample when the pass
// is within half a step of the next multiple (|t - k dtage| < step/2), or
// at the last pass; one at most a pass.  It loses every later multiple once
// it misses one.
std::vector<std::vector<int>> recorded_by_nearest_pass(
    const std::vector<std::pair<double, double>>& p, float run_time)
{
    std::vector<std::vector<int>> out;
    int next = 1;
    for (const auto& [t, step] : p) {
        out.emplace_back();
        if (run_time - t <= step || std::fabs(t - next * dtage) < step / 2.0)
            out.back().push_back(next++);
    }
    return out;
}

int total(const std::vector<std::vector<int>>& r)
{
    int n = 0;
    for (const auto& v : r) n += static_cast<int>(v.size());
    return n;
}

TEST(HistorySchedule, SamplesDueInOnePass)
{
    struct Case {
        const char* what;
        double time, step;
        float run_time;
        int next, due;
    };
    const Case cases[] = {
        {"before the window", 0.08, 0.03, 5.0, 1, 0},
        {"inside the window", 0.09, 0.03, 5.0, 1, 1},
        {"past the multiple, not yet taken", 0.13, 0.03, 5.0, 1, 1},
        {"two multiples passed at once", 0.31, 0.02, 5.0, 2, 2},
        {"a step longer than dtage", 0.25, 0.25, 5.0, 2, 2},    // 0.2 and 0.3, not 0.4
        // 13.06f + 0.019999304 falls 2e-7 short of 13.08f, and rounds to it.
        {"a last pass whose sum rounds up to run_time", 13.0600004196167, 0.01999930408935547,
         13.08f, 131, 1},
        {"a step of a whole Myr", 1.01, 1.0, 5.0, 1, 15},       // 0.1 .. 1.5
        {"the last pass, no multiple due", 4.985, 0.02, 5.0, 50, 1},
        {"the last pass takes a due multiple once", 4.995, 0.02, 5.0, 50, 1},
        {"the last pass after the multiples", 4.999, 0.002, 5.0, 51, 1},
        {"nothing due", 2.03, 0.02, 5.0, 21, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history_samples_due(c.time, c.step, c.run_time, c.next), c.due) << c.what;
}

// Random histories of one to four phases.  With the loop's steps (at most
// 0.02 Myr): every multiple once, in order, at the first pass that has
// reached it (k dtage - time <= step/2), and at least run_time/dtage to the
// nearest whole number in all.  With a constant step where the nearest-pass
// rule records them all (no pass exactly half a step before a multiple):
// exactly its passes, so the tables of such runs are those of before.
TEST(HistorySchedule, EveryMultipleOnceAtTheFirstPassThatReachesIt)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto log_uniform = [&](double lo, double hi) {
        return std::exp(std::log(lo) + u(rng) * std::log(hi / lo));
    };
    int same = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const float run_time = static_cast<float>(0.5 + 19.5 * u(rng));
        const bool constant = trial % 2 == 0;
        std::vector<Phase> phases = {{0.0, log_uniform(2e-4, 0.02)}};
        for (int k = 0; !constant && k < 3; ++k)
            phases.push_back({phases.back().start + u(rng) * run_time / 3.0,
                              log_uniform(2e-4, 0.02)});
        const auto p = passes(phases, run_time);
        const auto now = recorded(p, run_time);
        const float nage = static_cast<float>(run_time / heatramp::dtage);
        EXPECT_GE(total(now), heatramp::expected_history_samples(nage)) << "run_time " << run_time;
        int next = 1;
        for (std::size_t q = 0; q < p.size(); ++q)
            for (const int k : now[q]) {
                ASSERT_EQ(k, next++);
                const bool last_pass_only = q + 1 == p.size() && k * dtage - p[q].first > p[q].second / 2;
                if (last_pass_only) continue;
                EXPECT_LE(k * dtage - p[q].first, p[q].second / 2);
                if (q > 0) {
                    EXPECT_GT(k * dtage - p[q - 1].first, p[q - 1].second / 2);
                }
            }
        if (constant) {
            const auto before = recorded_by_nearest_pass(p, run_time);
            if (total(before) == total(now)) {
                EXPECT_EQ(before, now) << "step " << phases[0].step;
                ++same;
            }
        }
    }
    // Nearly every constant step is one the nearest-pass rule served.
    EXPECT_GT(same, 1900);
}

// Steps longer than dtage (a phase of 0.13 or 0.25 Myr steps): each pass
// takes every multiple it has passed, each once, so no multiple up to the
// last pass's reach is lost.
TEST(HistorySchedule, StepsLongerThanDtageLoseNoMultiple)
{
    for (const double step : {0.13, 0.25, 0.7}) {
        const float run_time = 6.0f;
        const auto p = passes({{0.0, 0.01}, {2.0, step}}, run_time);
        const auto now = recorded(p, run_time);
        const auto& [t_last, s_last] = p.back();
        const int reach = static_cast<int>(std::floor((t_last + s_last / 2) / dtage));
        int next = 1;
        for (const auto& v : now)
            for (const int k : v) ASSERT_EQ(k, next++) << "step " << step;
        EXPECT_GE(next - 1, reach) << "step " << step;
        EXPECT_LE(next - 1, reach + 1) << "step " << step;
        // The nearest-pass rule loses them from the first step over dtage.
        EXPECT_LT(total(recorded_by_nearest_pass(p, run_time)), reach) << "step " << step;
    }
}

// The step shrinks at a phase change just after a multiple that the pass
// before lay more than half a step short of (passes at 1.995 and 2.002 Myr
// around 2.0, steps 0.007 then 0.002): the nearest-pass rule loses every
// sample from there on, the rule takes each.
TEST(HistorySchedule, AStepChangedAtAMultipleLosesNothing)
{
    const float run_time = 5.0f;
    const auto p = passes({{0.0, 0.007}, {2.0, 0.002}}, run_time);
    EXPECT_LT(total(recorded_by_nearest_pass(p, run_time)), 50);
    EXPECT_EQ(total(recorded(p, run_time)), 50);
}

TEST(ReliefSnapshot, OnceAtTheFirstPassAtOrPastTheWindow)
{
    // Pass times after the advance, with their steps: the step grows at a
    // phase change just before 2.5 Myr, jumping the half-step window; or
    // shrinks, so that two passes lie in it.
    const std::vector<std::vector<std::pair<double, double>>> runs = {
        {{2.4975, 0.001}, {2.4985, 0.001}, {2.5185, 0.020}, {2.5385, 0.020}},
        {{2.4705, 0.020}, {2.4905, 0.020}, {2.4915, 0.001}, {2.5000, 0.001}, {2.5010, 0.001}},
        {{2.480, 0.020}, {2.500, 0.020}, {2.520, 0.020}},
    };
    const std::vector<double> expected = {2.5185, 2.4905, 2.500};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        bool written = false;
        std::vector<double> at;
        for (const auto& [now, step] : runs[r])
            if (relief_snapshot_due(now, step, written)) {
                at.push_back(now);
                written = true;
            }
        EXPECT_EQ(at, std::vector<double>{expected[r]}) << "run " << r;
    }
    // A run ending before the window never writes it.
    EXPECT_FALSE(relief_snapshot_due(2.48, 0.02, false));
}

// A run that ends with fewer samples than run_time/dtage stops with a
// run-time error naming the count, and leaves no table of its own: the
// count is forced (the rule cannot lose one).
TEST(HistoryScheduleDeathTest, TooFewSamplesAreARunTimeErrorAndNoTableIsPutInPlace)
{
    testing_support::ScratchDir dir;
    testing_support::ExampleInputs in;
    in.param2 = testing_support::param2_text([] {
        testing_support::Param2Values v;
        v.run_time = "5.0";
        return v;
    }());
    EXPECT_EXIT(
        {
            rio::start_program();
            auto s = testing_support::set_up_state(dir.path(), in);
            s->clock.iage = 21;  // 20 samples recorded of 50
            fs::current_path(dir.path());
            heatramp::check_history_samples(*s);
            std::exit(0);
        },
        testing::ExitedWithCode(2),
        "run-time error: thist\\.dat: the run recorded 20 thermal-history samples, fewer than "
        "run_time/dtage = 50");
    for (const char* t : testing_support::run_tables)
        EXPECT_FALSE(fs::exists(dir.path() / t)) << t;
}

}  // namespace
