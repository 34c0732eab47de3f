// Thread count and tables: the regression case run with one thread and with
// four (--threads) must write every table byte for byte the same, since each
// grid line, marker row and table row is computed by the same operations
// whichever thread takes it; and so must a run whose count changes between
// passes, as the thread policy changes it on a loaded machine.
#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "heatramp/model_state.h"
#include "heatramp/time_loop.h"
#include "support.h"

namespace fs = std::filesystem;
using testing_support::bin;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

namespace {

const fs::path regression_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "regression";

// Runs the regression inputs in dir with the given thread count.
void copy_inputs(const ScratchDir& dir)
{
    for (const char* name : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(regression_dir / name, dir.path() / name);
}

void run_case(const ScratchDir& dir, int threads)
{
    copy_inputs(dir);
    const testing_support::RunResult r =
        run_program(bin("heatramp"), dir.path(), "", {"--quiet", "--threads", std::to_string(threads)});
    ASSERT_EQ(r.status, 0) << r.err;
}

// The whole run of heatramp's main() in `dir`, with 1, 4, 7, ... 13 threads
// in turn from one pass to the next; ends the process.
[[noreturn]] void run_with_changing_count(const fs::path& dir)
{
    fs::current_path(dir);
    rio::start_program();
    auto state = std::make_unique<heatramp::ModelState>();
    heatramp::ModelState& s = *state;
    s.quiet = true;
    rio::set_model_time_source(&s.clock.time);
    heatramp::start_run(s);
    // After the fork handler's count of one.
    for (int pass = 0; heatramp::run_pass(s); ++pass) omp_set_num_threads(1 + 3 * (pass % 5));
    heatramp::finish_run(s);
    std::exit(3);
}

// Every table of both folders, byte for byte.
void expect_same_tables(const ScratchDir& a, const ScratchDir& b, const std::string& what)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(regression_dir / "expected"))
        names.push_back(e.path().filename().string());
    ASSERT_GE(names.size(), 15u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(a.path() / name));
        ASSERT_TRUE(fs::exists(b.path() / name));
        const std::string t = read_file(a.path() / name);
        EXPECT_FALSE(t.empty());
        EXPECT_TRUE(t == read_file(b.path() / name)) << name << " differs between " << what;
    }
    // Every table of b in a too (a run marker names its own run: left out).
    for (const auto& e : fs::directory_iterator(b.path())) {
        if (e.path().extension() == ".run") continue;
        EXPECT_TRUE(fs::exists(a.path() / e.path().filename())) << e.path().filename();
    }
}

}  // namespace

TEST(Threads, OneAndFourThreadsWriteTheSameTables)
{
    ScratchDir one, four;
    run_case(one, 1);
    run_case(four, 4);
    // Every table of the expected set, and nothing else written by either run.
    expect_same_tables(one, four, "1 and 4 threads");
}

TEST(Threads, ACountChangedBetweenPassesWritesTheSameTables)
{
    // The run in a fork of this process, which has run no parallel region
    // (the other runs are programs of their own), so the fork's first
    // region starts a pool of its own; the tables compared with those of
    // one thread.
    ScratchDir one, changing;
    run_case(one, 1);
    copy_inputs(changing);
    EXPECT_EXIT(run_with_changing_count(changing.path()), testing::ExitedWithCode(0), "");
    expect_same_tables(one, changing, "1 thread and a count changed every pass");
}
