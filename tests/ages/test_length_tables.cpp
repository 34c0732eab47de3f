// agematx --lengths: the rock at the present surface of each column (a
// hand-made run), the run-mode table on the regression case against the path
// mode of the same node (both on a hand-made run), thread-count independence, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "agematx/length_tables.h"
#include "agematx/run_tables.h"
#include "recordio/recordio.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A hand-made run of 5 window rows (j1 57 .. j2 61) with j3 40: row r tracks
// columns 1 .. 40 + r, 45 values per stime.dat line.  3 samples of 0.1 Myr,
// run_time 0.4, start_age 10: never = 8.6, nage = 4.  Surfacing of the first
// columns by row 0 .. 4 (S surfaced at 9.75 Ma, N never):
//   1: S S N N N   -> row 1
//   2: S N S N N   -> row 0 (the first crossing down the column)
//   3: N N N N N   -> none (nothing surfaced)
//   4: S S S S S   -> none (all surfaced)
// then columns 5 .. 44 surfaced down to row i mod 5 (none for i mod 5 = 4),
// column 41 + r tracked from row r + 1 on.  Sample k of row r, column i:
// 150 + 10 r + i - 40 k °C.
constexpr int hand_j3 = 40;

char hand_surfaced(int r, int i)
{
    const char* first[4] = {"SSNNN", "SNSNN", "NNNNN", "SSSSS"};
    if (i <= 4) return first[i - 1][r];
    return r <= i % 5 ? 'S' : 'N';
}

void write_hand_made_run(const fs::path& dir)
{
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const rio::Layout one = rio::Layout::parse("1001F10.3");
    const float header[] = {1000.f, 100.f, 30.f, 0.522f, 0.4f, 10.f, 552.9f, 0.1f, 3.f, 61.f,
                            float(hand_j3), 57.f, 10.f};
    {
        rio::OutputFile f("param.dat");
        for (float v : header) rio::write_fixed(f, one, {rio::FixedItem(v)});
    }
    {
        rio::OutputFile s("stime.dat"), p("par-tkt.dat");
        for (int r = 0; r < 5; ++r) {
            std::vector<float> st(hand_j3 + 5, 8.6f), pt(1001, 4.0f);
            pt[0] = header[r];  // column 0 of par-tkt.dat repeats the header
            for (int i = 1; i <= hand_j3 + r; ++i)
                if (hand_surfaced(r, i) == 'S') st[i] = 9.75f, pt[i] = 3.f;
            st[0] = st[1];
            rio::write_fixed(s, one, std::span<const float>(st));
            rio::write_fixed(p, one, std::span<const float>(pt));
        }
    }
    {
        rio::OutputFile f("thist.dat");
        for (int k = 1; k <= 3; ++k)
            for (int r = 0; r < 5; ++r) {
                std::vector<float> v(1000);
                for (int i = 1; i <= 1000; ++i) v[i - 1] = 150.f + 10.f * r + i - 40.f * k;
                rio::write_fixed(f, one, std::span<const float>(v));
            }
    }
    fs::current_path(old);
}

std::vector<std::string> split(const std::string& line, char sep = ',')
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string w; std::getline(in, w, sep);) out.push_back(w);
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

// The hand-made run in a scratch folder, once per process.
class LengthRun : public testing::Test {
protected:
    static ScratchDir* run;
    static void SetUpTestSuite()
    {
        run = new ScratchDir;
        write_hand_made_run(run->path());
    }
    static void TearDownTestSuite() { delete run; }
    static RunResult agematx(const std::vector<std::string>& args)
    {
        return run_program(bin("agematx"), run->path(), "", args);
    }
};
ScratchDir* LengthRun::run = nullptr;

}  // namespace

TEST(LengthTables, PresentSurfaceNodeOfEachColumn)
{
    ScratchDir d;
    write_hand_made_run(d.path());
    d.enter();
    agematx::RunTables t;
    t.read();
    const auto nodes = agematx::present_surface_nodes(t);
    struct Want {
        int column, row;
    };
    std::vector<Want> want = {{1, 1}, {2, 0}};
    for (int i = 5; i <= hand_j3 + 4; ++i) {
        // Surfaced down to row i mod 5, the column tracked from row i - 40:
        // a crossing when that row is tracked and has a row below it.
        const int r = i % 5;
        if (r < 4 && r >= i - hand_j3) want.push_back({i, r});
    }
    ASSERT_EQ(nodes.size(), want.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        EXPECT_EQ(nodes[k].column, want[k].column) << k;
        EXPECT_EQ(nodes[k].row, want[k].row) << k;
        EXPECT_EQ(nodes[k].node, t.node_index(want[k].row, want[k].column)) << k;
    }
}

TEST(LengthTables, RecordLayouts)
{
    const auto header = split(agematx::run_lengths_header());
    ASSERT_EQ(header.size(), 7u + 200u);
    EXPECT_EQ(agematx::run_lengths_header().substr(0, 72),
              "column,x_km,row,surface_age_ma,aft_age_ma,mean_um,sd_um,density_0.05,den");
    EXPECT_EQ(header[7 + 199], "density_19.95");
    const ages::TrackPopulation fresh[] = {{16.38, 1.0}};
    const auto records = agematx::density_records(ages::length_density(fresh));
    ASSERT_EQ(records.size(), 201u);
    EXPECT_EQ(records[0], "length_um,density_per_um");
    EXPECT_EQ(records[1], "0.05,0");
    EXPECT_EQ(records[200].substr(0, 6), "19.95,");
    // The bin of 16.35 µm holds the peak: the normal of 0.553418 µm there,
    // 0.71980 per µm, times 16.35/16.38 for the etching bias, 0.71848.
    EXPECT_EQ(records[164].substr(0, 11), "16.35,0.718");
}

TEST_F(LengthRun, RunTableMatchesThePathOfEachNode)
{
    const RunResult r = agematx({"--systems", "aft", "--lengths", "lengths.csv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = crlf_lines(run->path() / "lengths.csv");
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines[0], agematx::run_lengths_header());

    // The tables as agematx reads them, and the nodes of the rule.
    const fs::path old = fs::current_path();
    fs::current_path(run->path());
    agematx::RunTables t;
    t.read();
    fs::current_path(old);
    const auto nodes = agematx::present_surface_nodes(t);
    ASSERT_EQ(lines.size(), nodes.size() + 1);
    ASSERT_GT(nodes.size(), 20u);

    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto f = split(lines[k + 1]);
        ASSERT_EQ(f.size(), 207u) << k;
        EXPECT_EQ(std::stoi(f[0]), nodes[k].column);
        EXPECT_EQ(std::stoi(f[2]), nodes[k].row);
        EXPECT_NEAR(std::stod(f[1]), nodes[k].column * 0.1, 1e-9);
        EXPECT_NEAR(std::stod(f[3]), t.stime(nodes[k].row, nodes[k].column), 5e-4);
        // The moments are those of the written density (to its digits).
        double sum = 0.0, first = 0.0, second = 0.0;
        for (int b = 0; b < 200; ++b) {
            const double c = (b + 0.5) * 0.1, v = std::stod(f[7 + b]);
            EXPECT_GE(v, 0.0);
            sum += v * 0.1, first += c * v * 0.1, second += c * c * v * 0.1;
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);
        const double mean = std::stod(f[5]);
        EXPECT_NEAR(mean, first, 1e-3);
        EXPECT_NEAR(std::stod(f[6]), std::sqrt(second - first * first), 1e-3);
        EXPECT_GT(mean, 12.0);
        EXPECT_LT(mean, 16.5);
        if (k > 0) {
            EXPECT_NE(lines[k + 1].substr(lines[k + 1].find(",", 30)),
                      lines[k].substr(lines[k].find(",", 30)));  // every rock its own history
        }
    }

    // Three nodes again through the path mode: the same density to the digit.
    for (std::size_t k : {std::size_t{0}, nodes.size() / 2, nodes.size() - 1}) {
        std::string text;
        for (const auto& p : t.node_path(nodes[k].node, 0.0)) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "%.17g %.17g\n", p.age_ma, p.temp_c);
            text += buf;
        }
        write_file(run->path() / "node.txt", text);
        const RunResult p =
            agematx({"--path", "node.txt", "--systems", "aft", "--lengths", "node.csv"});
        ASSERT_EQ(p.status, 0) << p.err;
        const auto f = split(lines[k + 1]);
        // Console: the aft age and the moments of the row.
        EXPECT_NE(p.out.find(f[4].substr(0, f[4].size() - 1)), std::string::npos) << p.out;
        const auto density = crlf_lines(run->path() / "node.csv");
        ASSERT_EQ(density.size(), 201u);
        for (int b = 0; b < 200; ++b)
            EXPECT_EQ(split(density[b + 1])[1], f[7 + b]) << "node " << k << " bin " << b;
    }
}

TEST_F(LengthRun, ThreadCountChangesNoByte)
{
    ASSERT_EQ(agematx({"--systems", "aft", "--threads", "1", "--lengths", "one.csv", "-q"}).status,
              0);
    ASSERT_EQ(agematx({"--systems", "aft", "--threads", "4", "--lengths", "four.csv", "-q"}).status,
              0);
    EXPECT_EQ(read_file(run->path() / "one.csv"), read_file(run->path() / "four.csv"));
}

TEST_F(LengthRun, RefusalsTouchNoFile)
{
    const std::string stime = read_file(run->path() / "stime.dat");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--lengths", "stime.dat"}, "--lengths stime.dat: that is stime.dat"},
        {{"--lengths", "./thist.dat"}, "that is thist.dat"},
        {{"--systems", "zft", "--lengths", "ages-zft.dat"}, "that is ages-zft.dat"},
        {{"--lengths", "agematx_new.dat"}, "that is agematx_new.dat"},
        {{"--lengths", "x.csv", "--set", "aft.l0=17.5"}, "aft.l0=17.5 µm puts tracks beyond"},
        {{"--lengths"}, "--lengths"},
        {{"--lengths", ""}, "option --lengths needs a file name"},
    };
    for (const auto& c : cases) {
        const RunResult r = agematx(c.args);
        EXPECT_EQ(r.status, 1) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(run->path() / "x.csv"));
    }
    EXPECT_EQ(read_file(run->path() / "stime.dat"), stime);
    // Path mode: the path file itself.
    write_file(run->path() / "p.txt", "10 100\n0 20\n");
    const RunResult p = agematx({"--path", "p.txt", "--lengths", "p.txt"});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("that is p.txt, which this run reads"), std::string::npos) << p.err;
    EXPECT_EQ(read_file(run->path() / "p.txt"), "10 100\n0 20\n");
}
