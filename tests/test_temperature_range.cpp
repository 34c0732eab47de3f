// The physical range of the temperature field: its bounds worked out in
// physical units, and the run-time error of a field that leaves it.
#include "heatramp/thermal/temperature_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixture.h"

namespace {

using heatramp::ModelState;

// The example grid (tbase and base_grad of the 60/30 mW/m2 geotherm) with a
// history of two phases.
std::unique_ptr<ModelState> state(const testing_support::ScratchDir& dir, double shear_stress,
                                  const std::string& vhist)
{
    return testing_support::thermal_state(dir, testing_support::thermal_param2(shear_stress, 60.0, 30.0),
                                          vhist);
}

// The upper bound is 1.1 (tbase + heat) + 10 degC, the heat being worked out
// here in physical units: radiogenic heat at the datum A0 kappa / k over the
// run (A0 = (60 - 30) mW/m2 / 10 km, 42.08 degC/Myr), and the heat carried
// in at the base by rock rising at the faster block's rate through the basal
// gradient (rate x base_grad x the phase's time); no frictional heat without
// shear stress.
TEST(TemperatureRange, BoundsWorkedInPhysicalUnits)
{
    testing_support::ScratchDir dir;
    auto s = state(dir, 0.0, "0 -2.0 0.5 40 20\n8.0 0 -3.0 40 20\n20.0 0 0 40 20\n");
    const heatramp::TemperatureRange r = heatramp::temperature_range(*s);
    const double radiogenic = 0.030 / 1.0e4 * 1.0e-6 / 2.25 * 3.15576e13;  // degC per Myr
    EXPECT_NEAR(radiogenic, 42.08, 0.01);
    const double g = s->grid.base_grad;  // K/km
    const double heat = radiogenic * 20.0 + 2.0 * g * 8.0 + 3.0 * g * 12.0;
    EXPECT_DOUBLE_EQ(r.low, 24.0);
    EXPECT_NEAR(r.high, 1.1 * (s->grid.tbase + heat) + 10.0, 1e-3 * r.high);
}

// Frictional heat adds the slip rate's heating over each phase: the same
// bound with and without it differs by exactly that, 1.1 times the
// frictional heating rate of the fault zone (from the shear stress) times
// the time.
TEST(TemperatureRange, FrictionalHeatOfEachPhase)
{
    testing_support::ScratchDir dir;
    const std::string history = "0 -2.0 0.5 40 20\n20.0 0 0 40 20\n";
    const double without = heatramp::temperature_range(*state(dir, 0.0, history)).high;
    auto s = state(dir, 15.0, history);
    const double with = heatramp::temperature_range(*s).high;
    // The heating rate of a band node per unit of solver time, as the heat
    // step adds it (shear_rate dt a step), in degC per Myr.
    const double rate = 2.5 * s->p.shear_stress * s->grid.pe_unit * s->grid.tbase / s->grid.tscale;
    EXPECT_GT(rate, 0.0);
    EXPECT_NEAR(with - without, 1.1 * rate * 20.0, 1e-6 * with);
}

// A node outside the range (here 5000 degC, or below the surface
// temperature, or not a number) ends the run with a run-time error naming
// the table about to receive the field, the node and the model time.
TEST(TemperatureRangeDeathTest, AFieldOutsideIsARunTimeErrorNamingTheTable)
{
    testing_support::ScratchDir dir;
    auto s = state(dir, 0.0, "0 -2.0 0.5 40 20\n20.0 0 0 40 20\n");
    s->clock.time = 4.5f;
    heatramp::check_temperature_field(*s, "thist.dat");  // the initial geotherm is inside
    struct Case {
        double value;
        const char* says;
    };
    const Case cases[] = {
        {5000.0, "a temperature of 5000 degC at column 321, row 150"},
        {20.0, "a temperature of 20 degC at column 321, row 150"},
        {std::nan(""), "a temperature of nan degC at column 321, row 150"},
    };
    for (const Case& c : cases) {
        auto t = state(dir, 0.0, "0 -2.0 0.5 40 20\n20.0 0 0 40 20\n");
        t->clock.time = 4.5f;
        t->fields.temp(321, 150) = static_cast<float>(c.value / t->grid.tbase);
        EXPECT_EXIT(heatramp::check_temperature_field(*t, "isot3.dat"), testing::ExitedWithCode(2),
                    std::string("run-time error: isot3\\.dat: ") + c.says +
                        " at model time 4\\.5000 Myr is outside the physical range 24\\.0 to "
                        "[0-9.]+ degC: the temperature step has become unstable");
    }
    const float samples[3] = {30.0f, 900000.0f, 40.0f};
    EXPECT_EXIT(heatramp::check_temperatures(*s, samples, 3, "chist2.dat"),
                testing::ExitedWithCode(2), "chist2\\.dat: a temperature of 900000 degC of rock sample 2");
}

}  // namespace
