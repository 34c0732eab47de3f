// read_run_values: the grid window rebuilt from "param2.in" and "vhist2.in".
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "grainmix/run_values.h"
#include "support.h"

namespace {

using testing_support::param2_text;
using testing_support::Param2Values;
using testing_support::ScratchDir;
using testing_support::write_file;

// Writes the two files into a fresh folder, enters it and reads them.
struct Inputs {
    Param2Values p;
    std::string vhist2 = "0 2.0 0.0 35.8 20.0\n1.0 0 0 40 20\n";
};
grainmix::RunValues read_in(ScratchDir& dir, const Inputs& in)
{
    write_file(dir.path() / "param2.in", param2_text(in.p));
    write_file(dir.path() / "vhist2.in", in.vhist2);
    dir.enter();
    return grainmix::read_run_values();
}

TEST(RunValues, WorkedExampleWindow)
{
    // 100 km x 30 km, dip 60, half-width 1 km, fault at 35.8 km in the first
    // history row: ifault = 300, the window of 116 rows and 461 values per line.
    ScratchDir dir;
    const grainmix::RunValues rv = read_in(dir, Inputs{});
    EXPECT_EQ(rv.model_length, 100.0f);
    EXPECT_EQ(rv.model_depth, 30.0f);
    EXPECT_EQ(rv.run_time, 1.0f);
    EXPECT_EQ(rv.start_age, 10.0f);
    EXPECT_EQ(rv.air_layer, 10.0f);
    EXPECT_EQ(rv.nj, 230);
    EXPECT_EQ(rv.j1, 57);
    EXPECT_EQ(rv.j2, 172);
    EXPECT_EQ(rv.j3, 345);
    EXPECT_EQ(rv.j3 + (rv.j2 - rv.j1) + 1, 461);
}

TEST(RunValues, WindowsOfOtherInputs)
{
    struct Case {
        const char* what;
        Inputs in;
        int nj, j1, j2, j3;
    };
    std::vector<Case> cases;
    {
        // Only the first history row's fault position counts.
        Case c{"later rows ignored", {}, 230, 57, 172, 345};
        c.in.vhist2 = "0 2.0 0.0 35.8 20.0\n0.5 1 0 60 20\n1.0 0 0 80 20\n";
        cases.push_back(c);
    }
    {
        // An empty history: fault_x(1) = 0, ifault = trunc(-57.23) = -57,
        // j3 = trunc(-57 - 11.547 + 57.233) = -11.
        Case c{"empty vhist2.in", {}, 230, 57, 172, -11};
        c.in.vhist2 = "";
        cases.push_back(c);
    }
    {
        // A row cut short by the end of the file is not read: the first row stands.
        Case c{"row cut short", {}, 230, 57, 172, 345};
        c.in.vhist2 = "0 2.0 0.0 35.8 20.0\n1.0 0 0";
        cases.push_back(c);
    }
    {
        // No dip check: 20 degrees gives a fine grid of 1098 rows, read as it is.
        Case c{"dip below 25", {}, 1098, 274, 823, 0};
        c.in.p.fault_dip = "20.";
        c.in.vhist2 = "0 1 0 60.0 20\n";
        // dz = 0.1/tan(70 deg) = 0.036397; zsurf = 274*40/1098 = 9.98179;
        // ifault = trunc((60 - 2.74748*9.98179)*10) = 325;
        // j3 = trunc(325 - 10/cos(70 deg) + 274.248) = trunc(570.01) = 570.
        c.j3 = 570;
        cases.push_back(c);
    }
    {
        // A coarse grid: dip 88.85 (1.15 degrees from the vertical), dz = 4.98 km:
        // nj = 8, window rows 2 ... 6; ifault = trunc((1.0 - 0.20074)*10) = 7,
        // j3 = trunc(7 - 1.0002 + 2.0074) = 8.
        Case c{"coarse grid", {}, 8, 2, 6, 8};
        c.in.p.fault_dip = "88.85";
        c.in.p.fault_halfwidth = "0.1";
        c.in.vhist2 = "0 1.0 0.0 1.0 20.0\n";
        cases.push_back(c);
    }
    {
        // Nine samples are accepted; their lines are read and dropped.
        Case c{"nine samples", {}, 230, 57, 172, 345};
        c.in.p.nsamp = "9";
        c.in.p.samples.assign(9, "12.5 3.0");
        cases.push_back(c);
    }
    {
        // No sample lines for a negative count.
        Case c{"negative sample count", {}, 230, 57, 172, 345};
        c.in.p.nsamp = "-1";
        c.in.p.samples.clear();
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        ScratchDir dir;
        const grainmix::RunValues rv = read_in(dir, c.in);
        EXPECT_EQ(rv.nj, c.nj) << c.what;
        EXPECT_EQ(rv.j1, c.j1) << c.what;
        EXPECT_EQ(rv.j2, c.j2) << c.what;
        EXPECT_EQ(rv.j3, c.j3) << c.what;
    }
}

TEST(RunValues, HundredHistoryRowsAreRead)
{
    std::string hist;
    for (int r = 0; r < 100; ++r) hist += std::to_string(r * 0.01) + " 1 0 35.8 20\n";
    ScratchDir dir;
    Inputs in;
    in.vhist2 = hist;
    EXPECT_EQ(read_in(dir, in).j3, 345);
}

TEST(RunValues, RefusedInputs)
{
    struct Case {
        const char* what;
        Inputs in;
        int status;
        const char* message;
        bool no_param2 = false, no_vhist2 = false;
        bool cut_last_line = false;  // param2.in ends before its last value
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* what, int status, const char* message, auto change) {
        Case c{what, {}, status, message};
        change(c);
        cases.push_back(c);
    };
    add("ten samples", 1, "^too many samples, max = 9, try again\n$",
        [](Case& c) { c.in.p.nsamp = "10"; });
    add("letters for a value", 1, "^Error reading\nparam2\\.in: line 2: \"thirty\" is not a number\n$",
        [](Case& c) { c.in.p.model_depth = "thirty"; });
    add("a malformed sample line", 1, "^Error reading\nparam2\\.in: line 14: \"x\" is not a number\n$", [](Case& c) {
        c.in.p.samples = {"30.0 x", "60.0 10.0"};
    });
    add("a value beyond a real", 1,
        "^Error reading\nparam2\\.in: line 17: \"1\\.0e40\" lies beyond the range of a real \\(3\\.4e38\\)\n$",
        [](Case& c) { c.in.p.start_age = "1.0e40"; });
    add("a malformed history value", 1, "^Error reading\nvhist2\\.in: line 2: \"zero\" is not a number\n$",
        [](Case& c) { c.in.vhist2 = "0 2.0 0.0 35.8 20.0\n1.0 0 zero 40 20\n"; });
    add("a malformed sample count", 2, "param2.in", [](Case& c) { c.in.p.nsamp = "two"; });
    add("end of file before start_age", 2, "param2.in", [](Case& c) { c.cut_last_line = true; });
    add("missing param2.in", 2, "param2.in", [](Case& c) { c.no_param2 = true; });
    add("missing vhist2.in", 2, "vhist2.in", [](Case& c) { c.no_vhist2 = true; });
    add("a zero model length", 1, "param2.in: model_length = 0 km, it must be > 0",
        [](Case& c) { c.in.p.model_length = "0."; });
    add("a vertical fault", 1, "param2.in: fault_dip = 90 degrees gives no usable row spacing",
        [](Case& c) { c.in.p.fault_dip = "90."; });
    add("a grid without height", 1, "param2.in: model_depth = -10 km",
        [](Case& c) { c.in.p.model_depth = "-10."; });
    add("101 history rows", 1, "vhist2.in: more than 100 history rows", [](Case& c) {
        c.in.vhist2.clear();
        for (int r = 0; r < 101; ++r) c.in.vhist2 += "0 1 0 35.8 20\n";
    });
    for (const Case& c : cases) {
        ScratchDir dir;
        std::string par = param2_text(c.in.p);
        if (c.cut_last_line) par.erase(par.rfind('\n', par.size() - 2) + 1);
        if (!c.no_param2) write_file(dir.path() / "param2.in", par);
        if (!c.no_vhist2) write_file(dir.path() / "vhist2.in", c.in.vhist2);
        dir.enter();
        EXPECT_EXIT(grainmix::read_run_values(), testing::ExitedWithCode(c.status), c.message)
            << c.what;
    }
}

}  // namespace
