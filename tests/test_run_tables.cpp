// The driver's own tables: the stored window j1, j2, j3, the "stime.dat"
// width refusal, the run header with "param.dat" and "par-tkt.dat",
// "posit.dat" and "stime.dat", the relief tables, and write failures.
#include "heatramp/output/run_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using heatramp::ModelState;
using testing_support::bin;
using testing_support::crlf_lines;
using testing_support::ExampleInputs;
using testing_support::param2_text;
using testing_support::Param2Values;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

// Builds both input files as text, so the numbers stay strings and reach "param2.in" just as the
// test spells them. The caller keeps the two arguments in step: the closing row of vhist normally
// carries the same time as run_time.
ExampleInputs inputs(const std::string& vhist, const std::string& run_time,
                     const std::string& start_age = "10.0", bool coarse = false)
{
    Param2Values v;
    v.run_time = run_time;
    v.start_age = start_age;
    if (coarse) {  // 1000 km x 20 km, dip 70: nj = 10, window rows 3..10
        // 1000 km over 1000 columns makes a column 1 km wide, and a 70 degree dip then asks for
        // rows of tan(70 deg) = 2.747 km. The 20 km of rock plus 10 km of air hold 10.9 such rows,
        // cut to nj = 10.
        v.model_length = "1000.";
        v.model_depth = "20.";
        v.fault_dip = "70.";
    }
    ExampleInputs in;
    in.param2 = param2_text(v);
    in.vhist2 = vhist;
    return in;
}

// A set-up state of the worked 100 km x 30 km example (nj = 230, window rows
// 57..172, fault half-width 1 km) in a scratch folder that is the working
// directory.
struct Model {
    // Declared before the state, so it is destroyed after it: the state and its tables go first,
    // the folder last.
    ScratchDir dir;
    std::unique_ptr<ModelState> s;
    explicit Model(const ExampleInputs& in)
    {
        // The folder has to be entered before a test calls a table writer, because the tests look
        // for the tables in dir.path().
        dir.enter();
        s = testing_support::set_up_state(dir.path(), in);
    }
};

// Both block rates are zero in both rows, so nothing moves; the fault stays at 40 km and the flat
// at 20 km depth. The second row closes the history at 1.0 Myr.
const char* const still = "0 0 0 40 20\n1.0 0 0 40 20\n";

// Field k (0-based) of a record of ten-column fields.
std::string f10(const std::string& line, std::size_t k) { return line.substr(10 * k, 10); }

TEST(RunTables, StoredWindowOfTheExampleGrid)
{
    Model m(inputs(still, "1.0"));
    ModelState& s = *m.s;
    struct Case {
        int ifault;
        float halfwidth;
        int j3;
    };
    // j3 = ifault - 10 halfwidth / cos(dip_rad) + 10 tan(dip_rad) zsurf, with
    // the grid's dip_rad = atan(0.1 / (40/230)) and zsurf = 57 * 40/230.
    const Case cases[] = {
        {300, 1.0f, 345},                    // 300 - 11.535 + 57.000 = 345.46
        {343, 1.0f, 388}, {443, 0.5f, 494},  // 443 - 5.768 + 57.000 = 494.23
        {443, 1.0f, 488}, {0, 1.0f, 45},
    };
    for (const Case& c : cases) {
        // One state serves all the cases because the window is worked out afresh from ifault and
        // the half-width; j1 and j2 depend on neither.
        s.phase.ifault = c.ifault;
        s.p.fault_halfwidth = c.halfwidth;
        const heatramp::StoredWindow w = heatramp::stored_window(s);
        EXPECT_EQ(w.j1, 57);
        EXPECT_EQ(w.j2, 172);
        EXPECT_EQ(w.j3, c.j3) << "ifault " << c.ifault;
        // A line holds j3 + (j2 - j1) + 1 values, and 172 - 57 + 1 = 116; with j3 = 345 that makes
        // 461.
        EXPECT_EQ(heatramp::stime_fields(w), c.j3 + 116);
    }
    bool ok = false;
    EXPECT_EQ(heatramp::phase_fault_column(s, 1, ok), 343);  // fault_x 40: 1000 (40 - 5.6996)/100
    EXPECT_TRUE(ok);
}

// Checks the width limit from both sides, first by direct calls and then through the program. The
// limit is 1000 values: j3 = 884 gives 884 + 116 = 1000 and passes, one column more is refused.
TEST(RunTables, StimeLinesWiderThanGrainmixReadsAreRefusedBeforeTheLoop)
{
    // fault_x 89.65 puts the fault at column 839 (j3 = 884: 1000 values per
    // line), 89.75 at column 840 (j3 = 885: 1001 values).
    struct Case {
        const char* name;
        const char* vhist;
        const char* refusal;  // empty: accepted
    };
    // Only a row that starts a phase before run_time counts. The same 89.75 km is refused at 0.28
    // Myr but accepted at 0.29, where the run ends, and at 0.5. The 1e12 km case would be column
    // 1e13, too large for a 32-bit int, and has its own message.
    const Case cases[] = {
        {"1000 values", "0 0 0 89.65 20\n0.29 0 0 50 20\n", ""},
        {"1001 values", "0 0 0 89.75 20\n0.29 0 0 50 20\n", "phase 1 needs 1001 values"},
        {"a later phase that begins", "0 0 0 50 20\n0.28 0 0 89.75 20\n0.29 0 0 50 20\n",
         "phase 2 needs 1001 values"},
        {"the closing row at run_time", "0 0 0 50 20\n0.29 0 0 89.75 20\n", ""},
        {"a row after run_time", "0 0 0 50 20\n0.29 0 0 50 20\n0.5 0 0 89.75 20\n", ""},
        {"a fault far off the grid", "0 0 0 1e12 20\n0.29 0 0 50 20\n", "1e9 columns"},
    };
    for (const Case& c : cases) {
        Model m(inputs(c.vhist, "0.29"));
        if (*c.refusal) {
            // The refusal ends the process, so it runs in a child process; the pattern is matched
            // against what the child writes to stderr.
            EXPECT_EXIT(heatramp::refuse_stime_overflow(*m.s), testing::ExitedWithCode(1),
                        c.refusal)
                << c.name;
        } else {
            // Nothing is asserted here: a wrong refusal would exit the whole test program.
            heatramp::refuse_stime_overflow(*m.s);  // returns
        }
    }

    // The program refuses before the first pass: no temperature table yet.
    ScratchDir dir;
    testing_support::write_inputs(dir.path(), inputs(cases[1].vhist, "0.29"));
    const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("stime.dat"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fault_x 89.75"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "isot1.dat"));
    EXPECT_EQ(read_file(dir.path() / "thist.dat"), "");
}

TEST(RunTables, RunHeaderParamAndParTkt)
{
    Model m(inputs(still, "1.0"));
    ModelState& s = *m.s;
    s.clock.iage = 101;  // 100 thermal-history samples recorded
    s.phase.ifault = 300;
    s.fields.exhum_step(5, 0) = 7.0f;
    s.fields.exhum_step(0, 20) = 99.0f;  // column 0 below row 12 is cleared
    const heatramp::StoredWindow w = heatramp::stored_window(s);
    // The order matters: this call puts the header values into column 0 of exhum_step, one per
    // row, and the next one writes them out. Values set in other columns beforehand, such as the
    // 7.0 in column 5, survive.
    heatramp::store_run_header(s, w);
    heatramp::write_header_tables(s, w);
    EXPECT_FALSE(s.tables.param.is_open());
    EXPECT_FALSE(s.tables.par_tkt.is_open());

    // The last five lines begin with the 100 recorded samples (iage - 1), followed by the window
    // in the order j2, j3, j1.
    EXPECT_EQ(read_file(m.dir.path() / "param.dat"),
              "  1000.000\r\n   100.000\r\n    30.000\r\n     0.522\r\n     1.000\r\n"
              "    10.000\r\n   552.912\r\n     0.100\r\n   100.000\r\n   172.000\r\n"
              "   345.000\r\n    57.000\r\n    10.000\r\n");
    const std::vector<std::string> tkt = crlf_lines(m.dir.path() / "par-tkt.dat");
    ASSERT_EQ(tkt.size(), 116u);
    // Columns 0 to 1000 at ten characters each, with no separators.
    for (const std::string& line : tkt) ASSERT_EQ(line.size(), 10010u);
    EXPECT_EQ(f10(tkt[0], 0), "  1000.000");
    EXPECT_EQ(f10(tkt[0], 5), "     7.000");
    EXPECT_EQ(f10(tkt[0], 6), "    10.000");  // nage = 1.0 / 0.1
    EXPECT_EQ(f10(tkt[8], 0), "   100.000");
    EXPECT_EQ(f10(tkt[12], 0), "    10.000");
    EXPECT_EQ(f10(tkt[13], 0), "     0.000");
    EXPECT_EQ(f10(tkt[20], 0), "     0.000");
    // The far corner was never touched and holds the same 10.000 as column 6 of the first row.
    EXPECT_EQ(f10(tkt[115], 1000), "    10.000");
}

// The header has 13 values but takes one window row each. Rows 3 to 10 give only eight, so both
// tables stop after the eighth value, 0.100, and the sample count and j2, j3, j1 are not written.
TEST(RunTables, WindowOfFewerThanThirteenRowsWritesFewerHeaderLines)
{
    Model m(inputs("0 0 0 400 15\n1.0 0 0 400 15\n", "1.0", "10.0", true));
    ModelState& s = *m.s;
    const heatramp::StoredWindow w = heatramp::stored_window(s);
    ASSERT_EQ(w.j1, 3);
    ASSERT_EQ(w.j2, 10);
    heatramp::store_run_header(s, w);
    heatramp::write_header_tables(s, w);
    EXPECT_EQ(read_file(m.dir.path() / "param.dat"),
              "  1000.000\r\n  1000.000\r\n    20.000\r\n     0.322\r\n     1.000\r\n"
              "    10.000\r\n   422.006\r\n     0.100\r\n");
    const std::vector<std::string> tkt = crlf_lines(m.dir.path() / "par-tkt.dat");
    ASSERT_EQ(tkt.size(), 8u);
    EXPECT_EQ(f10(tkt[7], 0), "     0.100");
}

TEST(RunTables, PositAndStime)
{
    Model m(inputs(still, "1.0"));  // start_age 10, run_time 1
    ModelState& s = *m.s;
    s.phase.ifault = 300;               // j3 = 345: 461 values per "stime.dat" line
    // Printed as an age before the end of the history: start_age 10 - 3.25 = 6.75.
    s.fields.surf_time(1, 60) = 3.25f;  // reached the surface at 3.25 Myr
    s.fields.surf_time(0, 60) = 0.5f;   // column 0 is never tracked: replaced by column 1
    s.fields.marker(2, 5, 60) = -10.0f;
    s.fields.marker(2, 7, 100) = 100.5f;
    const heatramp::StoredWindow w = heatramp::stored_window(s);
    heatramp::write_position_tables(s, w);

    const std::vector<std::string> posit = crlf_lines(m.dir.path() / "posit.dat");
    // Rows 1 to 230 and columns 1 to 1000 are written, so node (i, j) is found at posit[j - 1],
    // field i - 1. In "stime.dat" the fields start at column 0 and the lines at row j1 = 57.
    ASSERT_EQ(posit.size(), 230u);
    for (const std::string& line : posit) ASSERT_EQ(line.size(), 10000u);
    for (std::size_t k = 0; k < 1000; ++k)  // row 1: above the datum, no rock
        ASSERT_EQ(f10(posit[0], k), "   -15.000");
    EXPECT_EQ(f10(posit[59], 3), "     0.522");     // row 60: 3 rows below the datum
    EXPECT_EQ(f10(posit[59], 4), "   -10.000");     // column 5: reached the surface
    EXPECT_EQ(f10(posit[99], 6), "     7.565");     // 40 * 100.5 / 230 - 57 * 40 / 230
    EXPECT_EQ(f10(posit[229], 999), "    30.087");  // base row: 30 km + the datum offset

    const std::vector<std::string> stime = crlf_lines(m.dir.path() / "stime.dat");
    ASSERT_EQ(stime.size(), 116u);
    for (const std::string& line : stime) ASSERT_EQ(line.size(), 4610u);
    EXPECT_EQ(f10(stime[3], 0), "     6.750");  // row 60 = window row 3
    EXPECT_EQ(f10(stime[3], 1), "     6.750");
    EXPECT_EQ(f10(stime[3], 2), "     8.000");  // start_age - run_time - 1
    EXPECT_EQ(f10(stime[115], 460), "     8.000");
    // The replacement is made in the state itself, not just in the printed line, so code that runs
    // later sees the new column 0.
    EXPECT_EQ(s.fields.surf_time(0, 60), 3.25f);
}

TEST(RunTables, ReliefSnapshotAndFinalSurface)
{
    Model m(inputs(still, "1.0"));
    ModelState& s = *m.s;
    s.surface.surf_uplift[10] = -1.5f;
    heatramp::write_relief_snapshot(s);
    const std::vector<std::string> snap = crlf_lines(m.dir.path() / "surft2.dat");
    ASSERT_EQ(snap.size(), 1001u);
    EXPECT_EQ(snap[0], "  0.1000000       9.913043      0.0000000E+00");
    EXPECT_EQ(snap[9], "   1.000000       9.913043       1.500000    ");
    EXPECT_EQ(snap[999], "   100.0000       9.913043      0.0000000E+00");
    EXPECT_EQ(snap[1000], " &");

    s.grid.zsurf = 10.0f;  // values exact in binary
    // Column 0 is included because "surface.dat" starts there, which gives 1001 lines without a
    // closing mark. Heights are zsurf minus the stored depth: 10 - 9 = 1 and 10 - 9.25 = 0.75, and
    // the last field is their difference, -0.25.
    for (int i = 0; i <= heatramp::ni; ++i) {
        s.surface.topo[i] = 9.0f;   // 1 km above the datum
        s.surface.flex[i] = 9.25f;  // 0.75 km after the flexure
    }
    heatramp::write_surface_table(s);
    const std::vector<std::string> surf = crlf_lines(m.dir.path() / "surface.dat");
    ASSERT_EQ(surf.size(), 1001u);
    EXPECT_EQ(surf[0], "  0.0000000E+00   1.000000      0.7500000     -0.2500000    ");
    EXPECT_EQ(surf[500], "   50.00000       1.000000      0.7500000     -0.2500000    ");
    EXPECT_EQ(surf[1000].substr(0, 15), "   100.0000    ");
}

TEST(RunTables, AFailedTableWriteIsARunTimeErrorNamingTheFile)
{
    struct Case {
        const char* file;
        bool directory;  // a folder of that name; otherwise a link to /dev/full
        const char* run_time;
        bool coarse;
    };
    // The two kinds of obstacle fail at different moments: a folder cannot be opened for writing,
    // while /dev/full opens normally and fails only when data is written out. Both must end the
    // same way.
    const Case cases[] = {
        {"stime.dat", false, "0.29", false},  {"posit.dat", false, "0.29", false},
        {"surface.dat", true, "0.29", false}, {"par-tkt.dat", false, "0.29", false},
        {"param.dat", false, "0.29", false},  {"thist.dat", false, "0.29", false},
        {"surft2.dat", true, "2.6", true},    {"surft2.dat", false, "2.6", true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string vhist = std::string("0 0 0 40 20\n") + c.run_time + " 0 0 40 20\n";
        testing_support::write_inputs(dir.path(), inputs(vhist, c.run_time, "10.0", c.coarse));
        if (c.directory)
            fs::create_directory(dir.path() / c.file);
        else
            fs::create_symlink("/dev/full", dir.path() / c.file);
        const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
        // Status 2 marks a run-time error, apart from the status 1 of refused input.
        EXPECT_EQ(r.status, 2) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("END without"), std::string::npos) << r.err;
    }
}

}  // namespace
