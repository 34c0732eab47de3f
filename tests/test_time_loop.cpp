// The main time loop and the end of the run: the triggers of each pass
// (phase change, thermal-history sample, relief snapshot, sample output, end
// test), the final pass that moves nothing, the extra step of the tracked
// rock at the end, and whole runs of the program: the table set, line counts
// and record widths, the run header, reproducibility, the progress line.
#include "heatramp/time_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "heatramp/grid/model_setup.h"
#include "heatramp/input/run_inputs.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/output/field_tables.h"
#include "heatramp/output/run_tables.h"
#include "heatramp/output/sample_tables.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using heatramp::ModelState;
using testing_support::bin;
using testing_support::crlf_lines;
using testing_support::ExampleInputs;
using testing_support::Param2Values;
using testing_support::param2_text;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;
using testing_support::write_inputs;

// Grids: the worked 100 km x 30 km example with a 60 degree fault (nj = 230,
// window rows 57..172), and a coarse 1000 km x 20 km one with a 70 degree
// fault (dx = 1 km, nj = 10, window rows 3..10) for runs of many passes.
enum class Grid { example, coarse };

Param2Values params(Grid g, const std::string& run_time, const std::string& start_age)
{
    Param2Values v;
    if (g == Grid::coarse) {
        v.model_length = "1000.";
        v.model_depth = "20.";
        v.fault_dip = "70.";
    }
    v.run_time = run_time;
    v.start_age = start_age;
    return v;
}

ExampleInputs inputs(Grid g, const std::string& vhist, const std::string& run_time,
                     const std::string& start_age = "10.0")
{
    ExampleInputs in;
    in.param2 = param2_text(params(g, run_time, start_age));
    in.vhist2 = vhist;
    return in;
}

// A history in which nothing moves, closed at the run time.
std::string still_history(const std::string& run_time)
{
    return "0 0 0 40 20\n" + run_time + " 0 0 40 20\n";
}

// A set-up state in a scratch folder that is the working directory.
struct Model {
    ScratchDir dir;
    std::unique_ptr<ModelState> s;
    explicit Model(const ExampleInputs& in)
    {
        dir.enter();
        s = testing_support::set_up_state(dir.path(), in);
    }
};

// Runs passes until the end test; returns the number of passes (the last one
// included).
int run_all_passes(ModelState& s)
{
    int n = 1;
    while (heatramp::run_pass(s)) ++n;
    return n;
}

std::vector<float> flat(const heatramp::Array2<float>& a)
{
    std::vector<float> v;
    for (int j = a.j0(); j <= a.j1(); ++j)
        for (int i = a.i0(); i <= a.i1(); ++i) v.push_back(a(i, j));
    return v;
}

// The first F8.2 field of every "chist2.dat" line: the age of the sample output.
std::vector<std::string> chist_ages(const fs::path& file)
{
    std::vector<std::string> ages;
    for (const std::string& line : crlf_lines(file)) ages.push_back(line.substr(0, 8));
    return ages;
}

// ------------------------------------------------------------ the passes

TEST(TimeLoop, AllZeroRatesStepByTheCapAndRecordOnTime)
{
    Model m(inputs(Grid::example, still_history("0.29"), "0.29", "10.1"));
    ModelState& s = *m.s;
    int pass = 0;
    std::vector<int> history_passes;  // passes that took a thermal-history sample
    bool more = true;
    while (more) {
        const int iage = s.clock.iage;
        more = heatramp::run_pass(s);
        ++pass;
        if (s.clock.iage != iage) history_passes.push_back(pass);
        EXPECT_NEAR(s.clock.time, 0.02 * pass, 1e-5) << "pass " << pass;
        EXPECT_NEAR(static_cast<double>(s.clock.dt) * s.grid.tscale, 0.02, 1e-7);
        EXPECT_EQ(s.clock.fault_start, -1.0f);
    }
    // Passes begin at 0, 0.02, ... 0.28; the one at 0.28 reaches 0.30 >= 0.29.
    EXPECT_EQ(pass, 15);
    // Near 0.1 and 0.2 Myr (the passes that begin there), and the last pass.
    EXPECT_EQ(history_passes, (std::vector<int>{6, 11, 15}));
    EXPECT_EQ(s.clock.iphase, 2);

    s.tables.thist.close();
    s.tables.chist2.close();
    const heatramp::WindowRows w = heatramp::window_rows(s);
    EXPECT_EQ(crlf_lines(m.dir.path() / "thist.dat").size(), 3u * (w.j2 - w.j1 + 1));
    // start_age 10.1: one output per 0.0505 Myr, the first in the first pass
    // (model time 0.02 after its advance).
    EXPECT_EQ(chist_ages(m.dir.path() / "chist2.dat"),
              (std::vector<std::string>{"   10.08", "   10.04", "    9.98", "    9.94",
                                        "    9.88", "    9.84"}));
    EXPECT_EQ(s.clock.isampout, 6);
}

TEST(TimeLoop, SampleOutputsFallBehindAShortInterval)
{
    // start_age 2: the interval (0.01 Myr) is shorter than the step, so every
    // pass that reaches the sample output makes one, and only one.
    Model m(inputs(Grid::example, still_history("0.29"), "0.29", "2.0"));
    EXPECT_EQ(run_all_passes(*m.s), 15);
    m.s->tables.chist2.close();
    std::vector<std::string> expected;
    char field[16];
    for (int k = 1; k <= 14; ++k) {
        std::snprintf(field, sizeof field, "%8.2f", 2.0 - 0.02 * k);
        expected.push_back(field);
    }
    EXPECT_EQ(chist_ages(m.dir.path() / "chist2.dat"), expected);
}

TEST(TimeLoop, SamplesAreRecordedBeforeTheSurfaceReset)
{
    // A sample in the air layer reads the conducted field of its pass; only
    // then do the air nodes go back to 25 degC.  Air at 100 degC before the
    // pass stays far above 25 through one step of conduction.  In passes
    // without a sample output the reset is part of the temperature step, so
    // the test covers both ways, the first pass recording and the second not.
    Model m(inputs(Grid::example, still_history("0.05"), "0.05", "10.1"));
    ModelState& s = *m.s;
    const int air_row = s.grid.jsurf / 2;
    ASSERT_GE(air_row, 2);
    s.p.nsamp = 1;
    s.samples.sample_col[1] = 500.0f;
    s.samples.sample_row[1] = static_cast<float>(air_row);
    s.samples.in_air[1] = true;  // placed in the air: not rock that surfaces
    const float hot = static_cast<float>(100.0 / s.grid.tbase);
    for (int j = 0; j <= air_row + 1; ++j)
        for (int i = 0; i <= heatramp::ni; ++i) s.fields.temp(i, j) = hot;
    const double t_surf = 25.0 / s.grid.tbase;

    for (int pass = 1; pass <= 2; ++pass) {
        const int outputs = s.clock.isampout;
        ASSERT_TRUE(heatramp::run_pass(s));
        EXPECT_EQ(s.clock.isampout - outputs, pass == 1 ? 1 : 0) << "pass " << pass;
        for (int j = 0; j <= air_row + 1; ++j)
            for (int i = 1; i <= 999; ++i)
                ASSERT_EQ(s.fields.temp(i, j), static_cast<float>(t_surf))
                    << "pass " << pass << ", node " << i << ", " << j;
    }
    // Recorded in the first pass, before the reset: near 100 degC.
    EXPECT_GT(s.samples.sample_temp[1], 90.0f);
}

TEST(TimeLoop, LastPassBeforeTheEndRecordsTheHistory)
{
    struct Case {
        const char* run_time;
        std::vector<int> passes;  // passes that took a thermal-history sample
    };
    const Case cases[] = {
        {"0.25", {6, 11, 13}},  // the last pass begins at 0.24
        {"0.21", {6, 11}},      // the pass at 0.2 is both the last and near 0.2
        {"0.05", {3}},          // shorter than dtage: only the last pass
    };
    for (const Case& c : cases) {
        Model m(inputs(Grid::coarse, still_history(c.run_time), c.run_time));
        std::vector<int> passes;
        int pass = 0;
        bool more = true;
        while (more) {
            const int iage = m.s->clock.iage;
            more = heatramp::run_pass(*m.s);
            ++pass;
            if (m.s->clock.iage != iage) passes.push_back(pass);
        }
        EXPECT_EQ(passes, c.passes) << "run_time " << c.run_time;
    }
}

TEST(TimeLoop, PhaseBeginsInThePassWhoseTimeReachesItsStart)
{
    // The model times at which passes begin, from a run in which nothing moves.
    std::vector<float> top{0.0f};
    {
        Model ref(inputs(Grid::coarse, still_history("0.29"), "0.29"));
        while (heatramp::run_pass(*ref.s)) top.push_back(ref.s->clock.time);
    }
    ASSERT_GE(top.size(), 10u);
    const float t5 = top[5];  // the time at which pass 6 begins
    const float after = std::nextafter(t5, 1.0f);
    const float before = std::nextafter(t5, 0.0f);

    struct Case {
        const char* name;
        std::vector<float> starts;  // rows 2.. (row 1 starts at 0)
        std::vector<int> begun_in;  // pass in which each of these rows begins
    };
    const Case cases[] = {
        {"exactly at a pass's time", {t5}, {6}},
        {"a hair after it", {after}, {7}},
        {"a hair before it", {before}, {6}},
        {"two rows with the same start", {t5, t5}, {6, 7}},
        {"three rows with the same start", {t5, t5, t5}, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        std::string vhist = "0 0 0 40 20\n";
        char row[80];
        for (float start : c.starts) {
            std::snprintf(row, sizeof row, "%.9g 0 0 40 20\n", static_cast<double>(start));
            vhist += row;
        }
        vhist += "0.29 0 0 40 20\n";
        Model m(inputs(Grid::coarse, vhist, "0.29"));
        ModelState& s = *m.s;
        ASSERT_EQ(s.h.history_end, static_cast<int>(c.starts.size()) + 3);
        for (std::size_t k = 0; k < c.starts.size(); ++k)
            ASSERT_EQ(s.h.phase_start[k + 2], c.starts[k]) << "the start must read back exactly";

        std::vector<int> begun;
        int pass = 0;
        bool more = true;
        while (more) {
            const int iphase = s.clock.iphase;
            more = heatramp::run_pass(s);
            ++pass;
            for (int k = iphase; k < s.clock.iphase; ++k) {
                if (k >= 2) begun.push_back(pass);
                EXPECT_TRUE(fs::exists(m.dir.path() / heatramp::isotherm_file_name(k)));
            }
            EXPECT_LE(s.clock.iphase - iphase, 1) << c.name << ": at most one phase per pass";
            if (!fs::exists(m.dir.path() / heatramp::isotherm_file_name(s.clock.iphase))) continue;
            ADD_FAILURE() << c.name << ": table of phase " << s.clock.iphase << " before it began";
        }
        EXPECT_EQ(begun, c.begun_in) << c.name;
        // The closing row at the run time is never begun.
        EXPECT_EQ(s.clock.iphase, s.h.history_end - 1) << c.name;
    }
}

TEST(TimeLoop, ReliefSnapshotInOnePassAroundTwoAndAHalfMyr)
{
    Model m(inputs(Grid::coarse, still_history("2.6"), "2.6"));
    ModelState& s = *m.s;
    const fs::path snap = m.dir.path() / "surft2.dat";
    int written_in = 0, pass = 0;
    float written_at = 0.0f;
    bool more = true;
    while (more) {
        more = heatramp::run_pass(s);
        ++pass;
        if (!written_in && fs::exists(snap)) {
            written_in = pass;
            written_at = s.clock.time;
        }
    }
    EXPECT_EQ(written_in, 125);  // the pass that advances the time to 2.5 Myr
    EXPECT_NEAR(written_at, 2.5, 1e-4);
    const std::vector<std::string> lines = crlf_lines(snap);
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines.back(), " &");
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) ASSERT_EQ(lines[k].size(), 45u);
}

// ------------------------------------------------------------ the bundled example, varied

const fs::path example_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "examples";

// The bundled example's inputs with values replaced: "fault_dip" (line 3 of
// "param2.in") or "phaseN.start", "phaseN.footwall_rate",
// "phaseN.hangingwall_rate" (row N of "vhist2.in", values 1 to 3).
ExampleInputs example_with(const std::vector<std::pair<std::string, std::string>>& values)
{
    std::vector<std::string> param2, vhist2;
    {
        std::istringstream a(read_file(example_dir / "param2.in")), b(read_file(example_dir / "vhist2.in"));
        for (std::string l; std::getline(a, l);) param2.push_back(l);
        for (std::string l; std::getline(b, l);) vhist2.push_back(l);
    }
    // Value `k` (0-based) of line `line` replaced, the rest of the line kept.
    const auto replace = [](std::string& line, int k, const std::string& v) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        words.at(static_cast<std::size_t>(k)) = v;
        line.clear();
        for (const auto& w : words) line += w + " ";
    };
    for (const auto& [name, v] : values) {
        if (name == "fault_dip") {
            replace(param2.at(2), 0, v);
            continue;
        }
        const int row = std::stoi(name.substr(5)) - 1;
        const std::string field = name.substr(name.find('.') + 1);
        const int k = field == "start" ? 0 : field == "footwall_rate" ? 1 : 2;
        replace(vhist2.at(static_cast<std::size_t>(row)), k, v);
    }
    ExampleInputs in;
    for (const auto& l : param2) in.param2 += l + "\n";
    for (const auto& l : vhist2) in.vhist2 += l + "\n";
    in.denflex = read_file(example_dir / "Denflex.in");
    return in;
}

// The samples the loop records for the inputs, from a run that moves the
// surface and the rock alone (the samples do not depend on the heat), in a
// child process: -1 when the inputs are refused before the loop.
int recorded_samples(const ExampleInputs& in)
{
    ScratchDir dir;
    write_inputs(dir.path(), in);
    int fd[2];
    if (pipe(fd) != 0) return -2;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(3);
        auto s = std::make_unique<ModelState>();
        s->record.tables = false;
        s->record.heat = false;
        s->record.console = false;
        s->quiet = true;
        heatramp::read_run_parameters(*s);
        heatramp::read_velocity_history(*s);
        heatramp::read_surface_factors(*s);
        heatramp::set_up_model(*s);
        heatramp::check_before_loop(*s);
        heatramp::run_passes(*s);
        const int n = s->clock.iage - 1;
        if (write(fd[1], &n, sizeof n) != sizeof n) _exit(3);
        _exit(0);
    }
    close(fd[1]);
    int n = -2, status = 0;
    const bool got = read(fd[0], &n, sizeof n) == sizeof n;
    close(fd[0]);
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && got) << "status " << status;
    return n;
}

// The example with one value swept over 20 or more values: every run that is
// not refused records all 50 samples of its 5 Myr.  Among them the values
// with which the nearest-pass rule recorded 20 (phase 1 at -2.5, -2.1, -1.7,
// -1.3, -1.1 km/Myr) or 49 (-3.5), and phase 2 starting just before the
// relief snapshot.
TEST(TimeLoop, EveryRunOfTheSweptExampleRecordsEverySample)
{
    std::vector<std::pair<std::string, std::string>> runs;
    for (int k = 0; k <= 20; ++k) {
        char v[32];
        std::snprintf(v, sizeof v, "%.1f", -1.0 - 0.2 * k);  // -1.0 .. -5.0
        runs.emplace_back("phase1.footwall_rate", v);
        runs.emplace_back("phase2.footwall_rate", v);
        std::snprintf(v, sizeof v, "%.3f", 1.0 + 0.1 * k);  // 1.0 .. 3.0
        runs.emplace_back("phase2.start", v);
        std::snprintf(v, sizeof v, "%.1f", 40.0 + 1.75 * k);  // 40 .. 75 degrees
        runs.emplace_back("fault_dip", v);
    }
    for (const char* v : {"-1.1", "-1.3", "-1.7", "-2.1", "-2.5", "-3.5"})
        runs.emplace_back("phase1.footwall_rate", v);
    for (const char* v : {"2.498", "2.4965", "2.4985", "2.499"}) runs.emplace_back("phase2.start", v);
    int accepted = 0;
    for (const auto& run : runs) {
        const int n = recorded_samples(example_with({run}));
        if (n == -1) continue;
        ++accepted;
        EXPECT_EQ(n, 50) << run.first << " = " << run.second;
    }
    EXPECT_GE(accepted, 80);
}

// Whole runs of the programs on reproducers of lost samples: heatramp's
// header and thist.dat (50 samples of the 116 window rows), and agefit's
// history samples.
TEST(TimeLoop, ReproducersOfLostSamplesRecordEverySample)
{
    for (const char* rate : {"-2.5", "-3.5"}) {
        ScratchDir dir;
        write_inputs(dir.path(), example_with({{"phase1.footwall_rate", rate}}));
        ASSERT_EQ(run_program(bin("heatramp"), dir.path(), "", {"--quiet"}).status, 0) << rate;
        EXPECT_EQ(crlf_lines(dir.path() / "param.dat").at(8), "    50.000") << rate;
        EXPECT_EQ(fs::file_size(dir.path() / "thist.dat"), 50u * 116u * 10002u) << rate;
        write_file(dir.path() / "obs.csv",
                   "sample,system,x_km,elevation_km,age_ma,age_err_ma\ns1,ahe,40,,7.0,0.3\n");
        ASSERT_EQ(run_program(bin("agefit"), dir.path(), "", {"--quiet", "--observed", "obs.csv"})
                      .status,
                  0)
            << rate;
        EXPECT_NE(read_file(dir.path() / "misfit.json").find("\"history_samples\": 50"),
                  std::string::npos)
            << rate;
    }
}

// A phase 2 starting at 2.4965 .. 2.4985 Myr lengthens the step (-3 to -0.5
// km/Myr) just before the snapshot time, so that the passes jump the
// half-step window about 2.5 Myr: the relief snapshot is still written.
TEST(TimeLoop, ReliefSnapshotOfAStepLengthenedJustBeforeIt)
{
    for (const char* start : {"2.4965", "2.498", "2.4985", "2.499"}) {
        ScratchDir dir;
        write_inputs(dir.path(), example_with({{"phase1.footwall_rate", "-3"},
                                               {"phase2.start", start},
                                               {"phase2.footwall_rate", "-0.5"},
                                               {"phase2.hangingwall_rate", "0"},
                                               {"phase3.footwall_rate", "-0.5"}}));
        ASSERT_EQ(run_program(bin("heatramp"), dir.path(), "", {"--quiet"}).status, 0) << start;
        const auto lines = crlf_lines(dir.path() / "surft2.dat");
        EXPECT_EQ(lines.size(), 1001u) << start;
    }
}

// Every temperature a table holds, in degC: the F10.3 fields of thist.dat
// and the isotherm tables (-1.0 there marks a node below 24 degC), the
// sample temperatures of chist2.dat (F8.2, every second field after the age).
std::vector<double> table_temperatures(const fs::path& dir)
{
    std::vector<double> t;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        const bool isot = name.rfind("isot", 0) == 0;
        if (!isot && name != "thist.dat" && name != "chist2.dat") continue;
        const bool chist = name == "chist2.dat";
        for (const auto& line : crlf_lines(e.path())) {
            const std::size_t w = chist ? 8 : 10;
            for (std::size_t k = chist ? 8 : 0; k + w <= line.size(); k += chist ? 16 : w)
                t.push_back(std::stod(line.substr(k, w)));  // a field of asterisks throws
        }
    }
    return t;
}

// A slow third phase (the footwall at 0.17 km/Myr, or the hanging wall at
// 0.26) made the temperature step unstable at the sloping land surface
// beside the fault (up to 998 612 degC and asterisks in thist.dat): every
// table now holds temperatures between the surface temperature and 750 degC
// (the example's base starts at 680 degC).
TEST(TimeLoop, ASlowPhaseAfterTheReliefIsBuiltStaysStable)
{
    const std::vector<std::vector<std::pair<std::string, std::string>>> runs = {
        {{"phase3.footwall_rate", "-0.17"}, {"phase3.hangingwall_rate", "0"}},
        {{"phase3.footwall_rate", "0"}, {"phase3.hangingwall_rate", "-0.26"}},
    };
    for (const auto& run : runs) {
        ScratchDir dir;
        write_inputs(dir.path(), example_with(run));
        ASSERT_EQ(run_program(bin("heatramp"), dir.path(), "", {"--quiet"}).status, 0);
        const std::vector<double> t = table_temperatures(dir.path());
        ASSERT_GT(t.size(), 1000000u);
        EXPECT_GE(*std::min_element(t.begin(), t.end()), 25.0) << run[0].first;
        EXPECT_LE(*std::max_element(t.begin(), t.end()), 750.0) << run[0].first;
    }
}

// The example with the full relief in every column (shape factor -1) and the
// footwall of phase 2 rising at 5 km/Myr: the surface rises above the top
// of the grid (zsurf = 9.913 km above the datum) at 3.86 Myr, which the grid
// cannot hold.  It is refused before any table is written; at 4 km/Myr its
// highest point stays at 9.51 km and the run goes ahead.
TEST(Run, ReliefAboveTheTopOfTheGridIsRefusedBeforeAnyTable)
{
    std::string full;
    for (int i = 0; i <= heatramp::ni; ++i) full += std::to_string(0.1 * i) + " -1.0\n";
    for (const char* rate : {"-5", "-4"}) {
        ScratchDir dir;
        ExampleInputs in = example_with({{"phase2.footwall_rate", rate}});
        in.denflex = full;
        write_inputs(dir.path(), in);
        const testing_support::EarlierTables earlier(dir.path());
        const auto r = run_program(bin("heatramp"), dir.path(), "", {"--quiet"});
        if (std::string(rate) == "-4") {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "the land surface rises above the top of the grid at model time 3.8603 Myr "
                  "(column 1, 9.914 km above the datum; the grid ends 9.913 km above it)\n");
        earlier.expect_untouched();
    }
}

// A run with motion (the footwall rising at 2 km/Myr, the hanging wall going
// down at 0.5 km/Myr) short enough for a test; the throw is set large enough
// for the relief rule by hand, since the real one of so short a run is not.
std::unique_ptr<Model> moving_model()
{
    auto m = std::make_unique<Model>(
        inputs(Grid::example, "0 -2.0 0.5 40 20\n0.05 0 0 40 20\n", "0.05"));
    m->s->h.throw_ = 8.0f;
    return m;
}

struct Snapshot {
    std::vector<float> temp, temp_adv, marker1, marker2, surf_time;
    std::array<float, heatramp::ni + 1> topo, surf_uplift;
    std::array<float, 11> sample_col, sample_row;
    explicit Snapshot(const ModelState& s)
        : temp(flat(s.fields.temp)),
          temp_adv(flat(s.fields.temp_adv)),
          marker1(flat(s.fields.marker.comp(1))),
          marker2(flat(s.fields.marker.comp(2))),
          surf_time(flat(s.fields.surf_time)),
          topo(s.surface.topo),
          surf_uplift(s.surface.surf_uplift),
          sample_col(s.samples.sample_col),
          sample_row(s.samples.sample_row)
    {
    }
    bool operator==(const Snapshot&) const = default;
};

TEST(TimeLoop, FinalPassMovesNothing)
{
    auto m = moving_model();
    ModelState& s = *m->s;
    std::unique_ptr<Snapshot> before_previous, before_last;
    for (;;) {
        auto snap = std::make_unique<Snapshot>(s);
        const bool more = heatramp::run_pass(s);
        before_previous = std::move(before_last);
        before_last = std::move(snap);
        if (!more) break;
    }
    ASSERT_TRUE(before_previous);
    const Snapshot end(s);
    // The pass before the last moved the surface, the rock, the samples and
    // the temperatures ...
    EXPECT_NE(before_previous->temp, before_last->temp);
    EXPECT_NE(before_previous->marker2, before_last->marker2);
    EXPECT_NE(before_previous->surf_uplift, before_last->surf_uplift);
    EXPECT_NE(before_previous->topo, before_last->topo);
    EXPECT_NE(before_previous->sample_row, before_last->sample_row);
    // ... the last one only advanced the time.
    EXPECT_TRUE(end == *before_last);
    EXPECT_GE(s.clock.time, s.p.run_time);
    EXPECT_GE(s.clock.fault_start, 0.0f);
}

TEST(TimeLoop, EndOfRunStepsTheTrackedRockOnceMore)
{
    // The end of the run is forked below: on one thread the fork holds no
    // ghost of an OpenMP worker (the leak checker of a sanitizer build would
    // report the workers it cannot stop).  Thread counts are compared in
    // test_threads.
    omp_set_num_threads(1);
    auto m = moving_model();
    ModelState& s = *m->s;
    heatramp::run_passes(s);
    // The end of the run in a child process; its tables land in the folder.
    EXPECT_EXIT(heatramp::finish_run(s), testing::ExitedWithCode(0),
                "^END without AGE Matrix Calculation\n$");
    const std::string written = read_file(m->dir.path() / "posit.dat");

    // The same tables written here from the state the loop left, without and
    // with one more advance_markers step.
    const heatramp::StoredWindow w = heatramp::stored_window(s);
    auto tables_in = [&](const char* sub) {
        const fs::path d = m->dir.path() / sub;
        fs::create_directory(d);
        fs::current_path(d);
        heatramp::write_position_tables(s, w);
        fs::current_path(m->dir.path());
        return read_file(d / "posit.dat");
    };
    const std::string without = tables_in("without");
    heatramp::advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
    const std::string with = tables_in("with");
    EXPECT_NE(without, with);
    EXPECT_EQ(written, with);
}

// ------------------------------------------------------------ whole runs

// The tables of a run: every file of the folder but the three inputs.
std::map<std::string, std::string> tables_of(const fs::path& dir)
{
    std::map<std::string, std::string> t;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "param2.in" || name == "vhist2.in" || name == "Denflex.in") continue;
        // The run marker names this run (its id, the tables' inodes and times):
        // no two runs share it.  Its own tests check it.
        if (name == "heatramp.run") continue;
        t[name] = read_file(e.path());
    }
    return t;
}

TEST(Run, TableSetLineCountsAndRecordWidths)
{
    ScratchDir dir;
    write_inputs(dir.path(), inputs(Grid::example, still_history("0.29"), "0.29", "10.1"));
    const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard error is no terminal here: the stop message and nothing else.
    EXPECT_EQ(r.err, "END without AGE Matrix Calculation\n");
    EXPECT_EQ(r.out,
              " Angle of the fault=    60.10110    \n Avg grad first 10km =    21.60283    \n");

    // nj = 230, window rows 57..172 (116), j3 = 388 (fault_x 40, half-width
    // 1 km), so a "stime.dat" line holds 388 + 115 + 1 = 504 fields.
    struct Table {
        std::size_t lines;
        std::size_t width;  // characters of every record, CR LF excluded
    };
    const std::map<std::string, Table> expected = {
        {"geotherm.dat", {173, 45}},   {"isot1.dat", {231, 10010}},
        {"isot2.dat", {231, 10010}},   {"thist.dat", {3 * 116, 10000}},
        {"chist2.dat", {6, 40}},       {"samp-pos2.dat", {6, 28}},
        {"par-tkt.dat", {116, 10010}}, {"param.dat", {13, 10}},
        {"surface.dat", {1001, 60}},   {"buoyforce.dat", {8192, 30}},
        {"mantleflex.dat", {8192, 30}}, {"FFT.dat", {8192, 45}},
        {"posit.dat", {230, 10000}},   {"stime.dat", {116, 5040}},
    };
    std::set<std::string> names;
    for (const auto& [name, text] : tables_of(dir.path())) names.insert(name);
    std::set<std::string> expected_names;
    for (const auto& [name, t] : expected) expected_names.insert(name);
    EXPECT_EQ(names, expected_names) << "no surft2.dat in a run shorter than 2.5 Myr";

    for (const auto& [name, t] : expected) {
        const std::vector<std::string> lines = crlf_lines(dir.path() / name);
        EXPECT_EQ(lines.size(), t.lines) << name;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k].size() != t.width) {
                ADD_FAILURE() << name << " line " << k + 1 << " has " << lines[k].size()
                              << " characters, not " << t.width;
                break;
            }
    }

    // The run header, one value per line.
    EXPECT_EQ(read_file(dir.path() / "param.dat"),
              "  1000.000\r\n   100.000\r\n    30.000\r\n     0.522\r\n     0.290\r\n"
              "    10.100\r\n   552.912\r\n     0.100\r\n     3.000\r\n   172.000\r\n"
              "   388.000\r\n    57.000\r\n    10.000\r\n");
    // "par-tkt.dat": the header value of the row, then nage = 2.9 for rock
    // that has not reached the surface; below row 12, 0.0.
    const std::vector<std::string> tkt = crlf_lines(dir.path() / "par-tkt.dat");
    EXPECT_EQ(tkt[4].substr(0, 30), "     0.290     2.900     2.900");
    EXPECT_EQ(tkt[13].substr(0, 20), "     0.000     2.900");
    // "stime.dat": nothing surfaced, start_age - run_time - 1 everywhere.
    for (const std::string& line : crlf_lines(dir.path() / "stime.dat"))
        for (std::size_t k = 0; k < line.size(); k += 10)
            ASSERT_EQ(line.substr(k, 10), "     8.810");
    // "surface.dat": flat and unflexed at the datum ... column 0 takes the
    // flexure of column 1, and value 4 is value 3 minus value 2.
    const std::vector<std::string> surf = crlf_lines(dir.path() / "surface.dat");
    EXPECT_EQ(surf[0].substr(30, 15), surf[1].substr(30, 15));
    for (const std::string& line : surf) {
        const double e0 = std::stod(line.substr(15, 15)), e1 = std::stod(line.substr(30, 15));
        const double d = std::stod(line.substr(45, 15));
        ASSERT_NEAR(d, e1 - e0, 1e-5 * (1.0 + std::fabs(d)));
    }
}

TEST(Run, TwoRunsOfTheSameInputAreIdentical)
{
    // Motion on the coarse grid: the footwall rises at 20 km/Myr for 0.3 Myr,
    // a throw of 5.7 km along the fault, about 5.4 km vertically.
    const ExampleInputs in =
        inputs(Grid::coarse, "0 -20 1 400 15\n0.15 -18 0 400 15\n0.3 0 0 400 15\n", "0.3");
    ScratchDir a, b;
    write_inputs(a.path(), in);
    write_inputs(b.path(), in);
    const testing_support::RunResult ra = run_program(bin("heatramp"), a.path());
    const testing_support::RunResult rb = run_program(bin("heatramp"), b.path());
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    const auto ta = tables_of(a.path()), tb = tables_of(b.path());
    ASSERT_EQ(ta.size(), tb.size());
    for (const auto& [name, text] : ta) EXPECT_TRUE(tb.at(name) == text) << name;
    // The rock did move and reach the surface: some ages are not start_age -
    // run_time - 1 = 8.7.
    EXPECT_NE(ta.at("stime.dat").find("     9."), std::string::npos);
    EXPECT_TRUE(ta.count("isot3.dat"));
}

TEST(Run, ARefusedOrFailedStartLeavesEveryFileAsItWas)
{
    struct Case {
        const char* what;
        ExampleInputs in;
        const char* missing;  // an input file removed, or nullptr
        int status;
        const char* message;  // a piece of standard error
    };
    ExampleInputs broken_value = inputs(Grid::example, still_history("1.0"), "1.0");
    broken_value.param2.replace(broken_value.param2.find("60."), 3, "6O.");
    const std::vector<Case> cases = {
        {"missing param2.in", inputs(Grid::example, still_history("1.0"), "1.0"), "param2.in", 2,
         "param2.in"},
        {"unreadable fault dip", broken_value, nullptr, 1, "INPUT FILE NOT FOUND OR DATA MISSING"},
        // The default history: a vertical throw of 1.73 km, too small for the relief rule.
        {"relief rule", testing_support::default_example_inputs(), nullptr, 1, "throw 1.7321 km"},
        // 10^7 km/Myr would give a step of about 2.6e-10 Myr, below the 1.2e-7
        // Myr by which a 4-byte model time near 1 Myr can grow; such a rate is
        // refused as read, far beyond the fastest fault.
        {"rates too fast to advance the model time",
         inputs(Grid::example, "0 0 0 40 20\n0.5 -1e7 0 40 20\n1.0 0 0 40 20\n", "1.0"), nullptr, 1,
         "vhist2.in: row 2 footwall_rate = -1e+07 km/Myr lies outside -100 to 100 km/Myr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_inputs(dir.path(), c.in);
        if (c.missing) fs::remove(dir.path() / c.missing);
        const testing_support::EarlierTables earlier(dir.path());
        const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        earlier.expect_untouched();
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 14u + 3u - (c.missing ? 1u : 0u)) << "no file was added";
    }
}

TEST(Run, InputsThatRunButSurpriseAreWarnedAbout)
{
    const std::string closed = "0 -20 1 400 15\n0.3 0 0 400 15\n";
    std::string short_denflex;
    for (int i = 0; i < 800; ++i) short_denflex += "0 0.5\n";
    std::string padded_denflex = short_denflex;
    for (int i = 800; i <= 1000; ++i) padded_denflex += "0 0\n";
    struct Case {
        const char* what;
        ExampleInputs in;
        const char* warning;  // the whole line on standard error
    };
    ExampleInputs short_surface = inputs(Grid::coarse, closed, "0.3");
    short_surface.denflex = short_denflex;
    const std::vector<Case> cases = {
        {"no closing history row", inputs(Grid::coarse, "0 -20 1 400 15\n0.29 -18 0 400 15\n", "0.3"),
         "heatramp: warning: vhist2.in: the last row starts at 0.29 Myr, before run_time 0.3 Myr: "
         "its footwall slip up to run_time is not counted in the throw; close the file with a row "
         "starting at run_time\n"},
        {"800 surface factors", short_surface,
         "heatramp: warning: Denflex.in: 800 lines, 1001 expected (one per grid column 0..1000); "
         "columns 800..1000 get a shape factor of 0\n"},
        {"start_age below run_time", inputs(Grid::coarse, closed, "0.3", "0.2"),
         "heatramp: warning: param2.in: start_age 0.2 Ma is smaller than run_time 0.3 Myr: the run "
         "ends at an age of -0.1 Ma\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_inputs(dir.path(), c.in);
        const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string(c.warning) + "END without AGE Matrix Calculation\n");
    }

    // The warning changes no table: the same run with the missing factors given as 0.
    ScratchDir a, b;
    write_inputs(a.path(), short_surface);
    ExampleInputs padded = short_surface;
    padded.denflex = padded_denflex;
    write_inputs(b.path(), padded);
    ASSERT_EQ(run_program(bin("heatramp"), a.path()).status, 0);
    const testing_support::RunResult rb = run_program(bin("heatramp"), b.path());
    ASSERT_EQ(rb.status, 0);
    EXPECT_EQ(rb.err, "END without AGE Matrix Calculation\n");
    const auto ta = tables_of(a.path()), tb = tables_of(b.path());
    ASSERT_EQ(ta.size(), tb.size());
    for (const auto& [name, text] : ta) EXPECT_TRUE(tb.at(name) == text) << name;
}

// An interrupt in the middle of the loop, with the run's threads at work:
// status 128 + SIGTERM, the one-line report with the model time, the tables
// of an earlier run exactly as they were and no temporary file left.
TEST(Run, AnInterruptedRunReplacesNoTable)
{
    ScratchDir dir;
    // 1000 passes of 0.02 Myr on the example grid: long enough to be caught.
    write_inputs(dir.path(), inputs(Grid::example, still_history("20.0"), "20.0", "30.0"));
    const testing_support::EarlierTables earlier(dir.path());
    const std::string program = bin("heatramp");
    const fs::path err_path = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        if (std::freopen(err_path.c_str(), "w", stderr) == nullptr) _exit(127);
        execl(program.c_str(), program.c_str(), "--threads", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Interrupt once the history table is being written under its temporary name.
    auto staged = [&] {
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".thist.dat.tmp-", 0) == 0) return true;
        return false;
    };
    for (int k = 0; k < 2000 && !staged(); ++k) usleep(5000);
    EXPECT_TRUE(staged()) << "the run did not reach its loop";
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    const std::string err = read_file(err_path);
    fs::remove(err_path);
    EXPECT_TRUE(testing::Matches(testing::ContainsRegex(
        "^heatramp: interrupted at model time [0-9]+\\.[0-9]{3} Myr; no table was replaced\n$"))(
        err))
        << err;
    earlier.expect_untouched();
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path().filename();
}

TEST(Run, ProgressLineOnATerminalIsErasedBeforeTheStopMessage)
{
    ScratchDir dir;
    // 75 passes: the line is first shown after 64.
    write_inputs(dir.path(), inputs(Grid::coarse, still_history("1.5"), "1.5"));
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    const std::string program = bin("heatramp");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        (void)out;
        dup2(slave, 2);
        close(master);
        close(slave);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program has ended
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string line = "\rheatramp: ";
    ASSERT_EQ(text.rfind(line, 0), 0u) << text;
    EXPECT_NE(text.find(" of 1.500 Myr, "), std::string::npos) << text;
    EXPECT_NE(text.find(" %"), std::string::npos) << text;
    // The line is overwritten with blanks and the cursor put back before the
    // stop message (the terminal turns its line feed into CR LF).
    const std::size_t end = text.find("END without AGE Matrix Calculation");
    ASSERT_NE(end, std::string::npos) << text;
    const std::size_t shown = text.rfind(line, end);
    const std::size_t width = text.find('\r', shown + 1) - shown - 1;
    EXPECT_EQ(text.substr(end - width - 2, width + 2), "\r" + std::string(width, ' ') + "\r");
    EXPECT_EQ(text.substr(end), "END without AGE Matrix Calculation\r\n");
}

} // namespace

namespace {

// A history set by hand on a state: rows of {start (Myr), footwall rate
// (km/Myr)}, each with the fault at 40 km and turning flat at 20 km, the last
// row closing it; a throw of 100 km, ample for the relief rule.
void set_history(ModelState& m, std::initializer_list<std::pair<float, float>> rows)
{
    int k = 1;
    for (const auto& [start, rate] : rows) {
        m.h.phase_start[k] = start;
        m.h.footwall_rate[k] = rate;
        m.h.fault_x[k] = 40.0f;
        m.h.flat_depth[k] = 20.0f;
        ++k;
    }
    m.h.history_end = k - 1;
    m.h.throw_ = 100.0f;
}

}  // namespace

// Bounded work: a run whose time-step rule needs more than max_steps passes is
// refused before the loop, naming the count.  The rates of "vhist2.in" are
// refused beyond 100 km/Myr, with which no run reaches the bound; a state
// given 500 km/Myr by hand (steps of 0.02 dz / rate = 6.96e-6 Myr, 2.9 million
// of them in 20 Myr) shows it.
TEST(CheckBeforeLoopDeathTest, MoreThanTwoMillionStepsRefused)
{
    auto s = testing_support::example_grid();
    ModelState& m = *s;
    m.p.run_time = 20.0f;
    m.surface.surface_factor.fill(1.0f);  // no relief: 2000 km of throw stays inside the grid
    set_history(m, {{0.0f, 500.0f}, {20.0f, 0.0f}});
    EXPECT_EXIT(heatramp::check_before_loop(m), testing::ExitedWithCode(1),
                "^vhist2\\.in: the run needs more than 2000000 time steps \\(2\\.88e\\+06 by phase 1, "
                "whose rates give steps of 6\\.95.*e-06 Myr\\); a run may take at most 2000000\n$");
    m.h.footwall_rate[1] = 100.0f;  // 575 000 steps
    heatramp::check_before_loop(m);
}

// "samp-pos2.dat" holds a sample's x and depth in six columns (at most 999.99
// km).  A sample is refused before the loop when the motion of the run could
// carry it beyond that, or it starts there; a sample that cannot reach the
// field's end runs, even on a 1000 km section.  The blocks rest until 8.5 Myr
// and move for the last Myr (the relief rule has ended by then).
TEST(CheckBeforeLoopDeathTest, SamplesThatCouldOutgrowSampPos2Refused)
{
    struct Case {
        const char* what;
        float model_length, model_depth, col, row, rate;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"at the right edge of a 1000 km section", 1000.0f, 30.0f, 1000.0f, 10.0f, 0.0f,
         "^param2\\.in: sample 1 may reach x = 1000\\.00 km \\(from 1000\\.00 km, with at most "
         "0\\.00 km of motion in the run\\); samp-pos2\\.dat holds positions up to 999\\.99 km\n$"},
        {"carried to the right edge", 1000.0f, 30.0f, 999.0f, 10.0f, 5.0f,
         "^param2\\.in: sample 1 may reach x = 1000\\.0[0-9] km \\(from 999\\.00 km, with at most "
         "5\\.00 km of motion"},
        {"too slow to reach it", 1000.0f, 30.0f, 999.0f, 10.0f, 0.5f, nullptr},
        {"far from it", 1000.0f, 30.0f, 400.0f, 10.0f, 100.0f, nullptr},
        {"at the base of a 990 km deep grid", 100.0f, 990.0f, 40.0f, 1.0e9f, 0.0f,
         "^param2\\.in: sample 1 may reach a depth below the grid top of 1000\\.00 km"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = testing_support::example_grid();
        ModelState& m = *s;
        m.p.run_time = 9.5f;
        set_history(m, {{0.0f, 0.0f}, {8.5f, c.rate}, {9.5f, 0.0f}});
        m.p.model_length = c.model_length;
        m.p.model_depth = c.model_depth;
        m.p.nsamp = 1;
        m.samples.sample_col[1] = c.col;
        m.samples.sample_row[1] = std::min(c.row, static_cast<float>(m.grid.nj));
        if (c.refusal != nullptr)
            EXPECT_EXIT(heatramp::check_before_loop(m), testing::ExitedWithCode(1), c.refusal);
        else
            heatramp::check_before_loop(m);
    }
}
