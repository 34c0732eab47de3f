// The run tables of heatramp as agematx reads them: a hand-made run of two
// window rows and three samples, its node paths, and refused table sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agematx/run_tables.h"
#include "recordio/recordio.h"

namespace fs = std::filesystem;
using agematx::RunTables;

namespace {

// param.dat of the hand-made run: 2 window rows (j1 57, j2 58), j3 3, so 5
// values per stime.dat line; 3 samples of 0.1 Myr; run_time 0.4, start_age 10.
// nage is 4 and the never value 10 - 0.4 - 1 = 8.6.
struct MiniRun {
    fs::path dir;
    explicit MiniRun(const std::string& name)
        : dir(fs::temp_directory_path() / (name + std::to_string(getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path old = fs::current_path();
        fs::current_path(dir);
        const rio::Layout one = rio::Layout::parse("1001F10.3");
        {
            rio::OutputFile f("param.dat");
            for (float v : {1000.f, 100.f, 30.f, 0.522f, 0.4f, 10.f, 552.9f, 0.1f, 3.f, 58.f, 3.f,
                            57.f, 10.f})
                rio::write_fixed(f, one, {rio::FixedItem(v)});
        }
        {
            rio::OutputFile f("stime.dat");
            const std::vector<float> r0 = {9.75f, 9.75f, 8.6f, 9.95f, 8.6f}, r1(5, 8.6f);
            rio::write_fixed(f, one, std::span<const float>(r0));
            rio::write_fixed(f, one, std::span<const float>(r1));
        }
        {
            rio::OutputFile f("par-tkt.dat");
            std::vector<float> r0(1001, 4.0f), r1(1001, 4.0f);
            r0[0] = 1000.f, r1[0] = 100.f;
            r0[1] = 3.f;  // surfaced between samples 2 and 3
            r0[3] = 1.f;  // surfaced before sample 1
            rio::write_fixed(f, one, std::span<const float>(r0));
            rio::write_fixed(f, one, std::span<const float>(r1));
        }
        {
            // Sample k of row r, column i: 100 r + 10 i + k (°C).
            rio::OutputFile f("thist.dat");
            for (int k = 1; k <= 3; ++k)
                for (int r = 0; r < 2; ++r) {
                    std::vector<float> v(1000);
                    for (int i = 1; i <= 1000; ++i) v[i - 1] = 100.f * r + 10.f * i + k;
                    rio::write_fixed(f, one, std::span<const float>(v));
                }
        }
        fs::current_path(old);
    }
    ~MiniRun() { fs::remove_all(dir); }
};

void expect_path(const std::vector<ages::PathPoint>& got, const std::vector<ages::PathPoint>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].age_ma, want[k].age_ma, 1e-6) << k;
        EXPECT_NEAR(got[k].temp_c, want[k].temp_c, 1e-9) << k;
    }
}

}  // namespace

TEST(RunTables, NodePaths)
{
    MiniRun run("agematx-mini-");
    fs::current_path(run.dir);
    RunTables t;
    t.read();
    EXPECT_EQ(t.header().rows(), 2);
    EXPECT_EQ(t.header().fields(), 5);
    EXPECT_EQ(t.nodes(), 3 + 4);  // columns 1-3 of row 0, 1-4 of row 1
    // Surfaced at model time 0.25 (9.75 Ma) before sample 3: samples 1 and 2,
    // then down to the surface temperature at the surfacing time, then held.
    expect_path(t.node_path(t.node_index(0, 1), 0.0),
                {{10, 11}, {9.9, 11}, {9.8, 12}, {9.75, 25}, {9.6, 25}});
    // Never surfaced: every sample, the last held to the end of the run.
    expect_path(t.node_path(t.node_index(0, 2), 0.0),
                {{10, 21}, {9.9, 21}, {9.8, 22}, {9.7, 23}, {9.6, 23}});
    // At the surface before the first sample: the surface temperature throughout.
    expect_path(t.node_path(t.node_index(0, 3), 0.0), {{10, 25}, {9.95, 25}, {9.6, 25}});
    // A prehistory holds the first recorded temperature before model time 0.
    expect_path(t.node_path(t.node_index(1, 4), 2.0),
                {{12, 141}, {10, 141}, {9.9, 141}, {9.8, 142}, {9.7, 143}, {9.6, 143}});
    EXPECT_FLOAT_EQ(t.stime(0, 4), 8.6f);
}

TEST(RunTablesDeathTest, SizesThatDoNotMatchTheHeader)
{
    struct Case {
        const char* file;
        int drop_lines;  // lines removed from the end
        int cut_chars;   // characters removed from the first line
        const char* says;
    };
    const Case cases[] = {
        {"stime.dat", 1, 0, "stime.dat: 1 lines where the run header gives 2"},
        {"stime.dat", 0, 10, "stime.dat line 1: 40 characters where the run header gives 50"},
        {"par-tkt.dat", 0, 3, "par-tkt.dat line 1: 10007 characters"},
        {"thist.dat", 1, 0, "thist.dat: 50010 bytes where the run header gives 6 records"},
        {"param.dat", 2, 0, "stime.dat line 1: 50 characters, a multiple of 10 from 110"},
        {"param.dat", 8, 0,
         "param.dat: the run header has 5 lines and heatramp.run gives no other"},
    };
    for (const auto& c : cases) {
        MiniRun run("agematx-size-");
        const fs::path f = run.dir / c.file;
        std::vector<std::string> lines;
        {
            std::ifstream in(f, std::ios::binary);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
        }
        lines.resize(lines.size() - c.drop_lines);
        if (c.cut_chars > 0)
            lines[0] = lines[0].substr(0, lines[0].size() - 1 - c.cut_chars) + "\r";
        {
            std::ofstream out(f, std::ios::binary);
            for (const auto& l : lines) out << l << "\n";
        }
        EXPECT_EXIT(
            {
                fs::current_path(run.dir);
                RunTables t;
                t.read();
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.says)
            << c.file;
    }
}

TEST(RunTablesDeathTest, OverflowedField)
{
    MiniRun run("agematx-star-");
    std::string text;
    {
        std::ifstream in(run.dir / "thist.dat", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(10, 10, "**********");  // column 2 of the first line
    {
        std::ofstream out(run.dir / "thist.dat", std::ios::binary);
        out << text;
    }
    EXPECT_EXIT(
        {
            fs::current_path(run.dir);
            RunTables t;
            t.read();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "thist.dat line 1 field 2: \"\\*+\" is not a number");
}
