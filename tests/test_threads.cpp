// Thread count and tables: the regression case run with one thread and with
// four (--threads) must write every table byte for byte the same, since each
// grid line, marker row and table row is computed by the same operations
// whichever thread takes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using testing_support::bin;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::ScratchDir;

namespace {

const fs::path regression_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "regression";

// Runs the regression inputs in dir with the given thread count.
void run_case(const ScratchDir& dir, int threads)
{
    for (const char* name : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(regression_dir / name, dir.path() / name);
    const testing_support::RunResult r =
        run_program(bin("heatramp"), dir.path(), "", {"--quiet", "--threads", std::to_string(threads)});
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace

TEST(Threads, OneAndFourThreadsWriteTheSameTables)
{
    ScratchDir one, four;
    run_case(one, 1);
    run_case(four, 4);
    // Every table of the expected set, and nothing else written by either run.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(regression_dir / "expected"))
        names.push_back(e.path().filename().string());
    ASSERT_GE(names.size(), 15u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(one.path() / name));
        ASSERT_TRUE(fs::exists(four.path() / name));
        const std::string a = read_file(one.path() / name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == read_file(four.path() / name)) << name << " differs between 1 and 4 threads";
    }
    for (const auto& e : fs::directory_iterator(four.path()))
        EXPECT_TRUE(fs::exists(one.path() / e.path().filename())) << e.path().filename();
}
