// agefit's model runs against heatramp + agematx on the same inputs: the
// rock's end positions and surfacing ages, the thermal histories of the
// nodes agefit follows and their ages in the four default systems, node by
// node, against the tables the two programs write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/predictions.h"
#include "ages/recorded_history.h"
#include "ages/systems.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Built from the source folder the build passes in, not from the current folder, because the tests
// below move the process into the scratch folder while the model runs.
const fs::path case_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "agefit" / "case";

// The lines of a table (CR LF records).
std::vector<std::string> table(const fs::path& dir, const std::string& name)
{
    return crlf_lines(dir / name);
}

// Field k (0-based) of an F10.3 record, to thousandths, read independently
// of the programs: the printed digits.
long long milli(const std::string& line, int k)
{
    // Field k covers characters 10k to 10k + 9, so k = 2 takes characters 20 to 29. A line too
    // short to reach character 10k makes substr throw, which ends the test instead of comparing a
    // made-up value.
    const std::string f = line.substr(static_cast<std::size_t>(k) * 10, 10);
    // Rounding removes the binary error of the product: the digits 12.345 give 12345 even if the
    // double lies just below it. A field without a number reads as 0.
    return std::llround(std::strtod(f.c_str(), nullptr) * 1000.0);
}

// Holds one scratch folder with the tables of a single run of the three programs, which both tests
// compare with agefit's own functions called in this process.
class AgefitPaths : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. heatramp comes first because the later
    // programs work from its run in the same folder. An ASSERT returns from this function, so no
    // later program is started after one has failed.
    static void SetUpTestSuite()
    {
        dir_ = new ScratchDir();
        for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
            fs::copy_file(case_dir / f, dir_->path() / f);
        ASSERT_EQ(run_program(bin("heatramp"), dir_->path(), "", {"--quiet"}).status, 0);
        // These four systems give the ages-<system>.dat tables that the first test reads; a system
        // added to that loop must be added here too.
        const RunResult a = run_program(bin("agematx"), dir_->path(), "",
                                        {"--quiet", "--systems", "ahe,zhe,aft,zft"});
        ASSERT_EQ(a.status, 0) << a.err;
        // The deposition time must stay equal to the 9.5 passed to surface_nodes() in the second
        // test, or the two selections would be of rock exposed at different times.
        const RunResult g = run_program(bin("grainmix"), dir_->path(), "",
                                        {"--quiet", "--deposition-time", "9.5",
                                         "--no-surface-profile"});
        ASSERT_EQ(g.status, 0) << g.err;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // A pointer, so that the folder is created and deleted by the suite's set-up and tear-down and
    // not during static initialization and destruction.
    static ScratchDir* dir_;
};
ScratchDir* AgefitPaths::dir_ = nullptr;

TEST_F(AgefitPaths, HistoriesPositionsAndAgesEqualHeatrampAndAgematx)
{
    const fs::path d = dir_->path();
    const fs::path here = fs::current_path();
    // The model calls below are given no folder, so the process stands in the run folder while
    // they work and goes back to `here` afterwards; the tables are then read through the full path
    // d.
    fs::current_path(d);
    const agefit::ModelInputs in = agefit::read_model_inputs({});
    const agefit::RockPaths rock = agefit::trace_rock(in);
    const ages::RunHeader& h = rock.header;

    // Every seventh tracked node, and every node of one row, surfaced or not.
    std::vector<int> nodes;
    const int count = static_cast<int>(rock.node_row.size());
    for (int n = 0; n < count; n += 7) nodes.push_back(n);
    // Columns 1, 8, 15 and so on of row 3 are left out here, the others up to the last tracked one
    // are added after the sampled nodes.
    for (int i = 1; i <= h.last_tracked(3); ++i)
        if ((i - 1) % 7 != 0) nodes.push_back(rock.node_index(3, i));
    // The result is ordered as `nodes`: its arrays are indexed by the position k in that list,
    // while the arrays of `rock` are indexed by the node number n = nodes[k].
    const agefit::NodeHistories hist = agefit::run_thermal_model(in, rock, nodes);
    fs::current_path(here);

    const auto param = table(d, "param.dat");
    ASSERT_EQ(param.size(), 13u);
    // Counts are printed as F10.3 too, so 25 samples stand in the file as 25.000 and read back as
    // 25000 thousandths.
    EXPECT_EQ(milli(param[8], 0), 1000LL * hist.samples);
    EXPECT_EQ(milli(param[9], 0), 1000LL * h.j2);
    EXPECT_EQ(milli(param[10], 0), 1000LL * h.j3);
    EXPECT_EQ(milli(param[11], 0), 1000LL * h.j1);
    EXPECT_EQ(milli(param[4], 0), std::llround(h.run_time * 1000.0));
    EXPECT_EQ(milli(param[6], 0), std::llround(h.tbase * 1000.0));

    const auto thist = table(d, "thist.dat");
    const auto partkt = table(d, "par-tkt.dat");
    const auto stime = table(d, "stime.dat");
    const auto posit = table(d, "posit.dat");
    ASSERT_EQ(static_cast<int>(thist.size()), hist.samples * h.rows());
    int surfaced = 0, buried = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const int n = nodes[k];
        const int r = rock.node_row[static_cast<std::size_t>(n)];
        const int i = rock.node_col[static_cast<std::size_t>(n)];
        for (int s = 0; s < hist.samples; ++s)
            ASSERT_EQ(hist.temps_milli[k * static_cast<std::size_t>(hist.samples) + s],
                      milli(thist[static_cast<std::size_t>(s * h.rows() + r)], i - 1))
                << "row " << r << " column " << i << " sample " << s + 1;
        // par-tkt.dat, stime.dat and the age tables carry a column 0, so column i is field i;
        // thist.dat and posit.dat start at column 1, so there it is field i - 1.
        ASSERT_EQ(std::llround(hist.exhum[k] * 1000.0), milli(partkt[static_cast<std::size_t>(r)], i));
        ASSERT_EQ(std::llround(rock.stime[static_cast<std::size_t>(n)] * 1000.0),
                  milli(stime[static_cast<std::size_t>(r)], i));
        // posit.dat: line j (rows 1..nj) holds the depth below the datum or -10.
        const long long p = milli(posit[static_cast<std::size_t>(h.j1 + r - 1)], i - 1);
        // The table's depth is rounded to a thousandth, hence a tolerance of half a unit and a
        // little more: an end elevation of -2.3456 is 2345.6 here and 2346 in the file, 0.4 apart.
        if (rock.underground[static_cast<std::size_t>(n)]) {
            ++buried;
            ASSERT_NEAR(-rock.end_elevation[static_cast<std::size_t>(n)] * 1000.0,
                        static_cast<double>(p), 0.5001);
        } else {
            ++surfaced;
            ASSERT_EQ(p, -10000);
        }
    }
    // Makes sure that both branches above were exercised by a fair number of nodes.
    EXPECT_GT(surfaced, 50);
    EXPECT_GT(buried, 100);

    // Ages of the four default systems: agefit's path and model, printed
    // as agematx prints them, against agematx's tables.
    ages::RunHeader header = h;
    // The header comes from the rock tracing; the number of samples is taken from the thermal run,
    // whose temperatures the paths are built from.
    header.samples = hist.samples;
    const ages::Settings settings;
    for (const std::string system : {"ahe", "zhe", "aft", "zft"}) {
        const auto model = ages::AgeSystem::make(system, settings);
        const auto ages_table = table(d, "ages-" + system + ".dat");
        for (std::size_t k = 0; k < nodes.size(); k += 3) {
            const int n = nodes[k];
            const int r = rock.node_row[static_cast<std::size_t>(n)];
            const int i = rock.node_col[static_cast<std::size_t>(n)];
            const ages::TTPath path(ages::history_path(
                header, hist.temps_milli.data() + k * static_cast<std::size_t>(hist.samples),
                hist.exhum[k], rock.stime[static_cast<std::size_t>(n)], 0.0));
            // Narrowed to float before the rounding to three decimals, since a value close to a
            // half thousandth can round differently in float and in double.
            const float age = static_cast<float>(model->compute(path).age_ma);
            ASSERT_EQ(std::llround(agefit::printed_f103(age) * 1000.0),
                      milli(ages_table[static_cast<std::size_t>(r)], i))
                << system << " row " << r << " column " << i;
        }
    }
}

TEST_F(AgefitPaths, DetritalSelectionIsGrainmixsNodeForNode)
{
    // grainmix.dat lists the selected nodes (AFT age, x, starting depth) in
    // the order agefit's selection takes them, column 0 repeating column 1.
    const fs::path d = dir_->path();
    const fs::path here = fs::current_path();
    fs::current_path(d);
    const agefit::ModelInputs in = agefit::read_model_inputs({});
    const agefit::RockPaths rock = agefit::trace_rock(in);
    const std::vector<int> selected = agefit::surface_nodes(rock, 9.5);
    const agefit::NodeHistories hist = agefit::run_thermal_model(in, rock, selected);
    fs::current_path(here);

    std::vector<std::array<double, 3>> listed;
    for (const auto& line : table(d, "grainmix.dat")) {
        // The records end at the first line with an ampersand. Before it, each line holds three
        // fields of 15 characters.
        if (line.find('&') != std::string::npos) break;
        listed.push_back({std::stod(line.substr(0, 15)), std::stod(line.substr(15, 15)),
                          std::stod(line.substr(30, 15))});
    }
    // Equal lengths are needed before the lists are compared index by index, and more than 20
    // nodes keep the comparison from passing on a nearly empty selection.
    ASSERT_EQ(listed.size(), selected.size());
    ASSERT_GT(selected.size(), 20u);
    ages::RunHeader header = rock.header;
    header.samples = hist.samples;
    const auto aft = ages::AgeSystem::make("aft", ages::Settings{});
    // Height of one row: model depth plus air layer, divided by the number of rows. With 50 km, 10
    // km and 120 rows it would be 0.5 km, and row 6 would start at 3 km.
    const double row_km = (header.model_depth + header.air_layer) / rock.nj;
    for (std::size_t k = 0; k < selected.size(); ++k) {
        const std::size_t n = static_cast<std::size_t>(selected[k]);
        const bool first = listed[k][1] == 0.0;  // column 0 stands for column 1
        EXPECT_NEAR(listed[k][1], first ? 0.0 : rock.node_col[n] * rock.dx, 1e-5) << k;
        EXPECT_NEAR(listed[k][2], rock.node_row[n] * row_km, 1e-5) << k;
        const ages::TTPath path(ages::history_path(
            header, hist.temps_milli.data() + k * static_cast<std::size_t>(hist.samples),
            hist.exhum[k], rock.stime[n], 0.0));
        const double age = agefit::printed_f103(static_cast<float>(aft->compute(path).age_ma));
        // The tolerance grows with the age above 1 Ma: 5e-6 at 1 Ma or less, 4.75e-5 at 9.5 Ma.
        EXPECT_NEAR(listed[k][0], age, 5e-6 * std::max(1.0, age)) << k;
    }
}

}  // namespace
