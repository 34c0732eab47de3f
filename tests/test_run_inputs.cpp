// The start-up reads of "param2.in", "vhist2.in" and "Denflex.in": values,
// labels and blank lines, the history's throw and sentinel, and every refusal.
#include "heatramp/input/run_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/grid/model_setup.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using heatramp::ModelState;
using namespace testing_support;

const double cos30 = std::cos(30.0 * 3.14159265358979 / 180.0);

// Writes the inputs, enters `dir` and runs the three reads (no set-up).
std::unique_ptr<ModelState> read_inputs(ScratchDir& dir, const ExampleInputs& in)
{
    write_inputs(dir.path(), in);
    // The three reads take only the state and no path, so they find their files through the
    // working directory. The inputs must be written and the directory entered before the first
    // read.
    dir.enter();
    auto s = std::make_unique<ModelState>();
    // The parameters are read first because the history read depends on run_time: it decides where
    // the throw sum ends and which row counts as late.
    heatramp::read_run_parameters(*s);
    heatramp::read_velocity_history(*s);
    heatramp::read_surface_factors(*s);
    return s;
}

// Replaces only the parameter text. The history and the surface factors keep whatever a fresh
// ExampleInputs holds, so a failure points at the edited values.
ExampleInputs with_param2(const Param2Values& v)
{
    ExampleInputs in;
    in.param2 = param2_text(v);
    return in;
}

// ------------------------------------------------------------ "param2.in"

TEST(RunParameters, LabelsBareValuesAndBlankLinesReadAlike)
{
    const std::string bare =
        "100.\n30.\n60.\n0.\n10.\n1.0\n0.\n0.\n4.4\n60.\n30.\n10.\n2\n"
        "30.0 5.0\n60.0 10.0\n1.0\n10.0\n";
    // Sample 1 is split over two lines and sample 2 has a comma between its numbers. Both must
    // still give one x and one depth, so a read that lacks a value goes on to the next line that
    // has text.
    const std::string blank_lines =
        "\n  100.\n\n30.  model depth\n\t60.\n\n\n0.\n10.\n1.0\n0.\n"
        "0.\n4.4\n60.\n30.\n\n10.\n2\n30.0\n5.0\n\n60.0, 10.0\n1.0\n\n"
        "10.0\n";
    // One read takes one value: a second number on the line is ignored.
    const std::string extra_numbers =
        "100. 999.\n30. 999.\n60. 999.\n0.\n10. 999.\n1.0 999.\n0.\n"
        "0.\n4.4\n60. 999.\n30. 999.\n10. 999.\n2 999\n"
        "30.0 5.0 999.\n60.0 10.0 999.\n1.0 999.\n10.0 999.\n";
    // Each text must give the same stored values, so the one block of expectations in the loop
    // serves for all of them. A new case has to describe the same run.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"labels", param2_text(Param2Values{})},
        {"bare values", bare},
        {"blank lines, tabs, a value split over two lines", blank_lines},
        {"extra numbers after each value", extra_numbers},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        ExampleInputs in;
        in.param2 = text;
        auto s = read_inputs(dir, in);
        const heatramp::RunParams& p = s->p;
        EXPECT_EQ(p.model_length, 100.0f);
        EXPECT_EQ(p.model_depth, 30.0f);
        EXPECT_EQ(p.fault_dip, 60.0f);
        EXPECT_EQ(p.shear_stress, 10.0f);  // scaled only by the set-up
        EXPECT_EQ(p.fault_halfwidth, 1.0f);
        EXPECT_EQ(p.surface_heat_flow, 60.0f);
        EXPECT_EQ(p.mantle_heat_flow, 30.0f);
        EXPECT_EQ(p.heat_prod_depth, 10.0f);
        ASSERT_EQ(p.nsamp, 2);
        EXPECT_EQ(p.sample_x[1], 30.0f);
        // The file gives depth below the datum, and the grid top lies 10 km above it, so 5.0 is
        // stored as 5 + 10 = 15 and the second sample's 10.0 as 20. Samples are numbered from 1.
        EXPECT_EQ(p.sample_z[1], 15.0f);  // from the grid top
        EXPECT_EQ(p.sample_x[2], 60.0f);
        EXPECT_EQ(p.sample_z[2], 20.0f);
        EXPECT_EQ(p.run_time, 1.0f);
        EXPECT_EQ(p.start_age, 10.0f);
        // The provisional fault angle from the vertical, right after the dip check.
        EXPECT_FLOAT_EQ(s->grid.dip_rad, 30.0f * 3.1415927f / 180.0f);
    }
}

TEST(RunParameters, SampleCountAndSampleDepths)
{
    struct Case {
        const char* nsamp;
        std::vector<std::string> lines;
        // The count the state holds after the read, which may differ from the text: "-3" is stored
        // as 0. It also selects the position checks in the loop.
        int stored;
    };
    std::vector<std::string> nine;
    // Sample k lies at x = 10k and depth k, so each one is distinct and a shifted index shows. For
    // k = 3 the line is "30.0 3.0" and the stored pair is 30 and 13.
    for (int k = 1; k <= 9; ++k)
        nine.push_back(std::to_string(10 * k) + ".0 " + std::to_string(k) + ".0");
    const std::vector<Case> cases = {
        {"9", nine, 9},
        {"1", {"12.5 3.0"}, 1},
        {"0", {}, 0},
        {"-3", {}, 0},  // no sample lines; none followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nsamp);
        ScratchDir dir;
        Param2Values v;
        v.nsamp = c.nsamp;
        v.samples = c.lines;
        // Differs from the default run_time of 1.0 on purpose. If the read took one sample line
        // too many or too few, the next value would come from the wrong line and run_time would
        // not be 2.5.
        v.run_time = "2.5";
        auto s = read_inputs(dir, with_param2(v));
        EXPECT_EQ(s->p.nsamp, c.stored);
        EXPECT_EQ(s->p.run_time, 2.5f);  // the line after the samples
        EXPECT_EQ(s->p.start_age, 10.0f);
        if (c.stored == 9) {
            for (int k = 1; k <= 9; ++k) {
                // Exact comparison holds here because these small whole numbers, and the sum with
                // 10, have exact float values.
                EXPECT_EQ(s->p.sample_x[k], 10.0f * k);
                EXPECT_EQ(s->p.sample_z[k], k + 10.0f);
            }
        }
        if (c.stored == 1) {
            EXPECT_EQ(s->p.sample_x[1], 12.5f);
            EXPECT_EQ(s->p.sample_z[1], 13.0f);
        }
    }
}

// The accepting side of the dip limit. dip_2499() uses the same 200 km section with 24.99 degrees
// and is refused, so the two together fix the limit at 25.
TEST(RunParameters, DipOf25Accepted)
{
    ScratchDir dir;
    Param2Values v;
    v.model_length = "200.";  // nj = 428 at 25 degrees
    v.fault_dip = "25.0";
    auto s = read_inputs(dir, with_param2(v));
    EXPECT_EQ(s->p.fault_dip, 25.0f);
    // The stored angle is measured from the vertical: 90 - 25 = 65 degrees, in radians.
    EXPECT_FLOAT_EQ(s->grid.dip_rad, 65.0f * 3.1415927f / 180.0f);
}

// ------------------------------------------------------------ "vhist2.in"

TEST(VelocityHistory, ThrowHistoryEndAndSentinel)
{
    // The throw is the footwall rate times the length of each phase. Up to 5 Myr that is 1 x 2 + 2
    // x 3 = 8, and with run_time 4 it is 1 x 2 + 2 x 2 = 6. The rate 3 of the closing row adds
    // nothing, even when run_time is 6.
    const std::string three = "0 1 0 40 20\n2 2 0 40 20\n5 3 0 40 20\n";
    std::string rows99;
    // Starts run from 0 to 0.98 in steps of 0.01 at rate 1, so the throw is 0.98 and the rows stay
    // inside the 1 Myr run. 99 is the largest number of rows accepted; one more is refused in the
    // death tests.
    for (int k = 0; k < 99; ++k) rows99 += std::to_string(k * 0.01) + " 1.0 0 40 20\n";
    struct Case {
        const char* name;
        const char* run_time;
        std::string vhist;
        double raw_throw;  // before the vertical projection
        // One more than the number of rows kept, since rows are numbered from 1 and the sentinel
        // takes the next place. Three rows give 4; a row cut short is not counted, so two full
        // rows and a partial one give 3.
        int history_end;
        std::vector<float> starts;  // phase_start(1 .. history_end - 1)
    };
    const std::vector<Case> cases = {
        {"file ends at run_time", "5", three, 8.0, 4, {0, 2, 5}},
        {"late row at 5, run_time 4", "4", three, 6.0, 4, {0, 2, 5}},
        {"file ends before run_time 6", "6", three, 8.0, 4, {0, 2, 5}},
        // A footwall moving up the dip adds to the throw: -3.2 + 0 - 3.2.
        {"up-dip motion, late row",
         "2.0",
         "0 -4 0 40 20\n0.8 0 0 40 20\n1.2 -4 0 40 20\n2.5 -4 0 40 20\n",
         -6.4,
         5,
         {0, 0.8f, 1.2f, 2.5f}},
        {"rest of the file after a late row is not read",
         "4",
         three + "not a row\n",
         6.0,
         4,
         {0, 2, 5}},
        {"labels after rows, blank lines, a row over two lines",
         "5",
         "\n0 1 0 40 20 first phase\n\n2 2 0\n 40 20\n\n5 3 0 40 20 closing row\n\n",
         8.0,
         4,
         {0, 2, 5}},
        {"a row cut short by the end of the file",
         "5",
         "0 1 0 40 20\n2 2 0 40 20\n5 7 8\n",
         2.0,
         3,
         {0, 2}},
        {"one row", "1.0", "0 2.0 0 40 20\n", 0.0, 2, {0}},
        {"99 rows", "1.0", rows99, 0.98, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Param2Values v;
        v.run_time = c.run_time;
        write_inputs(dir.path(), {param2_text(v), c.vhist, ""});
        dir.enter();
        // The steps of read_inputs are spelled out here because the throw has to be looked at
        // between them: after the history read, after the surface factors, and again after the
        // set-up.
        auto s = std::make_unique<ModelState>();
        heatramp::read_run_parameters(*s);
        heatramp::read_velocity_history(*s);
        EXPECT_NEAR(s->h.throw_, c.raw_throw, 1e-5);
        EXPECT_EQ(s->h.history_end, c.history_end);

        // Projected on the vertical, and the run-end row set, once "Denflex.in"
        // has been read: first thing of the set-up.
        heatramp::read_surface_factors(*s);
        // Reading the surface factors must leave the throw unprojected. A projection done both
        // there and in the set-up would multiply by cos 30 twice.
        EXPECT_NEAR(s->h.throw_, c.raw_throw, 1e-5);
        // The set-up's standard output is captured and dropped, to keep it out of the test report.
        testing::internal::CaptureStdout();
        heatramp::set_up_model(*s);
        testing::internal::GetCapturedStdout();
        const float run_time = s->p.run_time;
        // The set-up drops the sign as well as projecting. The up-dip case goes in as -6.4 and
        // must come out as 6.4 x 0.8660 = 5.54.
        EXPECT_NEAR(s->h.throw_, std::fabs(c.raw_throw) * cos30, 1e-5);
        const int e = s->h.history_end;
        // The list counts from 0 and the rows from 1, hence k + 1. The 99-row case leaves its list
        // empty, so this loop checks nothing for it and only its throw, its end and its sentinel
        // are tested.
        for (std::size_t k = 0; k < c.starts.size(); ++k)
            EXPECT_FLOAT_EQ(s->h.phase_start[k + 1], c.starts[k]) << "row " << k + 1;
        // The sentinel holds run_time even when a late row was kept before it. With run_time 4 the
        // starts are 0, 2, 5 and then 4, so code that walks the rows cannot assume that the last
        // start is the largest.
        EXPECT_EQ(s->h.phase_start[e], run_time);
        // The sentinel's other columns never come from a line of the file.
        EXPECT_EQ(s->h.footwall_rate[e], 0.0f);
        // The case with a row cut short is the one that matters here: its last line, "5 7 8",
        // falls on the sentinel's row, and the 7 and 8 read before the file ended must not stay
        // behind as rates.
        EXPECT_EQ(s->h.hanging_rate[e], 0.0f);
        EXPECT_EQ(s->h.fault_x[e], 0.0f);
        EXPECT_EQ(s->h.flat_depth[e], 0.0f);
    }
}

// The values within each row differ from one another, so two swapped columns cannot pass. They are
// also exact in binary, which allows EXPECT_EQ instead of a tolerance.
TEST(VelocityHistory, RowsStoredInColumnOrder)
{
    ScratchDir dir;
    auto s = read_inputs(dir, {"", "0 2.5 -1.5 40.0 20.0\n1.0 0.5 0.25 35.5 18.0\n", ""});
    const heatramp::VelocityHistory& h = s->h;
    EXPECT_EQ(h.phase_start[1], 0.0f);
    EXPECT_EQ(h.footwall_rate[1], 2.5f);
    EXPECT_EQ(h.hanging_rate[1], -1.5f);
    EXPECT_EQ(h.fault_x[1], 40.0f);
    EXPECT_EQ(h.flat_depth[1], 20.0f);
    EXPECT_EQ(h.phase_start[2], 1.0f);
    EXPECT_EQ(h.footwall_rate[2], 0.5f);
    EXPECT_EQ(h.hanging_rate[2], 0.25f);
    EXPECT_EQ(h.fault_x[2], 35.5f);
    EXPECT_EQ(h.flat_depth[2], 18.0f);
    EXPECT_EQ(h.history_end, 3);
}

// ------------------------------------------------------------ "Denflex.in"

TEST(SurfaceFactors, FileFillsColumnsFromZero)
{
    struct Case {
        const char* name;
        std::string text;
        // The column comes from the order of the lines, not from the first number on them: "0.1
        // 0.8" is the second line and fills column 1. Columns that get no complete line stay at 0,
        // as column 2 does when its line is only "0.2".
        std::vector<std::pair<int, float>> expect;  // (column, factor)
    };
    const std::vector<Case> cases = {
        {"1001 lines",
         default_example_inputs().denflex,
         {{0, 0.5f}, {1, 0.50157f}, {500, 1.0f}, {999, 0.50157f}, {1000, 0.5f}}},
        {"three lines",
         "0 0.7\n0.1 0.8\n0.2 0.9\n",
         {{0, 0.7f}, {1, 0.8f}, {2, 0.9f}, {3, 0.0f}, {1000, 0.0f}}},
        {"last line cut short", "0 0.7\n0.1 0.8\n0.2\n", {{0, 0.7f}, {1, 0.8f}, {2, 0.0f}}},
        {"labels and blank lines",
         "\n0 0.7 left edge\n\n\n0.1 0.8\n\n",
         {{0, 0.7f}, {1, 0.8f}, {2, 0.0f}}},
        {"empty file", "\n", {{0, 0.0f}, {1000, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto s = read_inputs(dir, {"", "", c.text});
        for (const auto& [col, f] : c.expect)
            EXPECT_FLOAT_EQ(s->surface.surface_factor[col], f) << col;
    }
}

// Every limit of the physical ranges is itself accepted, also where its
// decimal has no exact 4-byte real (0.01 reads as 0.0099999998).
TEST(RunParameters, ValuesAtTheLimitsOfTheirRangesAreAccepted)
{
    ScratchDir dir;
    // Both passes use the same directory, so the second set of inputs replaces the first before it
    // is read.
    for (const bool low : {true, false}) {
        SCOPED_TRACE(low ? "lower limits" : "upper limits");
        Param2Values v;
        v.shear_stress = low ? "0." : "200.";
        v.fault_halfwidth = low ? "0.01" : "10.";
        v.surface_heat_flow = low ? "0." : "250.";
        v.mantle_heat_flow = low ? "0." : "250.";
        v.heat_prod_depth = low ? "0.1" : "100.";
        v.start_age = low ? "-4600." : "4600.";
        ExampleInputs in = with_param2(v);
        // A rate of 100 km/Myr for 1 Myr means 100 km of slip. Only the reads run in this test, so
        // the case says nothing about whether the set-up would accept such a throw.
        in.vhist2 = low ? "0 -100 -100 40 20\n1.0 0 0 40 20\n" : "0 100 100 40 20\n1.0 0 0 40 20\n";
        in.denflex = low ? "0 -1\n" : "0 1\n";
        auto s = read_inputs(dir, in);
        EXPECT_FLOAT_EQ(s->p.fault_halfwidth, low ? 0.01f : 10.0f);
        EXPECT_FLOAT_EQ(s->h.footwall_rate[1], low ? -100.0f : 100.0f);
        EXPECT_FLOAT_EQ(s->surface.surface_factor[0], low ? -1.0f : 1.0f);
    }
}

// ------------------------------------------------------------ refusals

struct Refusal {
    const char* name;
    // Changes the default inputs before they are written. It is null in the cases that only remove
    // a file, so the loop tests it before the call.
    std::function<void(ExampleInputs&)> edit;
    std::vector<std::string> missing;  // input files removed
    // 1 for values, rows or formats that the checks turn down, 2 for run-time errors: a file that
    // is absent, param2.in ending too early, or an nsamp that is not a whole number.
    int status;
    // The pattern is searched for within the output, so ^ and $ carry the strictness. Patterns
    // with both fix the whole text, while those without $ fix only its beginning. The case with
    // run_time 25 starts with (^|\n) so that its message may follow other output.
    const char* message;  // regular expression on standard error
};

Param2Values dip_2499()
{
    Param2Values v;
    v.model_length = "200.";
    v.fault_dip = "24.99";
    return v;
}

std::string many_lines(int n, const char* line)
{
    std::string t;
    for (int k = 0; k < n; ++k) t += line;
    return t;
}

// Starts are 0.005 Myr apart, so 100 rows end at 0.495, well within a 1 Myr run. A wider step
// could bring a row past run_time, where reading stops, and the limit on the number of rows would
// never be reached.
std::string rows(int n)
{
    std::string t;
    for (int k = 0; k < n; ++k) t += std::to_string(k * 0.005) + " 1 0 40 20\n";
    return t;
}

TEST(StartUpDeathTest, RefusalsStopBeforeAnyTableReceivesALine)
{
    // Turns an edit of the parameter values into an edit of the whole input set. The values start
    // from their defaults for each case, and f is captured by copy because the returned function
    // outlives this call.
    auto param2 = [](std::function<void(Param2Values&)> f) {
        return [f](ExampleInputs& in) {
            Param2Values v;
            f(v);
            in.param2 = param2_text(v);
        };
    };
    const std::vector<Refusal> cases = {
        // The checks of the file format, in their order.
        {"nsamp 10: no sample line is read",
         param2([](Param2Values& v) {
             // The only sample line is not a number. Getting the message about too many samples,
             // not one about an unreadable value, shows that the count is checked before any
             // sample is read.
             v.nsamp = "10";
             v.samples = {"not a sample"};
         }),
         {},
         1,
         "^too many samples, max = 9, try again\n$"},
        {"nsamp 10 and dip 24.99",
         param2([](Param2Values& v) {
             // This assignment replaces the whole structure, so nsamp has to be set after it. Both
             // values are out of range, and the message shows that the sample count is checked
             // before the dip.
             v = dip_2499();
             v.nsamp = "10";
         }),
         {},
         1,
         "^too many samples, max = 9, try again\n$"},
        {"dip 24.99",
         param2([](Param2Values& v) { v = dip_2499(); }),
         {},
         1,
         "^fault angle too small, nj exceed dimensions\n$"},
        {"unreadable model_depth",
         param2([](Param2Values& v) { v.model_depth = "thirty"; }),
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nparam2\\.in: line 2: \"thirty\" is not a "
         "number\n$"},
        {"unreadable sample",
         param2([](Param2Values& v) { v.samples[1] = "60.0 ten"; }),
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nparam2\\.in: line 15: \"ten\" is not a number\n$"},
        {"second decimal point in start_age",
         param2([](Param2Values& v) { v.start_age = "1.0.0"; }),
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nparam2\\.in: line 17: \"1\\.0\\.0\" is not a "
         "number\n$"},
        {"run_time beyond a real",
         param2([](Param2Values& v) { v.run_time = "1e39"; }),
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nparam2\\.in: line 16: \"1e39\" lies beyond the "
         "range of a real \\(3\\.4e38\\)\n$"},
        {"unreadable history value",
         [](ExampleInputs& in) { in.vhist2 = "0 2 0 40 abc\n"; },
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nvhist2\\.in: line 1: \"abc\" is not a number\n$"},
        {"unreadable surface factor",
         [](ExampleInputs& in) { in.denflex = "0 0.5\n0.1 x\n"; },
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nDenflex\\.in: line 2: \"x\" is not a number\n$"},
        // Run-time error reports naming the file.
        {"no param2.in", nullptr, {"param2.in"}, 2, "param2\\.in"},
        {"no vhist2.in", nullptr, {"vhist2.in"}, 2, "vhist2\\.in"},
        {"no Denflex.in", nullptr, {"Denflex.in"}, 2, "Denflex\\.in"},
        {"malformed nsamp", param2([](Param2Values& v) { v.nsamp = "two"; }), {}, 2, "param2\\.in"},
        {"nsamp not a whole number",
         param2([](Param2Values& v) { v.nsamp = "2.5"; }),
         {},
         2,
         "param2\\.in"},
        {"param2.in ends after fault_halfwidth",
         [](ExampleInputs& in) { in.param2 = "100.\n30.\n60.\n0.\n10.\n1.0\n"; },
         {},
         2,
         "param2\\.in"},
        {"param2.in ends before nsamp",
         [](ExampleInputs& in) {
             // The text stops after heat_prod_depth with one blank line. The blank line is skipped
             // and not taken as an nsamp of 0, so the read runs into the end of the file.
             in.param2 = "100.\n30.\n60.\n0.\n10.\n1.0\n0.\n0.\n4.4\n60.\n30.\n10.\n\n";
         },
         {},
         2,
         "param2\\.in"},
        {"param2.in ends before start_age",
         [](ExampleInputs& in) {
             const std::string full = param2_text(Param2Values{});
             // Cuts the text just before its last value. The search string must match the label
             // that param2_text writes: if it is not found, find returns npos, substr keeps the
             // whole text and the file is no longer short.
             in.param2 = full.substr(0, full.find("10.0      start age"));
         },
         {},
         2,
         "param2\\.in"},
        // Values the model cannot represent.
        {"model_length 0",
         param2([](Param2Values& v) { v.model_length = "0."; }),
         {},
         1,
         "^param2\\.in: model_length must be > 0\n$"},
        {"model_length negative",
         param2([](Param2Values& v) { v.model_length = "-100."; }),
         {},
         1,
         "^param2\\.in: model_length must be > 0\n$"},
        {"model_depth 0",
         param2([](Param2Values& v) { v.model_depth = "0"; }),
         {},
         1,
         "^param2\\.in: model_depth must be > 0\n$"},
        {"fault_halfwidth 0",
         param2([](Param2Values& v) { v.fault_halfwidth = "0.0"; }),
         {},
         1,
         "^param2\\.in: fault_halfwidth must not be 0\n$"},
        {"heat_prod_depth 0",
         param2([](Param2Values& v) { v.heat_prod_depth = "0."; }),
         {},
         1,
         "^param2\\.in: heat_prod_depth must not be 0\n$"},
        {"dip 90",
         param2([](Param2Values& v) { v.fault_dip = "90."; }),
         {},
         1,
         "^param2\\.in: fault_dip must be < 90 degrees\n$"},
        {"run_time negative",
         param2([](Param2Values& v) { v.run_time = "-1.0"; }),
         {},
         1,
         "^param2\\.in: run_time must be >= 0\n$"},
        {"sample right of the model",
         param2([](Param2Values& v) { v.samples[0] = "100.5 5.0"; }),
         {},
         1,
         "^param2\\.in: sample 1 at x = 100\\.5 km lies outside the grid columns 0\\.\\.1000"},
        {"sample left of the model",
         param2([](Param2Values& v) { v.samples[1] = "-0.5 5.0"; }),
         {},
         1,
         "^param2\\.in: sample 2 at x = -0\\.5 km lies outside the grid columns"},
        {"sample on the base row",
         param2([](Param2Values& v) { v.samples[1] = "60.0 30.0"; }),
         {},
         1,
         "^param2\\.in: sample 2 at depth 30 km lies outside the grid rows 0\\.\\.229"},
        {"sample above the grid top",
         param2([](Param2Values& v) { v.samples[0] = "30.0 -10.5"; }),
         {},
         1,
         "^param2\\.in: sample 1 at depth -10\\.5 km lies outside the grid rows 0\\.\\.229"},
        {"history starts after 0",
         [](ExampleInputs& in) { in.vhist2 = "0.5 2 0 40 20\n1 0 0 40 20\n"; },
         {},
         1,
         "^vhist2\\.in: the first phase must start at time 0, not at 0\\.5\n$"},
        {"empty history",
         [](ExampleInputs& in) { in.vhist2 = "\n"; },
         {},
         1,
         "^vhist2\\.in: no history rows"},
        {"history cut short in its first row",
         [](ExampleInputs& in) { in.vhist2 = "0 2 0\n"; },
         {},
         1,
         "^vhist2\\.in: no history rows"},
        {"100 history rows",
         [](ExampleInputs& in) { in.vhist2 = rows(100); },
         {},
         1,
         "^vhist2\\.in: more than 99 history rows"},
        {"1002 surface factors",
         [](ExampleInputs& in) { in.denflex = many_lines(1002, "0 0.5\n"); },
         {},
         1,
         "^Denflex\\.in: more than 1001 lines"},
        // Inputs read as they are.
        {"a NUL byte joining two history rows",
         [](ExampleInputs& in) {
             using namespace std::string_literals;  // keeps the NUL inside the text
             in.vhist2 = "0 2.0 0.0 40.0 20.0\n1.0 0\0 0 40 20\n"s;
         },
         {},
         1,
         "^vhist2\\.in: line 2: a NUL byte in column 6; an input file must be plain text\n$"},
        {"CR-only line ends",
         [](ExampleInputs& in) {
             in.param2 = param2_text(Param2Values{});
             for (char& ch : in.param2)
                 if (ch == '\n') ch = '\r';
         },
         {},
         1,
         "^param2\\.in: line 1: a carriage return inside the line; a file with CR-only line ends "
         "is not read"},
        {"a control byte is not echoed raw",
         param2([](Param2Values& v) { v.model_depth = "3\x1b[2J"; }),
         {},
         1,
         "^INPUT FILE NOT FOUND OR DATA MISSING\nparam2\\.in: line 2: \"3\\\\x1b\\[2J\" is not a "
         "number\n$"},
        {"history start times that decrease (0, 0.2, 0.1)",
         [](ExampleInputs& in) {
             // Row 3 at 0.1 lies before row 2 but still after row 1, so the order is only caught
             // by comparing each row with the one just before it.
             in.vhist2 = "0 2 0 40 20\n0.2 2 0 40 20\n0.1 2 0 40 20\n1.0 0 0 40 20\n";
         },
         {},
         1,
         "^vhist2\\.in: row 3 starts at 0\\.1 Myr, before row 2 at 0\\.2 Myr: the phases must "
         "start at times that do not decrease\n$"},
        {"a negative history start time",
         [](ExampleInputs& in) { in.vhist2 = "0 2 0 40 20\n-0.5 2 0 40 20\n1.0 0 0 40 20\n"; },
         {},
         1,
         "^vhist2\\.in: row 2 starts at -0\\.5 Myr, before row 1 at 0 Myr"},
        {"a sample above the grid top",
         param2([](Param2Values& v) { v.samples[0] = "30.0 -10.05"; }),
         {},
         1,
         "^param2\\.in: sample 1 at depth -10\\.05 km lies above the grid top \\(10 km above the "
         "datum\\)\n$"},
        // Physical limits: inside them no table receives '*', NaN or Infinity.
        {"start_age too large for chist2.dat",
         param2([](Param2Values& v) { v.start_age = "1e5"; }),
         {},
         1,
         "^param2\\.in: start_age = 100000 Ma lies outside -4600 to 4600 Ma \\(the age of the "
         "Earth\\)\n$"},
        {"a sample position too wide for samp-pos2.dat",
         param2([](Param2Values& v) {
             // The section is made 1000 km long so that x = 1000 is still inside the grid and the
             // grid check does not refuse it first. What remains is the width: "1000.00" takes
             // seven characters, and the F6.2 fields of samp-pos2.dat have six.
             v.model_length = "1000.";
             v.samples[0] = "1000.0 5.0";
         }),
         {},
         1,
         "^param2\\.in: sample 1 may reach x = 1000\\.00 km \\(from 1000\\.00 km"},
        {"shear stress",
         param2([](Param2Values& v) { v.shear_stress = "1e4"; }),
         {},
         1,
         "^param2\\.in: shear_stress = 10000 MPa lies outside 0 to 200 MPa"},
        {"fault-zone half-width too large",
         param2([](Param2Values& v) { v.fault_halfwidth = "50."; }),
         {},
         1,
         "^param2\\.in: fault_halfwidth = 50 km lies outside 0\\.01 to 10 km"},
        {"fault-zone half-width too small",
         param2([](Param2Values& v) { v.fault_halfwidth = "0.001"; }),
         {},
         1,
         "^param2\\.in: fault_halfwidth = 0\\.001 km lies outside 0\\.01 to 10 km"},
        {"surface heat flow",
         param2([](Param2Values& v) { v.surface_heat_flow = "1e4"; }),
         {},
         1,
         "^param2\\.in: surface_heat_flow = 10000 mW/m2 lies outside 0 to 250 mW/m2"},
        {"mantle heat flow",
         param2([](Param2Values& v) { v.mantle_heat_flow = "-1e3"; }),
         {},
         1,
         "^param2\\.in: mantle_heat_flow = -1000 mW/m2 lies outside 0 to 250 mW/m2"},
        {"heat production depth",
         param2([](Param2Values& v) { v.heat_prod_depth = "500."; }),
         {},
         1,
         "^param2\\.in: heat_prod_depth = 500 km lies outside 0\\.1 to 100 km"},
        {"footwall rate",
         [](ExampleInputs& in) { in.vhist2 = "0 150 0 40 20\n1.0 0 0 40 20\n"; },
         {},
         1,
         "^vhist2\\.in: row 1 footwall_rate = 150 km/Myr lies outside -100 to 100 km/Myr"},
        {"hanging-wall rate",
         [](ExampleInputs& in) { in.vhist2 = "0 2 -1e5 40 20\n1.0 0 0 40 20\n"; },
         {},
         1,
         "^vhist2\\.in: row 1 hanging_rate = -100000 km/Myr lies outside -100 to 100 km/Myr"},
        {"a shape factor of -1e38",
         [](ExampleInputs& in) { in.denflex = "0 0.5\n0.1 -1e38\n"; },
         {},
         1,
         "^Denflex\\.in: line 2 shape factor = -1e\\+38 lies outside -1 to 1 \\(-1 gives the "
         "full relief"},
        {"run_time above 20 Myr",
         param2([](Param2Values& v) { v.run_time = "25."; }),
         {},
         1,
         "(^|\n)param2\\.in: run_time = 25 Myr: the run is limited to 200 history samples of 0\\.1 "
         "Myr "
         "\\(run_time at most 20 Myr\\)\nt sampling step \\(dtage\\) too small\n$"},
        // Decided before the loop instead of in it.
        {"a fault far outside the section",
         [](ExampleInputs& in) { in.vhist2 = "0 -10 0 1e12 20\n1.0 0 0 40 20\n"; },
         {},
         1,
         "^vhist2\\.in: fault_x 1e\\+12 of phase 1 puts the fault more than 1e9 columns from the "
         "grid"},
        {"a fault far left of the section: column 1 rides on the hanging wall",
         [](ExampleInputs& in) { in.vhist2 = "0 -10 0.5 -5000 20\n1.0 0 0 40 20\n"; },
         {},
         1,
         "^denudation surface undefined at model time 0\\.[0-9]+ Myr: relief time constant tau = "
         "-[0-9.]+ \\(must be positive and finite\\)\n$"},
        {"the throw made by footwall slip after the denudation rule has ended",
         [](ExampleInputs& in) {
             Param2Values v;
             v.run_time = "10.";
             in.param2 = param2_text(v);
             // The slip is 0.1 x 7.9 = 0.79 km in the first phase and 10 x 2.1 = 21 km in the
             // second. Nearly all the throw comes after 7.9 Myr, yet the refusal must name a model
             // time below 1 Myr.
             in.vhist2 = "0 -0.1 0 40 20\n7.9 -10 0 40 20\n10 0 0 40 20\n";
         },
         {},
         1,
         "^denudation surface undefined at model time 0\\.[0-9]+ Myr: relief time constant tau"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ExampleInputs in = default_example_inputs();
        if (c.edit) c.edit(in);
        write_inputs(dir.path(), in);
        // Files are removed only after all the inputs have been written, as write_inputs would
        // otherwise put them back.
        for (const std::string& f : c.missing) fs::remove(dir.path() / f);
        const EarlierTables earlier(dir.path());
        // The start-up runs in a child process, so its exit ends only the child. What it does to
        // the files remains on disk, and the parent can then compare the tables.
        EXPECT_EXIT(start_up(dir.path()), testing::ExitedWithCode(c.status), c.message);
        earlier.expect_untouched();
    }
}

TEST(StartUpDeathTest, FirstRowAfterRunTimeRefused)
{
    // Reachable only when run_time itself is below 0, which "param2.in" already
    // refuses; a state prepared by hand shows the history's own guard.
    ScratchDir dir;
    write_inputs(dir.path(), {});
    auto history_only = [&dir] {
        // Done inside the function so that only the child process changes its working directory;
        // the rest of the tests keep theirs.
        fs::current_path(dir.path());
        auto* s = new ModelState;
        s->p.run_time = -1.0f;
        heatramp::read_velocity_history(*s);
        // Reached only if the history is accepted. Status 0 then fails the expected status 1 with
        // a clear report. The state is never deleted, since the process ends here.
        std::exit(0);
    };
    EXPECT_EXIT(history_only(), testing::ExitedWithCode(1),
                "^vhist2\\.in: the first phase starts after run_time -1\n$");
}

TEST(StartUpDeathTest, AnAcceptedStartReplacesTheEarlierTables)
{
    // A throw of 7 cos(30 deg) = 6.06 km: the relief rule accepts it.
    ScratchDir dir;
    ExampleInputs in = default_example_inputs();
    // Slip at 7 km/Myr for the whole 1 Myr run, closed by a row with zero rates at run_time.
    in.vhist2 = "0 7.0 0.0 40.0 20.0\n1.0 0 0 40 20\n";
    write_inputs(dir.path(), in);
    const EarlierTables earlier(dir.path());
    EXPECT_EXIT(start_up(dir.path()), testing::ExitedWithCode(0), "");
    for (const char* t : run_tables) {
        ASSERT_TRUE(fs::exists(dir.path() / t)) << t;
        // Existing is not enough: a size of 0 shows that the earlier content is gone and that no
        // record has been written yet.
        EXPECT_EQ(fs::file_size(dir.path() / t), 0u) << t;
    }
    // geotherm.dat is already filled when the start-up ends, so it cannot be one of run_tables,
    // which must be empty at this point.
    EXPECT_EQ(crlf_lines(dir.path() / "geotherm.dat").size(), 173u);
}

}  // namespace
