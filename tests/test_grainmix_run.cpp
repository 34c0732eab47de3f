// The grainmix driver: locate_in_table, the age tables, the dialogue, the selection of
// the surface nodes, "grainmix.dat", the detrital sampling and whole runs of
// the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "grainmix/grainmix_run.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using grainmix::Bins;
using grainmix::RunValues;
using grainmix::TableWindow;
using grainmix::WindowTable;
using testing_support::crlf_lines;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// ---------------------------------------------------------------- helpers

// A list-style real field of a value written in fixed form with `decimals`
// decimals (0.1 <= |v| < 10 000 000), and the field of 0.0.
std::string fixed_field(double v, int decimals)
{
    // The precision is passed in so that a caller can ask for seven significant digits at each
    // magnitude: 0.1 takes 7 decimals, 1.1 takes 6, 12.5 takes 5 and 100.0 takes 4. The number
    // fills 11 columns and four blanks follow, so a field is 15 characters wide.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%11.*f    ", decimals, v);
    return buf;
}
// Zero has its own constant because it is expected in exponent form, which fills all 15 columns
// and has no trailing blanks, so fixed_field cannot produce it.
const std::string zero_field = "  0.0000000E+00";

// A table as heatramp writes "stime.dat": F10.3 fields from column 1, CR LF.
std::string heatramp_table(const std::vector<std::vector<float>>& rows)
{
    std::string text;
    char buf[32];
    for (const auto& row : rows) {
        for (float v : row) {
            // Ten columns hold a value only up to 999999.999; a larger one would widen its field
            // and shift the rest of the line. The fixture values have at most three decimals, so
            // %10.3f loses nothing and the tests can compare what is read back for exact equality.
            std::snprintf(buf, sizeof buf, "%10.3f", static_cast<double>(v));
            text += buf;
        }
        text += "\r\n";
    }
    return text;
}

// The coarse grid of the fixture: 100 km x 30 km, dip 88.85, half-width
// 0.1 km, fault at 1.0 km: nj = 8 (5 km rows), window rows 2 ... 6 (K = 4),
// read_run_values's j3 = 8.  run_time = start_age = 10, so never_value = -1.0.
RunValues coarse_run()
{
    RunValues rv;
    rv.model_length = 100.0f;
    rv.model_depth = 30.0f;
    rv.run_time = 10.0f;
    rv.start_age = 10.0f;
    rv.air_layer = 10.0f;
    rv.nj = 8;
    // The window is the five rows j1 to j2, numbered 0 to K = j2 - j1 = 4 once loaded. The fixture
    // tables therefore have exactly five lines.
    rv.j1 = 2;
    rv.j2 = 6;
    rv.j3 = 8;
    return rv;
}

// The fixture's tables: 15 values a line (j3 = 10 as heatramp wrote them,
// not read_run_values's 8).  Footwall of row k: columns 0 ... 10 + k; beyond it -1.0.
//   row 0:  9.0, except columns 2 ... 6: 6.5, 6.75, 7.0, 6.49, 7.01
//   row 1:  8.0, column 11: 6.8
//   row 2:  7.5;  row 3: 6.0;  row 4: 5.0, column 14: 6.6
// Cooling ages 20 + 0.5 i - 2 k everywhere.
constexpr int fixture_N = 15;
std::vector<std::vector<float>> fixture_stime()
{
    std::vector<std::vector<float>> t(5, std::vector<float>(fixture_N, -1.0f));
    const float base[5] = {9.0f, 8.0f, 7.5f, 6.0f, 5.0f};
    for (int k = 0; k <= 4; ++k)
        for (int i = 0; i <= 10 + k; ++i) t[k][i] = base[k];
    // The exceptions overwrite the base values, so they must come after the fill. Around a
    // deposition time of 6.75 with 0.25 on either side, 6.5 and 7.0 sit exactly on the limits,
    // 6.75 in the middle, and 6.49 and 7.01 just outside.
    t[0][2] = 6.5f;
    t[0][3] = 6.75f;
    t[0][4] = 7.0f;
    t[0][5] = 6.49f;
    t[0][6] = 7.01f;
    // Column 11 is the last footwall column of row 1 (10 + 1), and column 14 below is the last of
    // row 4 (10 + 4). Both test the slanting edge of the footwall, and a selection that used a
    // smaller j3 would lose them.
    t[1][11] = 6.8f;
    t[4][14] = 6.6f;
    return t;
}
std::vector<std::vector<float>> fixture_agematx()
{
    std::vector<std::vector<float>> t(5, std::vector<float>(fixture_N, 0.0f));
    // The age depends on both indices, so a swapped or shifted index shows up as a wrong age. The
    // five nodes selected at 6.75 get 21.0, 21.5 and 22.0 from row 0, 20 + 5.5 - 2 = 23.5 from row
    // 1 and 20 + 7 - 8 = 19.0 from row 4.
    for (int k = 0; k <= 4; ++k)
        for (int i = 0; i < fixture_N; ++i) t[k][i] = 20.0f + 0.5f * i - 2.0f * k;
    return t;
}

// Writes all four input files of a run by full path, so it works before or after the directory is
// entered. The values in param2.in have to stay in step with coarse_run, because the program tests
// read the file while the library tests use the struct.
void write_fixture(const fs::path& dir)
{
    testing_support::Param2Values p;
    p.fault_dip = "88.85";
    p.fault_halfwidth = "0.1";
    // The count and the list of samples are emptied together so that they agree.
    p.nsamp = "0";
    p.samples.clear();
    p.run_time = "10.0";
    p.start_age = "10.0";
    write_file(dir / "param2.in", testing_support::param2_text(p));
    write_file(dir / "vhist2.in", "0 1.0 0.0 1.0 20.0\n10.0 0 0 1.0 20.0\n");
    write_file(dir / "stime.dat", heatramp_table(fixture_stime()));
    write_file(dir / "agematx_new.dat", heatramp_table(fixture_agematx()));
}

// The range line of the dialogue.
std::string range_line(const std::string& tmin, const std::string& tmax)
{
    return tmin + "  < time < " + tmax;
}

// ---------------------------------------------------------------- locate_in_table

TEST(LocateInTable, AscendingAndDescendingTablesAtBothEnds)
{
    // Entry 0 is outside the search, which runs over entries 1 to 4. The value 0.1 in the
    // ascending table shows it: entry 0 is below 0.1, yet the expected J is 0.
    const std::vector<float> up = {0.0f, 0.1f, 0.5f, 0.9f, 1.0f};
    const std::vector<float> down = {1.0f, 0.9f, 0.5f, 0.1f, 0.0f};
    struct Case {
        const std::vector<float>* table;
        float u;
        int J;
    };
    // Equality goes opposite ways in the two directions. In the ascending table u = 0.5 equals
    // entry 2 and gives 1, since only 0.1 is below it; in the descending table u = 0.5 equals
    // entry 2 and gives 2, since 0.9 and 0.5 are both not below it. J runs from 0 to 4, and both
    // ends mean that u has no bracketing pair.
    const Case cases[] = {
        // Ascending: J counts the entries table(1 ... 4) below u.
        {&up, -1.0f, 0},
        {&up, 0.0f, 0},
        {&up, 0.1f, 0},
        {&up, 0.10001f, 1},
        {&up, 0.5f, 1},
        {&up, 0.7f, 2},
        {&up, 0.95f, 3},
        {&up, 1.0f, 3},
        {&up, 1.5f, 4},
        // Descending: J counts the entries table(1 ... 4) not below u.
        {&down, 2.0f, 0},
        {&down, 0.95f, 0},
        {&down, 0.9f, 1},
        {&down, 0.5f, 2},
        {&down, 0.3f, 2},
        {&down, 0.1f, 3},
        {&down, 0.05f, 3},
        {&down, 0.0f, 4},
        {&down, -1.0f, 4},
    };
    for (const Case& c : cases) {
        // J starts at a value that no case expects, so a call that leaves it unset fails.
        int J = -99;
        grainmix::locate_in_table(*c.table, 4, c.u, J);
        EXPECT_EQ(J, c.J) << (c.table == &up ? "ascending" : "descending") << ", u = " << c.u;
    }
}

// ---------------------------------------------------------------- tables

TEST(LoadTables, TheLineLengthGivesTheValuesAndJ3)
{
    ScratchDir dir;
    write_fixture(dir.path());
    // load_tables takes no path and opens its two files by bare name, so the scratch directory has
    // to be the current one before the call.
    dir.enter();
    auto w = std::make_unique<WindowTable>();
    const TableWindow tw = grainmix::load_tables(coarse_run(), *w);
    EXPECT_EQ(tw.K, 4);
    EXPECT_EQ(tw.N, 15);   // 150 characters a line; the CR is not counted
    EXPECT_EQ(tw.j3, 10);  // N - K - 1, not read_run_values's 8
    EXPECT_EQ(tw.never_value, -1.0f);
    // The range covers only rock that surfaced. The -1.0 entries beyond the footwall equal
    // never_value and are left out, which makes row 4's 5.0 the minimum and row 0's 9.0 the
    // maximum.
    EXPECT_EQ(tw.tmin, 5.0f);
    EXPECT_EQ(tw.tmax, 9.0f);
    // Every value reads back unchanged through the skipped first column.
    const auto st = fixture_stime();
    const auto am = fixture_agematx();
    for (int k = 0; k <= 4; ++k)
        for (int i = 0; i < 15; ++i) {
            ASSERT_EQ(w->stime(i, k), st[k][i]) << i << "," << k;
            ASSERT_EQ(w->agematx(i, k), am[k][i]) << i << "," << k;
        }
    EXPECT_EQ(w->stime(15, 0), 0.0f);  // never loaded
    EXPECT_EQ(w->stime(0, 5), 0.0f);
}

// Checks tmin and tmax both as numbers and as the dialogue prints them. With no surfaced node at
// all the two keep 10000 and 0, so the lower end shown is larger than the upper one.
TEST(LoadTables, RangeOfTheSurfacingAges)
{
    struct Case {
        const char* what;
        int N;
        std::vector<std::pair<int, float>> nodes;  // (column of row 2, stime)
        float tmin, tmax;
        std::string line;
    };
    const Case cases[] = {
        {"one node at 6.750",
         15,
         {{3, 6.75f}},
         6.75f,
         6.75f,
         range_line("   6.750000    ", "   6.750000    ")},
        {"only never_value", 15, {}, 10000.0f, 0.0f, range_line("   10000.00    ", zero_field)},
        // Lines of 11 values (heatramp's j3 = 6, read_run_values's 8): reading 13 would
        // add phantom 0.0 ages and show 0.0 as the lower end.
        {"shorter lines than read_run_values's window",
         11,
         {{3, 6.0f}, {4, 8.5f}},
         6.0f,
         8.5f,
         range_line("   6.000000    ", "   8.500000    ")},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // Every entry starts as never_value, so the nodes of the case are the only ages that can
        // enter the range. They all go into row 2, within the footwall for both line lengths used
        // here.
        std::vector<std::vector<float>> st(5, std::vector<float>(c.N, -1.0f));
        for (const auto& [i, v] : c.nodes) st[2][i] = v;
        write_file(dir.path() / "stime.dat", heatramp_table(st));
        write_file(dir.path() / "agematx_new.dat", heatramp_table(st));
        write_file(dir.path() / "answers", "6.75\nn\n");
        dir.enter();
        auto w = std::make_unique<WindowTable>();
        const TableWindow tw = grainmix::load_tables(coarse_run(), *w);
        // This is N - K - 1 with K = 4: 15 values give j3 = 10 and 11 values give 6.
        EXPECT_EQ(tw.j3, c.N - 5) << c.what;
        EXPECT_EQ(tw.tmin, c.tmin) << c.what;
        EXPECT_EQ(tw.tmax, c.tmax) << c.what;
        rio::InputFile in("answers");
        rio::StringSink out;
        // The dialogue needs a complete set of replies to return, although only its range line
        // matters here. One cycle leaves three records: the time prompt, the range and the profile
        // question.
        grainmix::dialogue(coarse_run(), *w, tw, in, out);
        ASSERT_EQ(out.records.size(), 3u) << c.what;
        EXPECT_EQ(out.records[1], c.line) << c.what;
    }
}

// Each refusal ends the process, so it is checked by exit status and by a pattern searched for in
// standard error. Status 1 goes with a table or window of the wrong shape, status 2 with a file
// that is missing, ends too soon or holds something that is not a number.
TEST(LoadTables, RefusedTables)
{
    const std::string good = heatramp_table(fixture_stime());
    auto lines_of = [](int n, int fields) {
        return heatramp_table(std::vector<std::vector<float>>(n, std::vector<float>(fields, 7.0f)));
    };
    // Each fixture line is 150 characters and CR LF.
    std::string unequal = good;
    unequal.erase(2 * 152 + 140, 10);  // line 3 one field short
    std::string bad_field = good;
    // The replacement is ten characters long like the field it covers, so the line lengths still
    // agree and the test reaches the number parsing instead of the length check.
    bad_field.replace(152 + 20, 10, "   abc.def");  // line 2, third field
    std::string odd;                                // 155 characters a line
    // All five lines get the same extra five characters. They agree with one another, so the
    // refusal can only come from 155 not being a multiple of 10.
    for (int k = 0; k < 5; ++k) odd += std::string(good, 0, 150) + "  7.0\r\n";
    RunValues deep = coarse_run();
    deep.j1 = 0;
    // Rows 0 to 376 are 377 rows, one more than the limit of 376.
    deep.j2 = 376;

    struct Case {
        const char* what;
        RunValues rv;
        std::string stime;
        std::string agematx;  // empty: no file
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"a window beyond the tables", deep, good, good, 1,
         "param2.in: the window of rows j1 = 0 to j2 = 376 holds 377 rows, the age tables hold "
         "at most 376"},
        {"lines of unequal length", coarse_run(), unequal, good, 1,
         "stime.dat: line 3 has 140 characters, line 1 has 150"},
        {"no whole number of fields", coarse_run(), odd, good, 1,
         "stime.dat: lines of 155 characters are no whole number of 10-column fields"},
        {"more than 1000 values", coarse_run(), lines_of(5, 1001), good, 1,
         "stime.dat: lines of 1001 values, at most 1000 can be read"},
        {"lines too short for the window", coarse_run(), lines_of(5, 4), good, 1,
         "stime.dat: lines of 4 values are too short for a window of 5 rows"},
        {"too few lines", coarse_run(), lines_of(4, 15), good, 2, "stime.dat"},
        {"a field that is not a number", coarse_run(), bad_field, good, 2, "stime.dat"},
        {"no agematx_new.dat", coarse_run(), good, "", 2, "agematx_new.dat"},
        {"agematx_new.dat too short", coarse_run(), good, lines_of(3, 15), 2, "agematx_new.dat"},
        // A short line would read its missing fields as 0.0 Ma; another shape is
        // another run's table.
        {"an agematx_new.dat line one field short", coarse_run(), good, unequal, 1,
         "agematx_new.dat: line 3 has 140 characters where the lines of stime.dat have 150"},
        {"agematx_new.dat lines of another width", coarse_run(), good, lines_of(5, 16), 1,
         "agematx_new.dat: line 1 has 160 characters where the lines of stime.dat have 150"},
        {"agematx_new.dat with a line more", coarse_run(), good, lines_of(6, 15), 1,
         "agematx_new.dat: line 6: more lines than the 5 of stime.dat"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_file(dir.path() / "stime.dat", c.stime);
        // Without an agematx text the file is not created, so the case tests a missing file and
        // not an empty one.
        if (!c.agematx.empty()) write_file(dir.path() / "agematx_new.dat", c.agematx);
        dir.enter();
        auto w = std::make_unique<WindowTable>();
        // EXPECT_EXIT runs the call in a child process, which lets the loop go on after each exit.
        EXPECT_EXIT(grainmix::load_tables(c.rv, *w), testing::ExitedWithCode(c.status), c.message)
            << c.what;
    }
}

// ---------------------------------------------------------------- dialogue

// The fixture's tables loaded in `dir` (entered), with `answers` as the replies.
struct Loaded {
    // The table is created together with the struct, so load_fixture can fill it at once; moving a
    // Loaded hands over the pointer and leaves the table where it is.
    std::unique_ptr<WindowTable> w = std::make_unique<WindowTable>();
    TableWindow tw;
};
// Leaves the scratch directory entered, which the callers rely on when they open "answers" and
// look for "surfagedist.dat" by bare name. The directory is the caller's because it has to outlive
// this function.
Loaded load_fixture(ScratchDir& dir, const std::string& answers)
{
    write_fixture(dir.path());
    write_file(dir.path() / "answers", answers);
    dir.enter();
    Loaded l;
    l.tw = grainmix::load_tables(coarse_run(), *l.w);
    return l;
}

const std::string prompt_time = " Enter Surface deposition time";
const std::string prompt_profile = " Want to calculate the Surface Age Distribution?(y/n)";
// Built from the fixture's smallest and largest surfacing ages. It does not depend on the time
// typed, so each cycle of the dialogue shows the same line.
const std::string fixture_range = range_line("   5.000000    ", "   9.000000    ");

// The fixture's profile at tdep: columns 0 ... 12 cross between rows 2 (7.5)
// and 3 (6.0), f = (tdep - 6)/1.5, age 14 + 0.5 i + 2 f, z = (3 - f) 5 km.
std::vector<std::string> fixture_profile_6_75()
{
    std::vector<std::string> lines;
    // At 6.75 f = 0.75 / 1.5 = 0.5, which gives the age 15 + 0.5 i and the depth 2.5 * 5 = 12.5.
    // Columns 2 and 5 also pass 6.75 between row 0 (6.5 and 6.49) and row 1 (8.0), and still one
    // line per column is expected, for the crossing between rows 2 and 3. Column 12 is the last
    // footwall column of row 2. From i = 10 the distance reaches 1.0 and loses a decimal.
    for (int i = 0; i <= 12; ++i)
        lines.push_back((i == 0 ? zero_field : fixed_field(i * 0.1, i < 10 ? 7 : 6)) +
                        fixed_field(15.0 + 0.5 * i, 5) + fixed_field(12.5, 5));
    // This time line starts with two blanks and has four after the equals sign; the one in
    // "grainmix.dat" has one and three. The comparison is by character, so the two texts cannot be
    // shared.
    lines.push_back("  & time=    6.750000    ");
    return lines;
}

// Follows the dialogue through its cycles: a reply of y or yes writes a profile and asks for
// another time, anything else tried here ends it, and the last time typed is returned. In the case
// "y twice" the times are 6.0, 7.0 and 6.5: three cycles, 6.5 returned, and the file holds the
// profile of 7.0.
TEST(Dialogue, PromptsRepliesAndProfiles)
{
    struct Case {
        const char* what;
        std::string answers;
        float tdep;
        int cycles;                // range lines shown
        std::string profile_time;  // time line of "surfagedist.dat", empty: no file
    };
    const Case cases[] = {
        {"no profile", "6.75\nn\n", 6.75f, 1, ""},
        {"upper-case Y is no", "6.0\nY\n", 6.0f, 1, ""},
        {"y, then n", "6.75\ny\n6.75\nn\n", 6.75f, 2, "  & time=    6.750000    "},
        // Asked twice: only the second profile remains.
        {"y twice", "6.0\ny\n7.0\nyes\n6.5\nno\n", 6.5f, 3, "  & time=    7.000000    "},
        // Free-form replies: blanks and empty lines before a value are passed over.
        {"blank lines", "\n   6.25\n\n  y\n 6.5  \nn\n", 6.5f, 2, "  & time=    6.250000    "},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Loaded l = load_fixture(dir, c.answers);
        rio::InputFile in("answers");
        rio::StringSink out;
        const float tdep = grainmix::dialogue(coarse_run(), *l.w, l.tw, in, out);
        EXPECT_EQ(tdep, c.tdep) << c.what;
        // The time prompt appears once, at the start. Later cycles repeat only the range and the
        // profile question, although a new time is read in each.
        std::vector<std::string> expected = {prompt_time};
        for (int n = 0; n < c.cycles; ++n) {
            expected.push_back(fixture_range);
            expected.push_back(prompt_profile);
        }
        EXPECT_EQ(out.records, expected) << c.what;
        if (c.profile_time.empty()) {
            EXPECT_FALSE(fs::exists("surfagedist.dat")) << c.what;
        } else {
            const std::vector<std::string> lines = crlf_lines("surfagedist.dat");
            // back() on an empty vector is undefined, so this has to be an ASSERT that leaves the
            // test.
            ASSERT_FALSE(lines.empty()) << c.what;
            EXPECT_EQ(lines.back(), c.profile_time) << c.what;
        }
    }
    // The profile of 6.75 byte for byte.
    ScratchDir dir;
    Loaded l = load_fixture(dir, "6.75\ny\n6.75\nn\n");
    rio::InputFile in("answers");
    rio::StringSink out;
    grainmix::dialogue(coarse_run(), *l.w, l.tw, in, out);
    EXPECT_EQ(crlf_lines("surfagedist.dat"), fixture_profile_6_75());
}

TEST(Dialogue, EndOfInputIsARunTimeErrorNotAWait)
{
    // The input ends at each point where something is still awaited: the first time, the reply,
    // the time after a y, and the reply after blank lines, which are skipped and so do not count
    // as an answer.
    const char* const cases[] = {"", "6.75\n", "6.75\ny\n", "6.75\n\n\n"};
    for (const char* answers : cases) {
        ScratchDir dir;
        Loaded l = load_fixture(dir, answers);
        rio::InputFile in("answers");
        rio::StringSink out;
        EXPECT_EXIT(grainmix::dialogue(coarse_run(), *l.w, l.tw, in, out),
                    testing::ExitedWithCode(2), "answers")
            << '"' << answers << '"';
    }
    ScratchDir dir;
    // A word where a number is due ends the same way as missing input: status 2 and a message
    // naming the input.
    Loaded l = load_fixture(dir, "six\n");
    rio::InputFile in("answers");
    rio::StringSink out;
    EXPECT_EXIT(grainmix::dialogue(coarse_run(), *l.w, l.tw, in, out), testing::ExitedWithCode(2),
                "answers");
}

// ---------------------------------------------------------------- selection

TEST(Selection, BothEndsIncludedRowOrderFootwallOnly)
{
    // Window rows 0 and 1 of the coarse grid, j3 = 5.
    auto w = std::make_unique<WindowTable>();
    TableWindow tw;
    // The window is set by hand, without files. With j3 = 5 the footwall is columns 0 to 5 in row
    // 0 and 0 to 6 in row 1, one column more per row.
    tw.K = 1;
    tw.N = 7;
    tw.j3 = 5;
    // Column 6 holds 6.75, the deposition time itself, and must still be left out because it lies
    // past the footwall of row 0. The same column of row 1 is footwall and its 6.8 counts.
    const float row0[7] = {6.5f, 6.75f, 7.0f, 6.49f, 7.01f, 6.6f, 6.75f};  // column 6: hanging wall
    const float row1[7] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 6.8f};
    for (int i = 0; i < 7; ++i) {
        w->stime(i, 0) = row0[i];
        w->stime(i, 1) = row1[i];
        // The ages name their node: 100 + i for row 0, 110 + i for row 1. The expected 116 is
        // therefore column 6 of row 1, and the other four are columns 0, 1, 2 and 5 of row 0.
        w->agematx(i, 0) = 100.0f + i;
        w->agematx(i, 1) = 110.0f + i;
    }
    const grainmix::Selection sel = grainmix::select_surface_nodes(coarse_run(), *w, tw, 6.75f);
    EXPECT_EQ(sel.sel_age, (std::vector<float>{100.0f, 101.0f, 102.0f, 105.0f, 116.0f}));
    EXPECT_EQ(sel.sel_x, (std::vector<float>{0.0f, 0.1f, 0.2f, 0.5f, 0.6f}));
    // The depth is the row number times the 5 km row spacing, and the distance above is the column
    // times 0.1 km.
    EXPECT_EQ(sel.sel_z, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f, 5.0f}));

    ScratchDir dir;
    dir.enter();
    grainmix::write_grainmix(sel, 6.75f);
    const std::vector<std::string> expected = {
        fixed_field(100.0, 4) + zero_field + zero_field,
        fixed_field(101.0, 4) + fixed_field(0.1, 7) + zero_field,
        fixed_field(102.0, 4) + fixed_field(0.2, 7) + zero_field,
        fixed_field(105.0, 4) + fixed_field(0.5, 7) + zero_field,
        fixed_field(116.0, 4) + fixed_field(0.6, 7) + fixed_field(5.0, 6),
        " & time=   6.750000    ",
    };
    EXPECT_EQ(crlf_lines("grainmix.dat"), expected);

    // No node in the window: only the time line.
    const grainmix::Selection none = grainmix::select_surface_nodes(coarse_run(), *w, tw, 3.0f);
    EXPECT_EQ(none.nsel(), 0);
    grainmix::write_grainmix(none, 3.0f);
    EXPECT_EQ(crlf_lines("grainmix.dat"), std::vector<std::string>{" & time=   3.000000    "});
}

TEST(Selection, RockThatNeverSurfacedIsNoSurfaceNode)
{
    // start_age 10 and run_time 10: never_value is -1 Ma, and a deposition
    // time of -0.9 Ma has it within its 0.25 Myr.
    auto w = std::make_unique<WindowTable>();
    TableWindow tw;
    tw.K = 1;
    tw.N = 7;
    tw.j3 = 5;
    tw.never_value = -1.0f;
    for (int i = 0; i < 7; ++i) {
        // The window about -0.9 reaches from -1.15 to -0.65 and takes in both -0.8 and -1.0. Only
        // the node at -0.8 may be selected, so comparing with the window alone is not enough;
        // never_value has to be excluded as well.
        w->stime(i, 0) = i == 2 ? -0.8f : -1.0f;
        w->stime(i, 1) = -1.0f;
        w->agematx(i, 0) = 100.0f + i;
        w->agematx(i, 1) = 110.0f + i;
    }
    const grainmix::Selection sel = grainmix::select_surface_nodes(coarse_run(), *w, tw, -0.9f);
    EXPECT_EQ(sel.sel_age, std::vector<float>{102.0f});
}

// A distribution needs at least two nodes and two different ages, because its bins are a fraction
// of the spread. check_selection ends the process with status 1 otherwise and simply returns when
// both hold.
TEST(Selection, SelectionsThatCannotFormADistribution)
{
    struct Case {
        const char* what;
        std::vector<float> ages;
        std::string message;
    };
    // The first pattern is anchored at both ends and so fixes the whole message, including that
    // nothing else is printed. The second checks the singular "node".
    const Case cases[] = {
        {"no node",
         {},
         "^grainmix.dat: 0 surface nodes within 0.25 Myr of the deposition time 6.75 Ma; the age "
         "distribution needs at least 2\n$"},
        {"one node", {12.0f}, "grainmix.dat: 1 surface node within 0.25 Myr"},
        {"equal ages",
         {12.5f, 12.5f, 12.5f},
         "grainmix.dat: all 3 surface nodes within 0.25 Myr of the deposition time 6.75 Ma carry "
         "the same age 12.5 Ma; the age distribution needs a spread"},
    };
    for (const Case& c : cases) {
        grainmix::Selection sel;
        sel.sel_age = c.ages;
        sel.sel_x.assign(c.ages.size(), 0.0f);
        sel.sel_z.assign(c.ages.size(), 0.0f);
        EXPECT_EXIT(grainmix::check_selection(sel, 6.75f), testing::ExitedWithCode(1), c.message)
            << c.what;
    }
    grainmix::Selection two;
    // Two ages a tenth apart are enough. The coordinates stay empty, since the decision rests on
    // the ages.
    two.sel_age = {12.5f, 12.6f};
    grainmix::check_selection(two, 6.75f);  // returns
}

// ---------------------------------------------------------------- sampling

TEST(Sampling, FourAgesTenToForty)
{
    ScratchDir dir;
    dir.enter();
    // The ages are given out of order on purpose of the check below: detrital_sampling sorts the
    // caller's vector in place.
    std::vector<float> ages = {30.0f, 10.0f, 40.0f, 20.0f};
    grainmix::UniformGenerator g;
    auto res = std::make_unique<grainmix::Sampling>();
    grainmix::detrital_sampling(ages, g, *res);
    EXPECT_EQ(ages, (std::vector<float>{10.0f, 20.0f, 30.0f, 40.0f}));
    // The padding is a twentieth of the spread, 30 / 20 = 1.5, added at both ends. The padded
    // range of 33 split by 200 gives the width 0.165 checked further down.
    EXPECT_EQ(res->pad, 1.5f);
    EXPECT_EQ(res->range_lo, 8.5f);
    EXPECT_EQ(res->range_hi, 41.5f);
    const Bins& first = res->first;
    // The centres start at 8.5 and step by 0.165, so bin 191 is centred at 39.85 and ends near
    // 39.93. The age 40 lies beyond it, which is why the cumulative value there is 75 per cent and
    // not 100.
    ASSERT_EQ(first.nbins, 191);
    EXPECT_EQ(first.cum_percent[191], 75.0f);  // as written to the first "distfunc.dat"
    // Without the raise a random number above 0.75 would lie beyond the end of the table and have
    // no bracket. With it, that quarter of the numbers falls between the last two centres, 39.685
    // and 39.85.
    EXPECT_EQ(first.cum_frac[191], 1.0f);      // raised from 0.75
    // The age 10 lies in bin 10, centred at 9.985, so the nine bins before it are empty.
    for (int m = 1; m <= 9; ++m) EXPECT_EQ(first.cum_frac[m], 0.0f) << m;
    EXPECT_FLOAT_EQ(res->draw_width, 0.165f);

    // Every draw is at least 7.0 and lies between the first call's centres:
    // above that of the last empty leading bin, at most that of the last bin.
    for (int k = 0; k < grainmix::ndraw; ++k) {
        ASSERT_GE(res->draw[k], grainmix::min_draw);
        ASSERT_GT(res->draw[k], first.bin_centre[9]);
        ASSERT_LE(res->draw[k], first.bin_centre[191]);
        if (k > 0) {
            ASSERT_LE(res->draw[k - 1], res->draw[k]);
        }
    }

    // The second "distfunc.dat" bins the draws on the same centres; its last
    // cumulative fraction is not raised.
    const Bins& second = res->second;
    // The draws start above the centre of bin 9, so the binning of the draws must run to bin 10 at
    // least.
    ASSERT_GE(second.nbins, 10);
    for (int m = 1; m <= second.nbins; ++m) ASSERT_EQ(second.bin_centre[m], first.bin_centre[m]);
    int below = 0;
    // Counts the draws below the upper edge of the last bin, half of 0.165 above its centre.
    // Stopping at the first larger draw is enough because the draws are in ascending order, as
    // checked above.
    while (below < grainmix::ndraw && res->draw[below] < first.bin_centre[second.nbins] + 0.0825f)
        ++below;
    EXPECT_LT(second.cum_frac[second.nbins], 1.0f);
    EXPECT_NEAR(second.cum_frac[second.nbins], below / 400.0, 1e-6);

    const std::vector<std::string> dist = crlf_lines("distfunc.dat");
    ASSERT_EQ(dist.size(), static_cast<std::size_t>(second.nbins));
    for (const std::string& l : dist) EXPECT_EQ(l.size(), 45u);
    const std::vector<std::string> pdf = crlf_lines("PDFdist.dat");
    ASSERT_EQ(pdf.size(), static_cast<std::size_t>(second.nbins - 1));  // the last bin left out
    // Line i belongs to bin i + 1, since the bins count from 1.
    for (std::size_t i = 0; i < pdf.size(); ++i) {
        // Centre as in "distfunc.dat", then the cumulative fraction (not per cent).
        EXPECT_EQ(pdf[i].substr(0, 15), dist[i].substr(0, 15)) << i;
        float frac = 0.0f;
        ASSERT_EQ(std::sscanf(pdf[i].c_str() + 15, "%f", &frac), 1);
        EXPECT_NEAR(frac, second.cum_frac[i + 1], 5e-7) << i;
    }
}

TEST(Sampling, DrawsBelowSevenAreDrawnAgain)
{
    ScratchDir dir;
    dir.enter();
    // Half the distribution lies below 7.0 Ma.
    std::vector<float> ages = {5.0f, 5.5f, 6.0f, 6.5f, 7.5f, 8.0f, 8.5f, 9.0f};
    grainmix::UniformGenerator g;
    auto res = std::make_unique<grainmix::Sampling>();
    grainmix::detrital_sampling(ages, g, *res);
    // Four of the eight ages lie below 7.0, so about half of the random numbers lead to a draw
    // that is kept; the bounds 0.3 and 0.7 leave room for the bin edges.
    const grainmix::DrawReach reach = grainmix::draw_reach(res->first, res->draw_width);
    EXPECT_GT(reach.share, 0.3);
    EXPECT_LT(reach.share, 0.7);
    EXPECT_GE(*std::min_element(res->draw.begin(), res->draw.end()), 7.0f);
    // No age lies between 6.5 and 7.5, so the cumulative table is flat there and
    // the smallest draws fall in the stretch just below the bin holding 7.5.
    EXPECT_GT(res->draw.front(), 7.5f - res->draw_width - 1e-4f);
    EXPECT_LE(res->draw.front(), 7.5f);
}

TEST(Sampling, DrawsFromTheCumulativeTable)
{
    // Three bins of width 0.5 centred at 6.0, 6.5, 7.0 (cum 0, 0.5, 1.0).
    Bins b;
    b.nbins = 3;
    b.bin_centre = {};
    b.bin_centre[1] = 6.0f;
    b.bin_centre[2] = 6.5f;
    b.bin_centre[3] = 7.0f;
    b.cum_frac[1] = 0.0f;
    b.cum_frac[2] = 0.5f;
    b.cum_frac[3] = 1.0f;
    struct Case {
        float u;
        bool drawn;
        float s;
    };
    // A draw interpolates from the centre of bin J. For u = 0.25, J is 1 and the draw is 6.0 + 0.5
    // * (0.25 / 0.5) = 6.25; for u = 1.0, J is 2 and the draw is 6.5 + 0.5 = 7.0.
    const Case cases[] = {
        {0.0f, false, 0.0f},  // J = 0: no centre below, drawn again
        {0.25f, true, 6.25f}, {0.5f, true, 6.5f}, {0.75f, true, 6.75f}, {1.0f, true, 7.0f},
    };
    for (const Case& c : cases) {
        float s = -1.0f;
        EXPECT_EQ(grainmix::draw_from(b, 0.5f, c.u, s), c.drawn) << c.u;
        if (c.drawn) {
            EXPECT_FLOAT_EQ(s, c.s) << c.u;
        }
    }
    // The largest draw is 7.0 exactly, reached only by u = 1.0: no share of
    // the draws reaches 7.0.  With a wider draw the top 1/12 does.
    grainmix::DrawReach r = grainmix::draw_reach(b, 0.5f);
    EXPECT_EQ(r.largest, 7.0f);
    EXPECT_EQ(r.share, 0.0);
    // With the width 0.6 the upper half of the numbers covers 6.5 to 7.1. It reaches 7.0 after 5/6
    // of the way, which leaves 1/6 of one half, or 1/12.
    r = grainmix::draw_reach(b, 0.6f);
    EXPECT_FLOAT_EQ(r.largest, 7.1f);
    EXPECT_NEAR(r.share, 1.0 / 12.0, 1e-6);
}

// The limits are checked before any output file is opened, so a refused sample leaves no partial
// tables.
TEST(Sampling, RefusedBeforeAnyTableIsWritten)
{
    struct Case {
        const char* what;
        std::vector<float> ages;
        std::string message;
    };
    // The share needed is 400 kept draws out of 10 million tries, or 4e-05; below it the redrawing
    // could go on without filling the sample. In the last case the ages do differ in single
    // precision, whose step near 10000 is about 0.001, but a bin width of a two-hundredth of that
    // vanishes when added to 10000.
    const Case cases[] = {
        {"every age below 7",
         {3.0f, 4.0f, 5.0f},
         "^detrital sampling: the surface ages from 3 to 5 Ma give draws up to 4.9.* Ma; a share 0 "
         "of them reaches 7 Ma, at least 4e-05 needed for a sample of 400 \\(no draw reaches it, "
         "at most 10 million\\)\n$"},
        {"one age",
         {12.0f},
         "detrital sampling: 1 age given, the age distribution needs at least 2"},
        {"equal ages", {8.0f, 8.0f}, "detrital sampling: all 2 ages equal 8 Ma"},
        {"ages too close for single precision", {10000.0f, 10000.001f}, "cannot be binned"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        dir.enter();
        std::vector<float> ages = c.ages;
        grainmix::UniformGenerator g;
        auto res = std::make_unique<grainmix::Sampling>();
        EXPECT_EXIT(grainmix::detrital_sampling(ages, g, *res), testing::ExitedWithCode(1),
                    c.message)
            << c.what;
        // The child process works in the same directory, so a file it had written would be visible
        // here.
        EXPECT_FALSE(fs::exists("distfunc.dat")) << c.what;
        EXPECT_FALSE(fs::exists("PDFdist.dat")) << c.what;
    }
}

TEST(Sampling, TwoRunsGiveIdenticalTables)
{
    std::string dist[2], pdf[2];
    for (int run = 0; run < 2; ++run) {
        ScratchDir dir;
        dir.enter();
        std::vector<float> ages = {21.0f, 21.5f, 22.0f, 23.5f, 19.0f, 12.25f, 30.0f};
        // A new generator in each run starts from the same state. One shared by both runs would
        // carry on its sequence and give other draws.
        grainmix::UniformGenerator g;
        auto res = std::make_unique<grainmix::Sampling>();
        grainmix::detrital_sampling(ages, g, *res);
        dist[run] = read_file("distfunc.dat");
        pdf[run] = read_file("PDFdist.dat");
    }
    // Guards the comparisons below, which two empty texts would pass as well.
    EXPECT_FALSE(dist[0].empty());
    EXPECT_EQ(dist[0], dist[1]);
    EXPECT_EQ(pdf[0], pdf[1]);
}

// ---------------------------------------------------------------- the program

// A list-style line of reals: 15-character fields, each a number.
void expect_real_fields(const std::string& line, std::size_t fields, const std::string& file)
{
    // The length is asserted first because substr throws when it starts beyond the end of the
    // line. An ASSERT returns only from this function, so the calling test goes on with its next
    // line.
    ASSERT_EQ(line.size(), 15 * fields) << file << ": " << line;
    for (std::size_t f = 0; f < fields; ++f) {
        const std::string field = line.substr(15 * f, 15);
        const bool exponent = field.find('E') != std::string::npos;
        // Fixed form: 11 characters of number and 4 blanks; exponent form: 15.
        if (!exponent) {
            EXPECT_EQ(field.substr(11), "    ") << file << ": " << field;
        }
        char* end = nullptr;
        std::strtod(field.c_str(), &end);
        // strtod leaves end at the start of the text when it finds no number, so this tells a
        // field without a number from a true zero.
        EXPECT_TRUE(end != field.c_str()) << file << ": " << field;
    }
}

TEST(Program, RunWithAnswersOnStandardInput)
{
    ScratchDir dir;
    write_fixture(dir.path());
    const auto r =
        testing_support::run_program(testing_support::bin("grainmix"), dir.path(), "6.75\nn\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Standard output holds the dialogue and nothing more, and standard error stays empty on a
    // successful run.
    EXPECT_EQ(r.out, prompt_time + "\n" + fixture_range + "\n" + prompt_profile + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "surfagedist.dat"));

    // The five nodes of 6.5 ... 7.0 Ma, in row order; column 14 of row 4 lies
    // beyond read_run_values's 13 values a line and is found through the table's 15.
    const std::vector<std::string> grainmix_dat = {
        fixed_field(21.0, 5) + fixed_field(0.2, 7) + zero_field,
        fixed_field(21.5, 5) + fixed_field(0.3, 7) + zero_field,
        fixed_field(22.0, 5) + fixed_field(0.4, 7) + zero_field,
        fixed_field(23.5, 5) + fixed_field(1.1, 6) + fixed_field(5.0, 6),
        fixed_field(19.0, 5) + fixed_field(1.4, 6) + fixed_field(20.0, 5),
        " & time=   6.750000    ",
    };
    EXPECT_EQ(crlf_lines(dir.path() / "grainmix.dat"), grainmix_dat);

    // The statistics of the five ages, as the library computes them.
    ScratchDir ref;
    // From here bare file names mean the reference directory, while the program's files are still
    // reached through dir.path().
    ref.enter();
    // The ages stand in the row order of "grainmix.dat". The same ages and a generator in its
    // starting state must give the same bytes in the library and in the program.
    std::vector<float> ages = {21.0f, 21.5f, 22.0f, 23.5f, 19.0f};
    grainmix::UniformGenerator g;
    auto res = std::make_unique<grainmix::Sampling>();
    grainmix::detrital_sampling(ages, g, *res);
    EXPECT_EQ(read_file(dir.path() / "distfunc.dat"), read_file("distfunc.dat"));
    EXPECT_EQ(read_file(dir.path() / "PDFdist.dat"), read_file("PDFdist.dat"));
    const std::vector<std::string> dist = crlf_lines(dir.path() / "distfunc.dat");
    const std::vector<std::string> pdf = crlf_lines(dir.path() / "PDFdist.dat");
    ASSERT_EQ(dist.size(), static_cast<std::size_t>(res->second.nbins));
    ASSERT_EQ(pdf.size(), dist.size() - 1);
    for (const std::string& l : dist) expect_real_fields(l, 3, "distfunc.dat");
    for (const std::string& l : pdf) expect_real_fields(l, 2, "PDFdist.dat");
    // The first centre is range_lo = 19 - 4.5/20.
    EXPECT_EQ(dist.front().substr(0, 15), fixed_field(18.775, 5));
}

TEST(Program, ProfileOnRequestAndTwoRunsByteIdentical)
{
    const char* const tables[] = {"grainmix.dat", "surfagedist.dat", "distfunc.dat", "PDFdist.dat"};
    std::string first[4];
    for (int run = 0; run < 2; ++run) {
        ScratchDir dir;
        write_fixture(dir.path());
        // The first profile is for 6.0 and the second for 6.75, so the file compared below also
        // shows that a later profile replaces an earlier one in full.
        const auto r = testing_support::run_program(testing_support::bin("grainmix"), dir.path(),
                                                    "6.0\ny\n6.75\ny\n6.75\nn\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, prompt_time + "\n" + fixture_range + "\n" + prompt_profile + "\n" +
                             fixture_range + "\n" + prompt_profile + "\n" + fixture_range + "\n" +
                             prompt_profile + "\n");
        EXPECT_EQ(crlf_lines(dir.path() / "surfagedist.dat"), fixture_profile_6_75());
        for (int t = 0; t < 4; ++t) {
            const std::string text = read_file(dir.path() / tables[t]);
            EXPECT_FALSE(text.empty()) << tables[t];
            // The first run stores its four tables and the second is compared with them, each in a
            // new directory so that nothing is carried over.
            if (run == 0) {
                first[t] = text;
            } else {
                EXPECT_EQ(text, first[t]) << tables[t];
            }
        }
    }
}

// Runs that stop before sampling must leave no tables behind. A deposition time that selects too
// few nodes is refused with status 1; input that ends too soon gives status 2.
TEST(Program, RunsThatEndEarly)
{
    struct Case {
        const char* what;
        std::string answers;
        int status;
        std::string err_part;
        std::string grainmix_dat;  // empty: not written
    };
    const Case cases[] = {
        {"no node in the window", "3.0\nn\n", 1,
         "grainmix.dat: 0 surface nodes within 0.25 Myr of the deposition time 3 Ma; the age "
         "distribution needs at least 2\n",
         ""},  // a refused run replaces no table, "grainmix.dat" included
        {"end of input at the reply", "6.75\n", 2, "", ""},
        {"end of input at the time", "", 2, "", ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_fixture(dir.path());
        const auto r =
            testing_support::run_program(testing_support::bin("grainmix"), dir.path(), c.answers);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << c.what;
        if (c.grainmix_dat.empty()) {
            EXPECT_FALSE(fs::exists(dir.path() / "grainmix.dat")) << c.what;
        } else {
            EXPECT_EQ(read_file(dir.path() / "grainmix.dat"), c.grainmix_dat) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "distfunc.dat")) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "PDFdist.dat")) << c.what;
    }
}

// Runs the program twice per case, once with typed replies and once with options and an empty
// standard input, and requires equal status, output and files. The option --surface-profile
// matches the replies 6.75, y, 6.75, n: the profile is written and the same time is then used for
// the sampling.
TEST(Program, DepositionTimeOptionsGiveTheTablesOfTheTypedDialogue)
{
    struct Case {
        std::string typed;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"6.75\nn\n", {"--deposition-time", "6.75"}},
        {"6.75\nn\n", {"--deposition-time", "6.75", "--no-surface-profile"}},
        {"6.75\ny\n6.75\nn\n", {"--deposition-time", "6.75", "--surface-profile"}},
        {"3.0\nn\n", {"--deposition-time", "3.0"}},   // no node: the same refusal
        {"-1e3\nn\n", {"--deposition-time", "-1e3"}},  // a plain number beyond the ages
    };
    const char* const tables[] = {"grainmix.dat", "surfagedist.dat", "distfunc.dat", "PDFdist.dat"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ScratchDir typed, given;
        write_fixture(typed.path());
        write_fixture(given.path());
        const auto a = testing_support::run_program(testing_support::bin("grainmix"), typed.path(), c.typed);
        const auto b = testing_support::run_program(testing_support::bin("grainmix"), given.path(), "", c.args);
        EXPECT_EQ(b.status, a.status) << b.err;
        // The prompts and range lines are expected from the option run as well, although nothing
        // is typed.
        EXPECT_EQ(b.out, a.out);
        // A report names where the answer came from.
        std::string expected_err = a.err;
        const std::size_t at = expected_err.find("standard input");
        // "standard input" has 14 characters. The text is exchanged only where it occurs, since a
        // refusal such as the one for 3.0 may not name the source.
        if (at != std::string::npos) expected_err.replace(at, 14, "--deposition-time");
        EXPECT_EQ(b.err, expected_err);
        for (const char* t : tables) {
            // The profile file exists in just one kind of case, so both runs must first agree on
            // whether a table is there before it can be read and compared.
            ASSERT_EQ(fs::exists(given.path() / t), fs::exists(typed.path() / t)) << t;
            if (fs::exists(typed.path() / t)) {
                EXPECT_EQ(read_file(given.path() / t), read_file(typed.path() / t)) << t;
            }
        }
    }
}

TEST(Program, AFailedStartLeavesTheEarlierTablesAsTheyWere)
{
    // Missing or unreadable inputs, or no answer: nothing created or replaced.
    struct Case {
        const char* what;
        const char* removed;  // an input removed, or nullptr
        std::string answers;
        int status;
    };
    const Case cases[] = {
        {"missing stime.dat", "stime.dat", "6.75\nn\n", 2},
        {"missing agematx_new.dat", "agematx_new.dat", "6.75\nn\n", 2},
        {"missing param2.in", "param2.in", "6.75\nn\n", 2},
        {"end of input at the time", nullptr, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_fixture(dir.path());
        // The inputs are all written first and one is then taken away, so the remaining ones are
        // valid and the failure has a single cause.
        if (c.removed) fs::remove(dir.path() / c.removed);
        // Has to be set up before the program starts, because it stands for the tables of an
        // earlier run that the check at the end of the loop compares against.
        const testing_support::EarlierTables earlier(
            dir.path(), {"grainmix.dat", "surfagedist.dat", "distfunc.dat", "PDFdist.dat"});
        const auto r =
            testing_support::run_program(testing_support::bin("grainmix"), dir.path(), c.answers);
        EXPECT_EQ(r.status, c.status) << r.err;
        earlier.expect_untouched();
    }
}

}  // namespace
