// Velocity field of a phase and its blend factor across the fault zone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"

using heatramp::ModelState;
using heatramp::slip_blend;
using testing_support::example_grid;

namespace {

void set_phase(ModelState& s, float fw, float hw, float fault_x)
{
    s.h.footwall_rate[1] = fw;
    s.h.hanging_rate[1] = hw;
    s.h.fault_x[1] = fault_x;
    s.h.flat_depth[1] = 20.0f;
}

}  // namespace

TEST(SlipBlend, BlendAcrossTheZoneAndBeyond)
{
    struct Case {
        float d, w, expected;
    };
    const Case cases[] = {
        {0.3f, 0.0f, 1.0f},  {-0.3f, 0.0f, -1.0f},  // no zone: the sign of d
        {0.0f, 0.0f, 1.0f},                         // on the plane, no zone: hanging wall
        {0.0f, 0.5f, 0.0f},                         // on the plane: the mean
        {0.25f, 0.5f, 0.5f}, {-0.125f, 0.5f, -0.25f},
        {0.5f, 0.5f, 1.0f},  {-0.5f, 0.5f, -1.0f},  // the zone edges: pure block rates
        {0.6f, 0.5f, 1.0f},  {-0.6f, 0.5f, -1.0f},  // beyond the zone
        {-0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(slip_blend(c.d, c.w), c.expected) << "d = " << c.d << ", w = " << c.w;
}

TEST(FaultVelocityField, FaultColumnFromFaultPosition)
{
    // The fault crosses the datum at x = fault_x; followed up 57 rows (5.7 km
    // horizontally at tan = 0.575 and dz = 40/230) it meets row 0.  The float
    // values fall a hair short of whole columns; the shared truncation rule
    // gives the whole column.
    struct Case {
        float fault_x;
        int ifault;
    };
    const Case cases[] = {{35.7f, 300}, {5.7f, 0}, {0.0f, -57}, {40.0f, 343}, {200.0f, 1943}};
    for (const Case& c : cases) {
        auto s = example_grid(1.0f);
        set_phase(*s, 2.0f, 0.0f, c.fault_x);
        heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
        EXPECT_EQ(s->phase.ifault, c.ifault) << "fault_x = " << c.fault_x;
    }
}

TEST(FaultVelocityField, NodesOnAndOffTheFaultPlane)
{
    const double sin_d = std::sin(std::atan(0.575));
    const double cos_d = std::cos(std::atan(0.575));
    const float fw = 2.0f, hw = -3.0f;
    struct Case {
        float halfwidth;
        int offset;   // i - j - ifault: columns from the plane along a row
        double rate;  // km/Myr expected at the node
    };
    const double dperp = 40.0 / 230.0 * sin_d;  // perpendicular distance per column offset
    const Case cases[] = {
        {1.0f, 0, 0.5 * (fw + hw)},  // on the plane: the mean
        {0.0f, 0, hw},               // no zone: the hanging wall
        {1.0f, 20, hw},              // beyond the zone, hanging wall
        {1.0f, -20, fw},             // beyond the zone, footwall
        {1.0f, 5, hw * (1 + 5 * dperp) / 2 + fw * (1 - 5 * dperp) / 2},  // inside: linear
        {1.0f, -5, hw * (1 - 5 * dperp) / 2 + fw * (1 + 5 * dperp) / 2},
        {0.0f, -1, fw},
    };
    for (const Case& c : cases) {
        auto s = example_grid(c.halfwidth);
        set_phase(*s, fw, hw, 35.7f);
        heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
        for (int j : {1, 57, 120, 229}) {
            const int i = s->phase.ifault + j + c.offset;
            const double pe = s->grid.pe_unit;
            EXPECT_NEAR(s->fields.vel(1, i, j), c.rate * sin_d * pe, 2e-6)
                << "offset " << c.offset << " row " << j;
            EXPECT_NEAR(s->fields.vel(2, i, j), c.rate * cos_d * pe, 2e-6)
                << "offset " << c.offset << " row " << j;
        }
    }
}

TEST(FaultVelocityField, FlowIsAlongTheFaultAndZeroOutsideTheSolvedNodes)
{
    auto s = example_grid(1.0f);
    set_phase(*s, 4.0f, 1.0f, 35.7f);
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    for (int j = 1; j <= s->grid.nj - 1; j += 17)
        for (int i = 1; i <= 999; i += 37) {
            // Down the dip: the ratio of the components is tan(dip_rad).
            EXPECT_NEAR(s->fields.vel(1, i, j), s->fields.vel(2, i, j) * 0.575, 1e-5);
            EXPECT_GT(s->fields.vel(2, i, j), 0.0f);
        }
    for (int j = 1; j <= s->grid.nj; ++j) {
        EXPECT_EQ(s->fields.vel(1, 1000, j), 0.0f);
        EXPECT_EQ(s->fields.vel(2, 1000, j), 0.0f);
    }
    for (int i = 1; i <= 1001; ++i) {
        EXPECT_EQ(s->fields.vel(1, i, s->grid.nj), 0.0f);
        EXPECT_EQ(s->fields.vel(2, i, s->grid.nj), 0.0f);
    }
}

TEST(FaultVelocityField, LargestRateSetsVelMax)
{
    struct Case {
        float fw, hw, km_per_myr;
    };
    const Case cases[] = {{2.0f, 0.0f, 2.0f}, {1.0f, -3.0f, 3.0f}, {-4.0f, 1.5f, 4.0f}};
    for (const Case& c : cases) {
        auto s = example_grid(1.0f);
        set_phase(*s, c.fw, c.hw, 35.7f);
        heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
        EXPECT_FLOAT_EQ(s->phase.vel_max, c.km_per_myr * s->grid.pe_unit);
    }
}

TEST(FaultVelocityField, BothRatesZeroGiveNoMotion)
{
    auto s = example_grid(1.0f);
    set_phase(*s, 0.0f, 0.0f, 35.7f);
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    EXPECT_EQ(s->phase.vel_max, 0.0f);
    for (int k = 1; k <= 2; ++k)
        for (int j = 1; j <= s->grid.nj; ++j)
            for (int i = 1; i <= 1001; ++i) ASSERT_EQ(s->fields.vel(k, i, j), 0.0f);
}

TEST(FaultVelocityField, FaultBeyondTheGridLeavesEveryNodeInOneBlock)
{
    // Fault far right of the grid: every interior node is footwall.
    auto s = example_grid(1.0f);
    set_phase(*s, 2.0f, -1.0f, 200.0f);
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    const float expected = static_cast<float>(2.0 * std::cos(std::atan(0.575)) * s->grid.pe_unit);
    for (int j = 1; j <= s->grid.nj - 1; j += 11)
        for (int i = 1; i <= 999; i += 13) EXPECT_NEAR(s->fields.vel(2, i, j), expected, 2e-6);
}
