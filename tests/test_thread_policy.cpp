// The shared thread policy: the values of OMP_NUM_THREADS it takes, the count
// after a look at the load (alone, beside busy processes, two runs that look
// at each other), and an unusable OMP_NUM_THREADS given to heatramp, named
// on standard error and ignored, with or without the wait policy set.
#include "runtime/thread_policy.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "support.h"

namespace {

using namespace testing_support;

TEST(ThreadPolicy, EnvironmentCountIsAWholeNumberFrom1To1024)
{
    struct Case {
        const char* value;
        int count;
    };
    const Case cases[] = {
        {"1", 1},   {"15", 15}, {"1024", 1024}, {"0", 0},      {"1025", 0},
        {"100000", 0}, {"99999999999999999999", 0}, {"-3", 0}, {"abc", 0},
        {"4x", 0},  {" 4", 0},  {"4,2", 0},     {"", 0},       {"+4", 0},
    };
    for (const Case& c : cases) {
        std::string note;
        EXPECT_EQ(runtime::environment_thread_count(c.value, note), c.count) << '"' << c.value << '"';
        EXPECT_EQ(note.empty(), c.count > 0) << '"' << c.value << '"';
    }
    std::string note;
    EXPECT_EQ(runtime::environment_thread_count(nullptr, note), 0);
    EXPECT_EQ(note, "");
    runtime::environment_thread_count("100000", note);
    EXPECT_EQ(note, "OMP_NUM_THREADS=100000 is not a whole number from 1 to 1024: ignored");
    // A control character is not copied into the message; a long value is cut.
    runtime::environment_thread_count("4\n\x1b[2J", note);
    EXPECT_EQ(note, "OMP_NUM_THREADS=4??[2J is not a whole number from 1 to 1024: ignored");
    runtime::environment_thread_count(std::string(5000, '9').c_str(), note);
    EXPECT_EQ(note, "OMP_NUM_THREADS=" + std::string(40, '9') +
                        "... is not a whole number from 1 to 1024: ignored");
}

TEST(ThreadPolicy, CountAfterALook)
{
    struct Case {
        int current, cores, others, next;
    };
    const Case cases[] = {
        {15, 15, 0, 15},   // alone: every core
        {15, 15, 15, 1},   // beside 15 busy processes: one thread, at once
        {15, 15, 100, 1},  // never fewer than one
        {15, 15, 4, 11},   // lowered at once to the free cores
        {1, 15, 0, 2},     // raised at most twofold per look ...
        {2, 15, 0, 4},
        {8, 15, 0, 15},    // ... and never beyond the cores
        {1, 15, 14, 1},
        {1, 1, 0, 1},
        {1024, 4, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::next_thread_count(c.current, c.cores, c.others), c.next)
            << c.current << " threads, " << c.cores << " cores, " << c.others << " others";
}

TEST(ThreadPolicy, TwoRunsLookingAtEachOtherShareTheCores)
{
    // Both start on all 15 cores and look at the same moments, each seeing
    // the other's count: after a few looks they hold about half the cores
    // each, and together never more than one thread beyond the cores.
    const int cores = 15;
    int a = cores, b = cores;
    for (int look = 0; look < 40; ++look) {
        const int na = runtime::next_thread_count(a, cores, b);
        const int nb = runtime::next_thread_count(b, cores, a);
        a = na;
        b = nb;
        if (look >= 6) {
            EXPECT_LE(a + b, cores + 1) << "look " << look;
            EXPECT_GE(a + b, cores - 1) << "look " << look;
        }
    }
    EXPECT_EQ(a, b);
    // One of the two ends: the other takes the cores back within four looks.
    for (int look = 0; look < 4; ++look) a = runtime::next_thread_count(a, cores, 0);
    EXPECT_EQ(a, cores);
}

TEST(ThreadPolicy, CoresAreThoseOfTheAffinityMaskAtMost)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cores = runtime::available_cores();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, CPU_COUNT(&set));
    EXPECT_GE(runtime::runnable_elsewhere(), 0);
}

TEST(ThreadPolicy, TheOptionIsUsedAsGivenAndNeverRetuned)
{
    const int before = omp_get_max_threads();
    runtime::ThreadPolicy p = runtime::start_threads(3);
    EXPECT_TRUE(p.fixed);
    EXPECT_EQ(p.threads, 3);
    EXPECT_EQ(omp_get_max_threads(), 3);
    p.next_look = 0.0;
    runtime::retune_threads(p);
    EXPECT_EQ(p.threads, 3);
    EXPECT_EQ(omp_get_max_threads(), 3);
    // Independent work takes every core, whatever the load, and keeps it.
    if (std::getenv("OMP_NUM_THREADS") == nullptr) {
        p = runtime::start_threads(0, runtime::Work::independent);
        EXPECT_TRUE(p.fixed);
        EXPECT_EQ(p.threads, runtime::available_cores());
    }
    p = runtime::start_threads(5, runtime::Work::independent);
    EXPECT_EQ(p.threads, 5);
    EXPECT_EQ(omp_get_max_threads(), 5);
    omp_set_num_threads(before);
}

// A 1000 km x 20 km grid of 10 row intervals, a footwall rising 20 km/Myr for
// 0.3 Myr: a whole run in a fraction of a second.
ExampleInputs tiny_run()
{
    Param2Values v;
    v.model_length = "1000.";
    v.model_depth = "20.";
    v.fault_dip = "70.";
    v.run_time = "0.3";
    ExampleInputs in;
    in.param2 = param2_text(v);
    in.vhist2 = "0 -20 1 400 15\n0.3 0 0 400 15\n";
    return in;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder(const std::filesystem::path& dir)
{
    // The tables; the run marker (heatramp.run) names the run, which differs.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() != ".run")
            files[e.path().filename().string()] = read_file(e.path());
    return files;
}

TEST(ThreadPolicy, UnusableEnvironmentCountIsNamedAndIgnored)
{
    ScratchDir reference;
    write_inputs(reference.path(), tiny_run());
    const RunResult one =
        run_program(bin("heatramp"), reference.path(), "", {"--quiet", "--threads", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    const auto tables = folder(reference.path());
    for (const char* value : {"100000", "0", "abc", ""}) {
        // With the wait policy left to the program (it starts itself again)
        // and set by the user (it does not).
        for (const char* wait : {"-u OMP_WAIT_POLICY", "OMP_WAIT_POLICY=PASSIVE"}) {
            SCOPED_TRACE(std::string(value) + ", " + wait);
            ScratchDir dir;
            write_inputs(dir.path(), tiny_run());
            std::vector<std::string> args = {"-u", "GOMP_SPINCOUNT"};
            if (std::string(wait).starts_with("-u"))
                args.insert(args.end(), {"-u", "OMP_WAIT_POLICY"});
            else
                args.push_back(wait);
            args.insert(args.end(),
                        {std::string("OMP_NUM_THREADS=") + value, bin("heatramp"), "--quiet"});
            const RunResult r = run_program("/usr/bin/env", dir.path(), "", args);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string line = std::string("heatramp: OMP_NUM_THREADS=") + value +
                                     " is not a whole number from 1 to 1024: ignored\n";
            // The line once (the thread runtime may add its own for a value
            // it cannot read), and the tables of the run on one thread.
            const std::size_t at = r.err.find(line);
            EXPECT_NE(at, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            const auto written = folder(dir.path());
            EXPECT_EQ(written.size(), tables.size());
            for (const auto& [name, text] : tables) {
                const auto t = written.find(name);
                EXPECT_TRUE(t != written.end() && t->second == text) << name << " differs";
            }
        }
    }
}

}  // namespace
