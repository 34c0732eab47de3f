// Run markers: a folder's table set is consistent as a whole.  heatramp and
// agematx hold run.lock while they write and leave <program>.run at their
// normal end; agematx and grainmix refuse, naming it, a folder whose run is
// in progress or whose tables come from different runs; a run removes the
// staged files of processes that no longer exist.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "fixture.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A whole run in a fraction of a second (the grid of the command-line tests).
ExampleInputs tiny_run(const char* run_time = "0.3")
{
    Param2Values v;
    v.model_length = "1000.";
    v.model_depth = "20.";
    v.fault_dip = "70.";
    v.run_time = run_time;
    ExampleInputs in;
    in.param2 = param2_text(v);
    in.vhist2 = std::string("0 -20 1 400 15\n") + run_time + " 0 0 400 15\n";
    return in;
}

RunResult run_heatramp(const fs::path& dir)
{
    return run_program(bin("heatramp"), dir, "", {"--threads", "2"});
}
RunResult run_agematx(const fs::path& dir)
{
    return run_program(bin("agematx"), dir, "", {"--systems", "aft", "--threads", "2"});
}

// The lines of a marker that start with `kind`.
std::vector<std::string> marker_lines(const fs::path& f, const std::string& kind)
{
    std::vector<std::string> out;
    std::istringstream in(read_file(f));
    for (std::string l; std::getline(in, l);)
        if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
    return out;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t ended_process()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

// heatramp's marker lists every table it put in place with its size and
// inode; agematx's names the heatramp run it read; no lock is left.
TEST(RunMarker, EachProgramMarksItsTablesAndTheRunItRead)
{
    ScratchDir dir;
    write_inputs(dir.path(), tiny_run());
    ASSERT_EQ(run_heatramp(dir.path()).status, 0);
    const auto runs = marker_lines(dir.path() / "heatramp.run", "run");
    ASSERT_EQ(runs.size(), 1u);
    const std::string id = runs[0].substr(4, runs[0].rfind(' ') - 4);
    std::map<std::string, std::string> listed;
    for (const auto& l : marker_lines(dir.path() / "heatramp.run", "table")) {
        std::istringstream w(l.substr(6));
        std::string size, checksum, name;
        w >> size >> checksum >> name;
        listed[name] = size;
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(".dat")) continue;
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed[name], std::to_string(fs::file_size(e.path()))) << name;
    }
    EXPECT_EQ(listed.size(), 16u - 2u);  // the tables of a run shorter than 2.5 Myr
    ASSERT_EQ(run_agematx(dir.path()).status, 0);
    EXPECT_EQ(marker_lines(dir.path() / "agematx.run", "from"),
              std::vector<std::string>{"from heatramp " + id});
    EXPECT_EQ(marker_lines(dir.path() / "agematx.run", "table").size(), 2u);
    EXPECT_FALSE(fs::exists(dir.path() / "run.lock"));
    // A copy of the folder (other inodes and times) is the same run.
    ScratchDir copy;
    fs::copy(dir.path(), copy.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_agematx(copy.path()).status, 0);
}

// The mixes that two programs in one folder used to make: each is refused
// with one line naming the table or the marker, status 1, no table written.
TEST(RunMarker, MixedOrUnfinishedRunsAreRefused)
{
    ScratchDir other;
    write_inputs(other.path(), tiny_run("0.4"));
    ASSERT_EQ(run_heatramp(other.path()).status, 0);
    // A process that is alive while the cases run: it holds the lock.
    const pid_t live = fork();
    if (live == 0) {
        pause();
        _exit(0);
    }
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        const char* program;
        std::string says;
    };
    const std::string in_progress = "run.lock: a run of heatramp (process " + std::to_string(live) +
                                    ") is writing its tables in this folder";
    const Case cases[] = {
        {"heatramp writing",
         [&](const fs::path& d) {
             write_file(d / "run.lock", "heatramp " + std::to_string(live) + "\n");
         },
         "agematx", "agematx: " + in_progress},
        {"heatramp writing, grainmix",
         [&](const fs::path& d) {
             write_file(d / "run.lock", "heatramp " + std::to_string(live) + "\n");
         },
         "grainmix", "grainmix: " + in_progress},
        {"a second heatramp",
         [&](const fs::path& d) {
             write_file(d / "run.lock", "heatramp " + std::to_string(live) + "\n");
         },
         "heatramp",
         "heatramp: run.lock: heatramp (process " + std::to_string(live) +
             ") is writing its tables in this folder; one run at a time in a folder"},
        {"stime.dat of another run",
         [&](const fs::path& d) {
             fs::copy_file(other.path() / "stime.dat", d / "stime.dat",
                           fs::copy_options::overwrite_existing);
         },
         "agematx",
         "agematx: stime.dat is not the table of the run in heatramp.run (it was "
         "replaced since)"},
        {"a table the run did not write",
         [&](const fs::path& d) {
             std::string m = read_file(d / "heatramp.run");
             const std::size_t at = m.find(" thist.dat\n");
             m.erase(m.rfind('\n', at) + 1, at + 11 - m.rfind('\n', at) - 1);
             write_file(d / "heatramp.run", m);
         },
         "agematx",
         "agematx: thist.dat is not the table of the run in heatramp.run (that run "
         "did not write it)"},
        {"agematx_new.dat of the run before",
         [&](const fs::path& d) { ASSERT_EQ(run_heatramp(d).status, 0); }, "grainmix",
         "grainmix: agematx.run: its tables were made from another run of heatramp "
         "than the one in heatramp.run"},
        {"a damaged marker (found by the fuzz test: its id went into agematx.run)",
         [&](const fs::path& d) {
             std::string m = read_file(d / "heatramp.run");
             m.replace(m.find(' ') + 4, 1, "*");
             write_file(d / "heatramp.run", m);
         },
         "agematx", "heatramp.run line 1: \"run "},
        {"agematx_new.dat of another folder",
         [&](const fs::path& d) { write_file(d / "agematx_new.dat", read_file(d / "stime.dat")); },
         "grainmix", "grainmix: agematx_new.dat is not the table of the run in agematx.run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_inputs(dir.path(), tiny_run());
        ASSERT_EQ(run_heatramp(dir.path()).status, 0);
        ASSERT_EQ(run_agematx(dir.path()).status, 0);
        c.change(dir.path());
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path()))
            before[e.path().filename().string()] = read_file(e.path());
        const RunResult r = run_program(bin(c.program), dir.path(), "",
                                        std::string(c.program) == "grainmix"
                                            ? std::vector<std::string>{"--deposition-time", "9.8"}
                                            : std::vector<std::string>{});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path()))
            after[e.path().filename().string()] = read_file(e.path());
        EXPECT_TRUE(after == before) << "the refusal changed the folder";
    }
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
}

// A run killed with SIGKILL leaves its lock and its staged tables: the next
// run in the folder removes those of processes that no longer exist (and
// keeps those of a live one), replaces the lock and leaves none.
TEST(RunMarker, ARunRemovesTheLeftoversOfDeadProcesses)
{
    ScratchDir dir;
    write_inputs(dir.path(), tiny_run());
    const std::string dead = std::to_string(ended_process());
    const std::string alive = std::to_string(getpid());
    write_file(dir.path() / "run.lock", "heatramp " + dead + "\n");
    const char* left[] = {".thist.dat.tmp-", ".stime.dat.tmp-", ".isot1.dat.tmp-"};
    for (const char* f : left) write_file(dir.path() / (f + dead), "partial");
    write_file(dir.path() / (".posit.dat.tmp-" + dead + "-2"), "partial");
    write_file(dir.path() / (".thist.dat.tmp-" + alive), "another run's");
    write_file(dir.path() / ".notes.tmp-x", "not a staged table");
    ASSERT_EQ(run_heatramp(dir.path()).status, 0);
    std::vector<std::string> hidden;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path().filename().string());
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{".notes.tmp-x", ".thist.dat.tmp-" + alive}));
    EXPECT_FALSE(fs::exists(dir.path() / "run.lock"));
    EXPECT_TRUE(fs::exists(dir.path() / "heatramp.run"));
    // agematx reads the run (the dead lock is no run in progress).
    write_file(dir.path() / "run.lock", "heatramp " + dead + "\n");
    EXPECT_EQ(run_agematx(dir.path()).status, 0);
}

// agematx started again and again while heatramp replaces the tables of an
// earlier run: every agematx either refuses the folder, naming run.lock or
// heatramp.run, or computes the ages of one run, the earlier or the new one,
// never of a mix (5 to 7 of 20 used to).
TEST(RunMarker, AgematxDuringAHeatrampRunReadsOneRunOrNone)
{
    ScratchDir dir, first, second;
    write_inputs(first.path(), tiny_run("0.3"));
    write_inputs(second.path(), tiny_run("0.4"));
    ASSERT_EQ(run_heatramp(first.path()).status, 0);
    ASSERT_EQ(run_agematx(first.path()).status, 0);
    ASSERT_EQ(run_heatramp(second.path()).status, 0);
    ASSERT_EQ(run_agematx(second.path()).status, 0);
    const std::string ages_first = read_file(first.path() / "ages-aft.dat");
    const std::string ages_second = read_file(second.path() / "ages-aft.dat");
    ASSERT_NE(ages_first, ages_second);

    int refused = 0, read_first = 0, read_second = 0, heatramp_refused = 0;
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    for (int trial = 0; trial < 6; ++trial) {
        for (const auto& e : fs::directory_iterator(first.path()))
            fs::copy(e.path(), dir.path() / e.path().filename(),
                     fs::copy_options::overwrite_existing);
        // The earlier run, as a copy with its markers.
        write_inputs(dir.path(), tiny_run("0.4"));
        const std::string program = bin("heatramp");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                _exit(127);
            execl(program.c_str(), program.c_str(), "--threads", "2", static_cast<char*>(nullptr));
            _exit(127);
        }
        // agematx again and again until heatramp has ended (the last one after it).
        for (int k = 0;; ++k) {
            int st = 0;
            const bool ended = waitpid(pid, &st, k < 2000 ? WNOHANG : 0) == pid;
            const RunResult r = run_agematx(dir.path());
            if (r.status == 0) {
                const std::string a = read_file(dir.path() / "ages-aft.dat");
                EXPECT_TRUE(a == ages_first || a == ages_second) << "trial " << trial << ", " << k;
                (a == ages_first ? read_first : read_second) += 1;
            } else {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_TRUE(r.err.find("run.lock") != std::string::npos ||
                            r.err.find("heatramp.run") != std::string::npos ||
                            r.err.find("run header") != std::string::npos)
                    << r.err;
                ++refused;
            }
            if (ended) {
                // heatramp ends normally, or, when it reached its first
                // table while an agematx was writing its own, is refused.
                ASSERT_TRUE(WIFEXITED(st));
                if (WEXITSTATUS(st) != 0) {
                    EXPECT_EQ(WEXITSTATUS(st), 1);
                    EXPECT_NE(read_file(err).find("run.lock: agematx (process"), std::string::npos)
                        << read_file(err) << " (this trial's heatramp: " << pid << ", trial "
                        << trial << ", step " << k << ")";
                    ++heatramp_refused;
                }
                break;
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read_second + heatramp_refused, 0);
    fs::remove(err);
    RecordProperty("refused", refused);
    RecordProperty("first", read_first);
    RecordProperty("second", read_second);
}

// A window of 5 rows (the grid of 7 row intervals): param.dat has 5 lines,
// without start_age; agematx takes the lines it lacks from heatramp.run,
// which holds the whole header, and refuses the folder without it.
TEST(RunMarker, AWindowOfFiveRowsIsReadWithTheMarkersHeader)
{
    ScratchDir dir;
    const fs::path seeds = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "fuzz" / "seeds";
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(seeds / f, dir.path() / f);
    ASSERT_EQ(run_heatramp(dir.path()).status, 0);
    ASSERT_EQ(crlf_lines(dir.path() / "param.dat").size(), 5u);
    ASSERT_EQ(crlf_lines(dir.path() / "stime.dat").size(), 5u);
    const auto header = marker_lines(dir.path() / "heatramp.run", "header");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(std::count(header[0].begin(), header[0].end(), ' '), 13) << header[0];
    const RunResult r = run_agematx(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(crlf_lines(dir.path() / "ages-aft.dat").size(), 5u);
    fs::remove(dir.path() / "heatramp.run");
    const RunResult cut = run_agematx(dir.path());
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err,
              "agematx: param.dat: the run header has 5 lines and heatramp.run gives no "
              "other; run_time and start_age (lines 5 and 6) are needed\n");
}
