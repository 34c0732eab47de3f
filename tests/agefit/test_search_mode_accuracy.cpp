// The accuracy table of agefit's search mode: on the bundled example and
// seven variations of it (dips 45, 50, 70 and 80, phase-2 footwall rates -1
// and -5 km/Myr, a 10 Myr run), against examples/observations.csv, every
// predicted age lies within 0.01 Ma of the exact model's, every mean track
// length within 0.02 um and the misfit within 0.005; and the search mode's
// tables do not depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// One row of the accuracy table. The name becomes the suffix of the GoogleTest case, so it must be
// unique and keep to letters, digits and underscores.
struct Model {
    const char* name;
    std::vector<std::string> sets;  // --set NAME=VALUE on the example's inputs
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Model's namespace;
// without it a failing case would show the parameter as raw bytes.
void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

const Model table[] = {
    {"example", {}},
    {"dip45", {"fault_dip=45"}},
    {"dip50", {"fault_dip=50"}},
    {"dip70", {"fault_dip=70"}},
    {"dip80", {"fault_dip=80"}},
    {"phase2_rate1", {"phase2.footwall_rate=-1"}},
    {"phase2_rate5", {"phase2.footwall_rate=-5"}},
    {"run10", {"run_time=10", "phase4.start=10"}},
};

// Ages and lengths run in parallel, one entry per table row, kept as text so that a blank cell
// stays distinct from zero. A misfit that is never found stays NAN, and a comparison with NAN is
// false, so the 0.005 check fails.
struct Fit {
    std::vector<std::string> ages, lengths;  // predicted_age_ma, predicted_mtl_um as printed
    double misfit = NAN;
};

std::vector<std::string> cells(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, ',')) out.push_back(c);
    // getline yields no field after a final comma: "a,b," would give two cells instead of three,
    // and a blank last column would make at() throw.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// Runs agefit on the example inputs with the model's changes, in exact or search mode, and reads
// back its tables. It returns a value, so it can only use EXPECT checks; ASSERT needs a void
// function.
Fit fit(const fs::path& dir, const Model& m, bool search)
{
    const fs::path ex = fs::path(FAULTHEAT_SOURCE_DIR) / "examples";
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(ex / f, dir / f, fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"--quiet", "--threads", "2", "--observed",
                                     (ex / "observations.csv").string()};
    for (const auto& s : m.sets) args.insert(args.end(), {"--set", s});
    if (search) args.push_back("--search-mode");
    const RunResult r = run_program(bin("agefit"), dir, "", args);
    EXPECT_EQ(r.status, 0) << m.name << ": " << r.err;
    Fit f;
    const auto lines = crlf_lines(dir / "predictions.csv");
    // The empty result is caught by the caller's check for at least 100 rows.
    if (lines.empty()) return f;
    const auto head = cells(lines[0]);
    // The columns are found by their header names, so the table may gain or reorder columns.
    std::size_t age = 0, mtl = 0;
    for (std::size_t k = 0; k < head.size(); ++k) {
        if (head[k] == "predicted_age_ma") age = k;
        if (head[k] == "predicted_mtl_um") mtl = k;
    }
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const auto c = cells(lines[n]);
        f.ages.push_back(c.at(age));
        f.lengths.push_back(c.at(mtl));
    }
    const std::string json = read_file(dir / "misfit.json");
    std::smatch v;
    if (std::regex_search(json, v, std::regex("\"misfit\": (-?[0-9.]+)")))
        f.misfit = std::stod(v[1].str());
    // Checked both ways: the exact run must not report search mode either, or the test could
    // compare a mode with itself.
    EXPECT_EQ(search, json.find("\"search_mode\": true") != std::string::npos) << m.name;
    return f;
}

class SearchModeAccuracy : public ::testing::TestWithParam<Model> {};

}  // namespace

TEST_P(SearchModeAccuracy, AgesLengthsAndMisfitFollowTheExactModel)
{
    const Model& m = GetParam();
    // Separate directories, so that neither run overwrites the other's inputs or tables.
    ScratchDir exact_dir, search_dir;
    const Fit exact = fit(exact_dir.path(), m, false);
    const Fit search = fit(search_dir.path(), m, true);
    ASSERT_EQ(exact.ages.size(), search.ages.size());
    ASSERT_GE(exact.ages.size(), 100u);  // 30 bedrock rows, 100 detrital grains
    int lengths = 0;
    double worst_age = 0.0, worst_length = 0.0;
    for (std::size_t k = 0; k < exact.ages.size(); ++k) {
        // A row may lack an age only if it does so in both modes. The skip also keeps the empty
        // text from stod, which would throw.
        if (exact.ages[k].empty()) {
            EXPECT_TRUE(search.ages[k].empty()) << m.name << " row " << k;
            continue;
        }
        worst_age = std::max(worst_age, std::fabs(std::stod(exact.ages[k]) - std::stod(search.ages[k])));
        ASSERT_EQ(exact.lengths[k].empty(), search.lengths[k].empty()) << m.name << " row " << k;
        if (exact.lengths[k].empty()) continue;
        ++lengths;
        worst_length = std::max(worst_length, std::fabs(std::stod(exact.lengths[k]) -
                                                        std::stod(search.lengths[k])));
    }
    // Guards against a hollow pass: if every length were blank, the worst difference would stay 0.
    EXPECT_GE(lengths, 7);
    EXPECT_LE(worst_age, 0.01) << m.name;
    EXPECT_LE(worst_length, 0.02) << m.name;
    EXPECT_LE(std::fabs(exact.misfit - search.misfit), 0.005) << m.name;
    // Printed on success too, so the margin left under each limit can be seen.
    std::printf("%-13s largest differences: age %.4f Ma, mean track length %.4f um, misfit %.5f\n",
                m.name, worst_age, worst_length, std::fabs(exact.misfit - search.misfit));
}

INSTANTIATE_TEST_SUITE_P(Table, SearchModeAccuracy, ::testing::ValuesIn(table),
                         [](const ::testing::TestParamInfo<Model>& p) { return p.param.name; });

TEST(SearchMode, TablesDoNotDependOnTheThreadCount)
{
    const Model example = table[0];
    std::vector<std::string> prev;
    // Each count is compared with the one before, 3 with 1 and 8 with 3, which makes all three
    // equal. The files are compared as whole text, so a change in the last printed digit fails.
    for (const char* threads : {"1", "3", "8"}) {
        ScratchDir dir;
        const fs::path ex = fs::path(FAULTHEAT_SOURCE_DIR) / "examples";
        for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
            fs::copy_file(ex / f, dir.path() / f);
        const RunResult r = run_program(bin("agefit"), dir.path(), "",
                                        {"--quiet", "--search-mode", "--threads", threads,
                                         "--observed", (ex / "observations.csv").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> now = {read_file(dir.path() / "predictions.csv"),
                                              read_file(dir.path() / "length_predictions.csv")};
        if (!prev.empty()) {
            EXPECT_EQ(now, prev) << example.name << ", " << threads << " threads";
        }
        prev = now;
    }
}
