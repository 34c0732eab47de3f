// The run header "param.dat" checked against itself and the tables, the
// short header of a window of fewer than 13 rows, and table sizes checked
// before anything is allocated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agematx/run_tables.h"
#include "recordio/recordio.h"

namespace fs = std::filesystem;
using agematx::RunTables;

namespace {

// A hand-made run of `rows` window rows, j3 3 (so 3 + rows values per
// stime.dat line), 3 samples of 0.1 Myr, run_time 0.3, start_age 10; the
// header has 13 lines or, as heatramp writes it for a short window, `rows`.
// Row r, column i: surfaced at sample 2 (9.85 Ma) in column 1, never
// elsewhere; sample k is 100 r + 10 i + k °C.
struct HandRun {
    fs::path dir;
    HandRun(const std::string& name, int rows, bool short_header, float header_change = 0.0f,
            int changed_line = 0)
        : dir(fs::temp_directory_path() / (name + std::to_string(getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path old = fs::current_path();
        fs::current_path(dir);
        const rio::Layout one = rio::Layout::parse("1001F10.3");
        const std::vector<float> header = {1000.f, 100.f, 30.f,        0.522f, 0.3f, 10.f, 552.9f,
                                           0.1f,   3.f,   56.f + rows, 3.f,    57.f, 10.f};
        // A changed line is changed in param.dat only (par-tkt.dat keeps the run's).
        std::vector<float> param = header;
        if (changed_line > 0) param[static_cast<std::size_t>(changed_line - 1)] = header_change;
        const int fields = 3 + rows;
        {
            rio::OutputFile f("param.dat");
            const int n = short_header ? rows : 13;
            for (int k = 0; k < n; ++k) rio::write_fixed(f, one, {rio::FixedItem(param[k])});
        }
        {
            rio::OutputFile f("stime.dat");
            for (int r = 0; r < rows; ++r) {
                std::vector<float> v(fields, 8.7f);
                v[0] = v[1] = 9.85f;
                rio::write_fixed(f, one, std::span<const float>(v));
            }
        }
        {
            rio::OutputFile f("par-tkt.dat");
            for (int r = 0; r < rows; ++r) {
                std::vector<float> v(1001, 3.0f);
                v[0] = r < 13 ? header[static_cast<std::size_t>(r)] : 0.0f;
                v[1] = 2.0f;
                rio::write_fixed(f, one, std::span<const float>(v));
            }
        }
        {
            rio::OutputFile f("thist.dat");
            for (int k = 1; k <= 3; ++k)
                for (int r = 0; r < rows; ++r) {
                    std::vector<float> v(1000);
                    for (int i = 1; i <= 1000; ++i) v[i - 1] = 100.f * r + 10.f * i + k;
                    rio::write_fixed(f, one, std::span<const float>(v));
                }
        }
        fs::current_path(old);
    }
    ~HandRun() { fs::remove_all(dir); }
};

}  // namespace

// A window of 7 rows (heatramp's example with fault_dip 88) writes a header
// of 7 lines: read as the same run with the full header.
TEST(RunHeader, ShortWindowReadsAsTheFullHeader)
{
    const fs::path start = fs::current_path();
    for (int rows : {6, 7, 12}) {
        HandRun full("agematx-full-", rows, false), cut("agematx-cut-", rows, true);
        RunTables a, b;
        fs::current_path(full.dir);
        a.read();
        fs::current_path(cut.dir);
        b.read();
        fs::current_path(start);
        EXPECT_EQ(b.header().rows(), rows);
        EXPECT_EQ(b.header().fields(), a.header().fields());
        EXPECT_EQ(b.header().samples, 3);
        EXPECT_DOUBLE_EQ(b.header().dtage, a.header().dtage);
        ASSERT_EQ(b.nodes(), a.nodes());
        for (int n = 0; n < a.nodes(); ++n) {
            const auto pa = a.node_path(n, 0.0), pb = b.node_path(n, 0.0);
            ASSERT_EQ(pa.size(), pb.size()) << n;
            for (std::size_t k = 0; k < pa.size(); ++k) {
                EXPECT_EQ(pa[k].age_ma, pb[k].age_ma);
                EXPECT_EQ(pa[k].temp_c, pb[k].temp_c);
            }
        }
    }
}

// One header line changed: refused naming the line (or the table it
// contradicts), before any table is written.
TEST(RunHeaderDeathTest, ValuesThatDisagreeAreRefused)
{
    struct Case {
        int line;
        float value;
        const char* says;
    };
    const Case cases[] = {
        {5, 0.4f, "par-tkt.dat line 5 field 1: 0.3 where param.dat line 5 gives 0.4"},
        {5, 99999.f, "param.dat line 5: run_time = 99999 Myr is outside"},
        {6, 1e30f, "param.dat: line 6: "},
        {6, 20.f, "stime.dat line 1 field 2: 9.85 Ma is neither a surfacing age"},
        {8, 0.2f, "param.dat line 8: dtage = 0.2, heatramp's 0.1 Myr expected"},
        {9, 1000.f, "param.dat line 9: 1000 samples is outside 0 to 4"},
        {9, 2.f, "thist.dat: 390078 bytes where the run header gives 26 records"},
        {2, -5.f, "param.dat line 2: model_length = -5 km"},
        {4, 3.f, "param.dat line 4: the fault angle 3 rad"},
        {13, 5.f, "param.dat line 13: air layer = 5 km"},
        {11, 4.f, "stime.dat line 1: 160 characters where the run header gives 170"},
    };
    for (const auto& c : cases) {
        HandRun run("agematx-header-", 13, false, c.value, c.line);
        EXPECT_EXIT(
            {
                fs::current_path(run.dir);
                RunTables t;
                t.read();
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.says)
            << "line " << c.line;
    }
}

// A header claiming 1000 samples of 376 rows is refused on the header alone,
// and one whose tables are too small on the size of thist.dat: neither
// allocates the histories (the refusal comes first, whatever the memory).
TEST(RunHeaderDeathTest, SizesCheckedBeforeAllocating)
{
    HandRun run("agematx-alloc-", 2, false);
    {
        std::ofstream(run.dir / "thist.dat", std::ios::binary | std::ios::trunc) << "x";
    }
    EXPECT_EXIT(
        {
            fs::current_path(run.dir);
            RunTables t;
            t.read();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "thist.dat: 1 bytes where the run header gives 6 records");
}
