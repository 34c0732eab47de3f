// Markers of the tracked footwall window and their arrival at the surface;
// the followed nodes' markers of a fit against the whole window's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/markers.h"

using heatramp::ModelState;
using testing_support::example_grid;

namespace {

void pos_step(ModelState& s, float time)
{
    s.clock.time = time;
    heatramp::advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
}

}  // namespace

TEST(Markers, MarkerFlaggedInTheStepItRisesAboveTheSurface)
{
    // Footwall moving up the dip.  dt is chosen so that each step lifts a
    // marker by 0.3 rows; a marker on a flat datum surface is above it once it
    // has risen more than half a row, 0.5*(model_depth+10)/nj km.
    auto s = example_grid();
    s->h.footwall_rate[1] = -5.0f;
    s->h.fault_x[1] = 35.7f;  // ifault = 300
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    const double rows_per_unit_dt = -s->fields.vel(2, 100, 57) * 30.0 * 0.575 / 0.1;
    s->clock.dt = static_cast<float>(0.3 / rows_per_unit_dt);

    struct Case {
        int row;
        int flagged_step;  // the step whose time is recorded
    };
    const Case cases[] = {{57, 2}, {58, 6}, {59, 9}};
    for (int step = 1; step <= 12; ++step) {
        pos_step(*s, 0.25f * step);
        for (const Case& c : cases) {
            const float st = s->fields.surf_time(100, c.row);
            if (step < c.flagged_step) {
                EXPECT_EQ(st, 11.0f) << "row " << c.row << " step " << step;
                EXPECT_GT(s->fields.marker(2, 100, c.row), 56.45f);
            } else {
                EXPECT_EQ(st, 0.25f * c.flagged_step) << "row " << c.row << " step " << step;
                EXPECT_EQ(s->fields.marker(2, 100, c.row), -10.0f);
            }
        }
    }
}

TEST(Markers, SurfacedMarkerIsFrozen)
{
    auto s = example_grid();
    s->fields.vel(2, 10, 57) = -1.0f;  // lifts the marker of (10, 57) by 1.725 rows per step
    s->fields.vel(1, 10, 57) = -1.0f;
    s->clock.dt = 0.01f;
    pos_step(*s, 0.5f);
    ASSERT_EQ(s->fields.marker(2, 10, 57), -10.0f);
    const float col = s->fields.marker(1, 10, 57);
    EXPECT_FLOAT_EQ(col, 10.0f - 3.0f);
    for (float t : {0.6f, 0.7f, 0.8f}) pos_step(*s, t);
    EXPECT_EQ(s->fields.marker(1, 10, 57), col);
    EXPECT_EQ(s->fields.marker(2, 10, 57), -10.0f);
    EXPECT_EQ(s->fields.surf_time(10, 57), 0.5f);
}

TEST(Markers, OnlyTheFootwallWindowIsTracked)
{
    // The window of row 57 + r ends at column imax0 + r, the footwall edge of
    // the fault zone: the fault meets row 57 at column 300 + 57, and the zone
    // reaches 1 km / cos(dip_rad) = 11.5 columns toward the footwall: 345.
    auto s = example_grid();
    s->phase.ifault = 300;
    s->clock.dt = 0.001f;
    for (int j = 1; j <= s->grid.nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) s->fields.vel(2, i, j) = 0.1f;  // sink slowly
    pos_step(*s, 0.1f);
    struct Case {
        int i, j;
        bool moved;
    };
    const Case cases[] = {
        {345, 57, true},   {346, 57, false},  {1, 57, true},  // datum row
        {355, 67, true},   {356, 67, false},                  // ten rows down
        {460, 172, true},  {461, 172, false},                 // last window row
        {100, 173, false}, {100, 200, false},                 // below the window
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->fields.marker(2, c.i, c.j) != static_cast<float>(c.j), c.moved)
            << "(" << c.i << ", " << c.j << ")";
    EXPECT_EQ(s->fields.marker(2, 100, 56), -15.0f);  // air node keeps its flag
}

TEST(Markers, MarkerColumnClampedAtZeroIsTestedAgainstColumnOne)
{
    auto s = example_grid();
    s->fields.vel(1, 1, 57) = -1.0f;  // 3 columns left per step: the marker leaves the grid
    s->clock.dt = 0.01f;
    s->surface.topo[0] = s->grid.zsurf;         // the marker (row 57) is not above this surface
    s->surface.topo[1] = s->grid.zsurf + 1.0f;  // ... but is above this one
    pos_step(*s, 0.3f);
    EXPECT_EQ(s->fields.marker(1, 1, 57), 0.0f);
    EXPECT_EQ(s->fields.marker(2, 1, 57), -10.0f);
    EXPECT_EQ(s->fields.surf_time(1, 57), 0.3f);
    // Its neighbours did not move and stay below the flat surface.
    EXPECT_EQ(s->fields.surf_time(2, 57), 11.0f);
}

TEST(Markers, MarkerCarriedBeyondColumn1000UsesTheLastColumn)
{
    // With the fault far right the window covers the whole datum row; a marker
    // pushed past column 1000 is tested against topo(1000).
    auto s = example_grid();
    s->phase.ifault = 1500;
    s->fields.vel(1, 995, 57) = 1.0f;  // +3 columns per step
    s->clock.dt = 0.01f;
    s->surface.topo[1000] = s->grid.zsurf + 1.0f;  // only column 1000's surface lies below row 57
    pos_step(*s, 0.1f);                            // column 998: below its flat surface
    EXPECT_EQ(s->fields.surf_time(995, 57), 11.0f);
    pos_step(*s, 0.2f);  // column 1001
    EXPECT_FLOAT_EQ(s->fields.marker(1, 995, 57), 1001.0f);
    EXPECT_EQ(s->fields.marker(2, 995, 57), -10.0f);
    EXPECT_EQ(s->fields.surf_time(995, 57), 0.2f);
}

TEST(Markers, MarkersNextToTheSurfaceAreFlaggedAsTheSurfaceTestDecides)
{
    // A flat surface and still markers on the datum row within 40 floats of
    // the row where depth * r / nj < topo - half_row stops holding, each value
    // in four neighbouring columns: each is flagged exactly when that holds.
    auto s = example_grid();
    s->phase.ifault = 1500;  // the whole datum row is tracked
    s->clock.dt = 0.01f;     // velocities 0
    const float top = s->grid.zsurf;
    s->surface.topo.fill(top);
    const double depth = 30.0 + 10.0, half_row = 0.5 * depth / 230;
    const int nj = 230;
    float r = static_cast<float>((top - half_row) * nj / depth);
    for (int k = 0; k < 40; ++k) r = std::nextafter(r, 0.0f);
    std::vector<float> rows;
    for (int k = 0; k <= 80; ++k, r = std::nextafter(r, INFINITY)) rows.push_back(r);
    for (std::size_t k = 0; k < rows.size(); ++k)
        for (int l = 1; l <= 4; ++l) s->fields.marker(2, static_cast<int>(4 * k) + l, 57) = rows[k];
    pos_step(*s, 0.5f);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const bool above = depth * rows[k] / nj < top - half_row;
        for (int l = 1; l <= 4; ++l)
            EXPECT_EQ(s->fields.surf_time(static_cast<int>(4 * k) + l, 57) == 0.5f, above)
                << std::hexfloat << rows[k];
    }
    EXPECT_EQ(s->fields.surf_time(1, 57), 0.5f);     // the lowest rows rise
    EXPECT_EQ(s->fields.surf_time(324, 57), 11.0f);  // the highest do not
}

TEST(Markers, FollowedMarkersMoveAsTheWholeWindowMoves)
{
    // Rising footwall under a sloping surface, 120 steps: the markers of a
    // list of nodes (some twice, some outside the tracked window) against
    // the same markers moved with all the others, bit for bit, while many
    // reach the surface.
    auto a = example_grid(), b = example_grid();
    for (auto* s : {a.get(), b.get()}) {
        s->h.footwall_rate[1] = -5.0f;
        s->h.fault_x[1] = 70.0f;
        heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
        s->clock.dt = 0.002f;
        for (int i = 0; i <= heatramp::ni; ++i)
            s->surface.topo[static_cast<std::size_t>(i)] = s->grid.zsurf - 0.002f * i;
    }
    const heatramp::WindowRows w = heatramp::window_rows(*b);
    for (int r = 0; r <= w.j2 - w.j1; r += 3)
        for (int i = 1; i <= 1000; i += 7) {
            b->record.node_col.push_back(i);
            b->record.node_row.push_back(r);
        }
    b->record.node_col.push_back(8);  // (8, row 0) again
    b->record.node_row.push_back(0);
    int surfaced = 0;
    for (int step = 1; step <= 120; ++step) {
        const float time = 0.01f * step;
        pos_step(*a, time);
        b->clock.time = time;
        heatramp::advance_followed_markers(
            *b, b->surface.topo, heatramp::marker_step(*b, b->surface.topo, b->grid.dx, b->clock.dt,
                                                       b->p.run_time));
        surfaced = 0;
        for (std::size_t n = 0; n < b->record.node_col.size(); ++n) {
            const int i = b->record.node_col[n], j = w.j1 + b->record.node_row[n];
            ASSERT_EQ(std::memcmp(&a->fields.marker(1, i, j), &b->fields.marker(1, i, j), 4), 0)
                << i << ", " << j << " step " << step;
            ASSERT_EQ(std::memcmp(&a->fields.marker(2, i, j), &b->fields.marker(2, i, j), 4), 0)
                << i << ", " << j << " step " << step;
            ASSERT_EQ(a->fields.surf_time(i, j), b->fields.surf_time(i, j));
            surfaced += a->fields.marker(2, i, j) == -10.0f;
        }
    }
    EXPECT_GT(surfaced, 100);
}
