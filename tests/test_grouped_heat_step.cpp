// Search mode's temperature step of a group of passes: a group of one pass is
// the exact step bit for bit (also with several threads); a steady field
// stays steady in groups of any size; the groups follow the phase's
// diffusion numbers; samples taken while passes wait are completed between
// the fields before and after the group's step.
#include "heatramp/thermal/grouped_heat_step.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "fixture.h"
#include "heatramp/output/thermal_histories.h"
#include "heatramp/time_loop.h"

using heatramp::ModelState;
using namespace testing_support;

namespace {

// The bundled example's inputs (5 Myr, three phases, the full relief).
ExampleInputs bundled_example()
{
    const std::filesystem::path ex = std::filesystem::path(FAULTHEAT_SOURCE_DIR) / "examples";
    return {read_file(ex / "param2.in"), read_file(ex / "vhist2.in"), read_file(ex / "Denflex.in")};
}

// A state set up as a fit's model pass sets it up: no tables, the
// temperature stepped.
std::unique_ptr<ModelState> fit_state(const ScratchDir& dir, const ExampleInputs& in)
{
    auto s = set_up_state(dir.path(), in);
    s->record.tables = false;
    s->quiet = true;
    return s;
}

bool same_field(const heatramp::Array2<float>& a, const heatramp::Array2<float>& b)
{
    for (int j = a.j0(); j <= a.j1(); ++j)
        if (std::memcmp(a.row(j), b.row(j), sizeof(float) * (a.i1() - a.i0() + 1)) != 0)
            return false;
    return true;
}

}  // namespace

TEST(GroupedHeatStep, GroupsOfOnePassAreTheExactStep)
{
    // Both runs pass through the relief as it builds (staircase surface,
    // fault zone heat) for 700 passes; the search-mode one takes each pass's
    // step by way of the grouped step (the surface nodes of its first pass).
    for (const int threads : {1, 4}) {
        omp_set_num_threads(threads);
        ScratchDir da, db;
        auto a = fit_state(da, bundled_example());
        auto b = fit_state(db, bundled_example());
        for (int p = 1; p <= 700; ++p) {
            ASSERT_TRUE(heatramp::run_pass(*a));
            b->record.heat = false;  // moves the rock and the surface alone
            ASSERT_TRUE(heatramp::run_pass(*b));
            b->record.heat = true;
            heatramp::take_grouped_heat_step(*b, 1);
            ASSERT_TRUE(same_field(a->fields.temp, b->fields.temp))
                << "pass " << p << ", " << threads << " threads";
        }
        omp_set_num_threads(omp_get_num_procs());
    }
}

TEST(GroupedHeatStep, SteadyFieldStaysSteadyInGroupsOfAnySize)
{
    // No radiogenic heat, no motion, a flat surface on the datum: the linear
    // geotherm solves the discrete equations, in steps of one pass (rz 21,
    // rx 63: the no-motion step of 0.02 Myr) or of four (rz 84), far beyond
    // the groups of a run (k rz <= 16); the basal flux term, of the size of
    // rz, is what rounding moves (0.012 degC in 10 steps of 16 passes).
    for (const int passes : {1, 2, 4}) {
        ScratchDir dir;
        auto s = fit_state(dir, {thermal_param2(10.0, 30.0, 30.0),
                                 "0 0 0 40.0 20.0\n20.0 0 0 40 20\n", ""});
        s->record.search_mode = true;
        const heatramp::Array2<float> initial = s->fields.temp;
        begin_phase(*s);
        for (int step = 0; step < 10; ++step) {
            s->grouping.pending = passes;
            heatramp::take_pending_heat_step(*s);
        }
        double worst = 0.0;
        int wj = 0;
        for (int j = 0; j <= s->grid.nj; ++j)
            for (int i = 1; i <= 999; ++i) {
                const double d = std::fabs(static_cast<double>(s->fields.temp(i, j)) - initial(i, j));
                if (d > worst) { worst = d; wj = j; }
            }
        EXPECT_LT(worst * s->grid.tbase, 0.01) << passes << " passes, row " << wj;  // degC, rounding alone
    }
}

TEST(GroupedHeatStep, GroupFollowsTheDiffusionNumbersOfThePhase)
{
    ScratchDir dir;
    auto s = fit_state(dir, bundled_example());
    s->record.search_mode = true;
    struct Case {
        float rz, rx;
        int group;
    };
    // k rz <= 16, k rz^2 <= 24, k rx <= 40, k <= 16.
    const Case cases[] = {{1.81456f, 5.48828f, 7},  // the example's phases
                          {1.20971f, 3.65885f, 10},
                          {2.41942f, 7.3177f, 4},
                          {4.0f, 4.0f, 1},          // the exact step's own bound
                          {0.368f, 24.04f, 1},      // a steep fault (rx)
                          {0.1f, 0.3f, 16},         // a fast phase: at most 16
                          {1.1f, 1.0f, 14}};
    for (const Case& c : cases) {
        s->phase.rz = c.rz;
        s->phase.rx = c.rx;
        EXPECT_EQ(heatramp::heat_group(*s), c.group) << c.rz << " " << c.rx;
    }
}

TEST(GroupedHeatStep, WaitingSamplesAreCompletedBetweenTheFields)
{
    ScratchDir dir;
    auto s = fit_state(dir, bundled_example());
    s->record.search_mode = true;
    const heatramp::WindowRows w = heatramp::window_rows(*s);
    // Three followed nodes; the third one's rock is at the surface.
    s->record.node_col = {100, 200, 300};
    s->record.node_row = {5, 10, 20};
    s->fields.marker(2, 300, w.j1 + 20) = -10.0f;
    const float nage = s->grid.nage;
    s->grouping.pending = 1;  // the field is one pass behind
    heatramp::record_node_histories(*s, 1, nage);
    const auto before = s->fields.temp;
    // The group's step, simulated: every node 0.02 (0.02 tbase degC) warmer.
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 0; i <= 1001; ++i) s->fields.temp(i, j) += 0.02f;
    s->grouping.pending = 4;  // a second sample at the group's end
    heatramp::record_node_histories(*s, 2, nage);
    heatramp::complete_waiting_samples(*s, 4);
    ASSERT_EQ(s->record.node_temp.size(), 6u);
    const double tb = s->grid.tbase;
    for (int k = 0; k < 2; ++k) {
        const int i = s->record.node_col[static_cast<std::size_t>(k)];
        const int j = w.j1 + s->record.node_row[static_cast<std::size_t>(k)];
        // A quarter of the way through the group, and at its end the field
        // after the step as the exact model reads it.
        const double b = before(i, j), a = s->fields.temp(i, j);
        EXPECT_EQ(s->record.node_temp[static_cast<std::size_t>(k)],
                  static_cast<float>(tb * (b + (a - b) * 0.25)));
        EXPECT_EQ(s->record.node_temp[3 + static_cast<std::size_t>(k)],
                  static_cast<float>(tb * static_cast<double>(s->fields.temp(i, j))));
    }
    // Rock at the surface before the first sample keeps 25 degC, and the
    // sample before after it.
    EXPECT_EQ(s->record.node_temp[2], 25.0f);
    EXPECT_EQ(s->record.node_temp[5], 25.0f);
    EXPECT_EQ(s->record.node_exhum[2], 1.0f);
    EXPECT_TRUE(s->grouping.waiting.empty());
}
