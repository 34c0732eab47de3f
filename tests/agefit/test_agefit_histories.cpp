// agefit --histories: the paths written are the paths the ages were computed
// from (each row's age and mean track length recomputed here from the
// table's node paths and weights with the age models equal predictions.csv,
// with and without a prehistory), the weighted depths below the land surface
// end at the sample's depth (surfaced rock at the position it would have
// reached), the table does not depend on the thread count, and a histories
// file that is a file of the run is refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ages/systems.h"
#include "ages/tt_path.h"
#include "fit_csv.h"
#include "agefit_case.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const auto copy_case = agefit_case::copy_to;

// s1 at the surface in two systems (one rock, written once); s2 below s1
// (a borehole by elevation); s3 with a row at the surface and a row below it
// (two rocks); s4 a zircon with its own radius; s5 a borehole by depth
// below the surface; d1 detrital (no path).
const std::string observations =
    "sample,system,x_km,elevation_km,depth_km,age_ma,age_err_ma,mtl_um,mtl_err_um,radius_um,"
    "deposition_age_ma\n"
    "s1,ahe,20,,,5.0,0.2,,,,\n"
    "s1,aft,20,,,6.0,0.3,13.0,0.3,,\n"
    "s2,aft,20,-1.5,,9.0,0.3,,,,\n"
    "s3,zft,40,,,9.5,0.3,,,,\n"
    "s3,ahe,40,-2.0,,7.5,0.3,,,,\n"
    "s4,zhe,30,-3,,9.0,0.3,,,80,\n"
    "s5,ahe,25,,2.5,8.0,0.3,,,,\n"
    "d1,aft,,,,9.6,,,,,9.5\n"
    "d1,aft,,,,9.7,,,,,9.5\n";

using Table = std::vector<std::map<std::string, std::string>>;

// A CSV table of CR LF records without quoted fields, by column name.
Table read_table(const fs::path& file) { return fit_csv::rows(file); }

double num(const std::map<std::string, std::string>& row, const std::string& key)
{
    return std::stod(row.at(key));
}

struct NodePath {
    double weight = 0.0;
    std::vector<ages::PathPoint> points;
    std::vector<double> depths;
};

// The node paths of each (sample, line) block, in the order written.
std::map<std::pair<std::string, int>, std::vector<NodePath>> node_paths(const Table& t)
{
    std::map<std::pair<std::string, int>, std::vector<NodePath>> out;
    for (const auto& r : t) {
        auto& nodes = out[{r.at("sample"), static_cast<int>(num(r, "line"))}];
        const std::size_t node = static_cast<std::size_t>(num(r, "node"));
        if (nodes.size() < node) nodes.resize(node);
        NodePath& p = nodes[node - 1];
        p.weight = num(r, "weight");
        p.points.push_back({num(r, "time_ma"), num(r, "temperature_c")});
        p.depths.push_back(num(r, "depth_km"));
    }
    return out;
}

RunResult agefit(const fs::path& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "--quiet");
    return run_program(bin("agefit"), dir, "", args);
}

}  // namespace

TEST(AgefitHistories, NodePathsAndWeightsGiveThePredictedAgesAndLengths)
{
    // The run starts at 10 Ma and ends at 9.2 Ma; a prehistory holds each
    // path's first temperature before the start, by either option.
    const struct {
        std::vector<std::string> args;
        double first_ma;
    } cases[] = {{{}, 10.0}, {{"--prehistory", "5"}, 15.0}, {{"--set", "prehistory=2.5"}, 12.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no prehistory") : c.args[1]);
        ScratchDir d;
        copy_case(d.path());
        write_file(d.path() / "obs.csv", observations);
        std::vector<std::string> args = {"--observed", "obs.csv", "--histories", "h.csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = agefit(d.path(), args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Table pred = read_table(d.path() / "predictions.csv");
        const Table hist = read_table(d.path() / "h.csv");
        const auto paths = node_paths(hist);

        // One block per sample and rock: s1 once for its two rows, s3 twice.
        std::vector<std::pair<std::string, int>> blocks;
        for (const auto& [key, nodes] : paths) blocks.push_back(key);
        const std::vector<std::pair<std::string, int>> expected = {
            {"s1", 2}, {"s2", 4}, {"s3", 5}, {"s3", 6}, {"s4", 7}, {"s5", 8}};
        EXPECT_EQ(blocks, expected);

        double row_km = 1e9;  // window row 1 starts one row below the datum
        for (const auto& h : hist)
            if (num(h, "start_depth_km") > 0.0) row_km = std::min(row_km, num(h, "start_depth_km"));

        int checked = 0, surfaced = 0;
        for (const auto& row : pred) {
            if (row.at("kind") != "bedrock") continue;
            const std::string sample = row.at("sample");
            const int line = static_cast<int>(num(row, "line"));
            // The block of the row: its own line, or the sample's earlier row at the same place.
            auto it = paths.find({sample, line});
            if (it == paths.end()) it = paths.find({sample, line - 1});
            ASSERT_NE(it, paths.end()) << sample << " line " << line;
            ASSERT_EQ(it->second.size(), static_cast<std::size_t>(num(row, "nodes"))) << sample;
            ages::Settings settings;
            if (row.at("system") == "zhe") settings.set("zhe.radius=80");
            const auto model = ages::AgeSystem::make(row.at("system"), settings);
            double age = 0.0, weights = 0.0, length = 0.0, length_weight = 0.0, end_depth = 0.0;
            for (const NodePath& p : it->second) {
                const ages::SystemResult res = model->compute(ages::TTPath(p.points));
                age += p.weight * res.age_ma;
                weights += p.weight;
                if (res.fission_track && res.has_tracks) {
                    length += p.weight * res.mean_length_um;
                    length_weight += p.weight;
                }
                EXPECT_EQ(p.points.front().age_ma, c.first_ma) << sample;
                EXPECT_EQ(p.points.back().age_ma, 9.2) << sample;
                end_depth += p.weight * p.depths.back();
                // Rock counts as buried until it is half a row above the
                // surface; only surfaced rock's end, at the position it would
                // have reached, lies further above it.
                const bool at_surface = p.points.back().temp_c == 25.0;
                surfaced += at_surface ? 1 : 0;
                for (std::size_t k = 0; k + (at_surface ? 1 : 0) < p.points.size(); ++k)
                    EXPECT_GE(p.depths[k], -0.5 * row_km - 1e-4) << sample;
            }
            EXPECT_NEAR(weights, 1.0, 1e-8) << sample;
            // The predicted age is printed to 6 decimals, the weights to 9.
            EXPECT_NEAR(age, num(row, "predicted_age_ma"), 2e-6) << sample << " " << row.at("system");
            if (!row.at("predicted_mtl_um").empty()) {
                EXPECT_NEAR(length / length_weight, num(row, "predicted_mtl_um"), 2e-6) << sample;
            }
            // The interpolation is linear in elevation: the weighted end
            // depths are the sample's depth below the surface (0 at it),
            // within the surface's change across the interpolated columns.
            const double depth_below = num(row, "surface_elevation_km") - num(row, "elevation_km");
            EXPECT_NEAR(end_depth, depth_below, 0.05) << sample << " " << row.at("system");
            if (sample == "s5") {
                EXPECT_NEAR(depth_below, 2.5, 1e-4);
            }
            ++checked;
        }
        EXPECT_EQ(checked, 7);
        // The surface samples are interpolated between surfaced and buried rock.
        EXPECT_GT(surfaced, 0);
    }
}

TEST(AgefitHistories, TableDoesNotDependOnTheThreadCount)
{
    ScratchDir a;
    copy_case(a.path());
    write_file(a.path() / "obs.csv", observations);
    ASSERT_EQ(agefit(a.path(), {"--observed", "obs.csv", "--histories", "one.csv", "--threads", "1"})
                  .status, 0);
    ASSERT_EQ(agefit(a.path(), {"--observed", "obs.csv", "--histories", "three.csv", "--threads", "3"})
                  .status, 0);
    EXPECT_EQ(read_file(a.path() / "one.csv"), read_file(a.path() / "three.csv"));
    // Without --histories the other tables are the same.
    const std::string with = read_file(a.path() / "predictions.csv");
    ASSERT_EQ(agefit(a.path(), {"--observed", "obs.csv"}).status, 0);
    EXPECT_EQ(read_file(a.path() / "predictions.csv"), with);
}

TEST(AgefitHistories, AFileOfTheRunIsRefusedAndNothingWritten)
{
    for (const std::string name : {"predictions.csv", "misfit.json", "length_predictions.csv",
                                   "profiles.csv", "param2.in", "Denflex.in", "obs.csv", "agefit.run",
                                   "run.lock", "./vhist2.in"}) {
        ScratchDir d;
        copy_case(d.path());
        write_file(d.path() / "obs.csv", observations);
        const std::string before = read_file(d.path() / "obs.csv");
        const RunResult r = agefit(d.path(), {"--observed", "obs.csv", "--histories", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("^agefit: --histories .*: a file of the run")))
            << name << ": " << r.err;
        EXPECT_FALSE(fs::exists(d.path() / "predictions.csv")) << name;
        EXPECT_EQ(read_file(d.path() / "obs.csv"), before);
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(d.path())) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 4u) << name;
    }
    // The same name in another folder is not a file of the run.
    ScratchDir d, other;
    copy_case(d.path());
    write_file(d.path() / "obs.csv", observations);
    const RunResult r = agefit(d.path(), {"--observed", "obs.csv", "--histories",
                                          (other.path() / "predictions.csv").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(other.path() / "predictions.csv"));
}
