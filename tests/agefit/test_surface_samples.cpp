// Samples at the present land surface on uniform exhumation: a 150 km
// section, a fault dipping 45 degrees, the footwall rising at 2.5 km/Myr
// along it for the whole run, no relief.  agefit's age of a surface sample
// against the rock surfacing at the end of the run, found two ways from the
// start column whose rock ends nearest the sample: the last rock to have
// surfaced less its time since it crossed the surface, and the first rock
// still buried plus its time to reach it (times from the rock's start
// position and the block's rise rate).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/rock_locator.h"
#include "ages/recorded_history.h"
#include "ages/systems.h"
#include "fit_csv.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(SurfaceSamples, UniformExhumationAgreesWithTheRockSurfacingAtTheEnd)
{
    ScratchDir d;
    const std::string tool = std::string(FAULTHEAT_SOURCE_DIR) + "/tools/make_inputs.py";
    const RunResult made = run_program(
        "/usr/bin/python3", d.path(), "",
        {tool, std::string(FAULTHEAT_SOURCE_DIR) + "/examples", d.path().string(),
         "model_length=150", "fault_dip=45", "nsamp=0", "surface_shape=flat",
         "phase1.footwall_rate=-2.5", "phase2.footwall_rate=-2.5", "phase3.footwall_rate=-2.5"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<double> xs = {20.0, 30.0, 40.0};
    std::string obs = "sample,system,x_km,age_ma,age_err_ma\n";
    for (const double x : xs)
        for (const char* system : {"aft", "ahe"})
            obs += "s" + std::to_string(static_cast<int>(x)) + "," + system + "," +
                   std::to_string(x) + ",5,0.2\n";
    write_file(d.path() / "obs.csv", obs);
    const RunResult fit = run_program(bin("agefit"), d.path(), "", {"--quiet", "--observed", "obs.csv"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const auto pred = fit_csv::rows(d.path() / "predictions.csv");
    ASSERT_EQ(pred.size(), 6u);

    // The reference, from the library's rock paths and node histories.
    const fs::path here = fs::current_path();
    fs::current_path(d.path());
    const agefit::ModelInputs in = agefit::read_model_inputs({});
    const agefit::RockPaths rock = agefit::trace_rock(in);
    fs::current_path(here);
    const ages::RunHeader& h = rock.header;
    const double run_time = h.run_time;
    const double row_km = (h.model_depth + h.air_layer) / rock.nj;
    // Window row k starts k row spacings below the datum.
    const auto start_elevation = [&](int n) { return -rock.node_row[static_cast<std::size_t>(n)] * row_km; };

    struct Pair {
        int surfaced = -1, buried = -1;
    };
    std::vector<Pair> pairs;
    std::vector<int> nodes;
    for (const double x : xs) {
        // The start column whose topmost buried rock ends nearest x.
        Pair best;
        double best_dx = 1e9;
        for (int i = 1; i <= h.last_tracked(0); ++i)
            for (int k = 1; k < h.rows(); ++k) {
                const int b = rock.node_index(k, i), s = rock.node_index(k - 1, i);
                if (!rock.underground[static_cast<std::size_t>(b)] ||
                    rock.underground[static_cast<std::size_t>(s)])
                    continue;
                const double dx = std::fabs(rock.end_x[static_cast<std::size_t>(b)] - x);
                if (dx < best_dx) best_dx = dx, best = {s, b};
            }
        ASSERT_LT(best_dx, rock.dx) << x;
        pairs.push_back(best);
        nodes.push_back(best.surfaced);
        nodes.push_back(best.buried);
    }
    fs::current_path(d.path());
    const agefit::NodeHistories hist = agefit::run_thermal_model(in, rock, nodes);
    fs::current_path(here);
    ages::RunHeader header = h;
    header.samples = hist.samples;
    const ages::Settings settings;
    for (std::size_t p = 0; p < xs.size(); ++p) {
        const int s = pairs[p].surfaced, b = pairs[p].buried;
        const double surface = agefit::surface_elevation_at(rock, xs[p]);
        // The block's rise rate from the buried rock's path; the surfaced rock
        // started one row above it and crossed the surface this long ago.
        const double rise = (rock.end_elevation[static_cast<std::size_t>(b)] - start_elevation(b)) / run_time;
        const double since_surfacing = run_time - (surface - start_elevation(s)) / rise;
        const double until_surfacing = (surface - rock.end_elevation[static_cast<std::size_t>(b)]) / rise;
        ASSERT_GT(since_surfacing, 0.0);
        for (const char* system : {"aft", "ahe"}) {
            const auto model = ages::AgeSystem::make(system, settings);
            double age[2];
            for (int k = 0; k < 2; ++k) {
                const int n = nodes[2 * p + k];
                age[k] = model->compute(ages::TTPath(ages::history_path(
                    header, hist.temps_milli.data() + (2 * p + k) * static_cast<std::size_t>(hist.samples),
                    hist.exhum[2 * p + k], rock.stime[static_cast<std::size_t>(n)], 0.0))).age_ma;
            }
            const double from_surfaced = age[0] - since_surfacing;
            const double from_buried = age[1] + until_surfacing;
            // What stime.dat's surfacing time would give: the markers count
            // rock as surfaced once it is half a row above the land surface.
            const double by_stime =
                age[0] - (rock.stime[static_cast<std::size_t>(s)] - (h.start_age - run_time));
            double predicted = NAN;
            for (const auto& r : pred)
                if (std::stod(r.at("x_km")) == xs[p] && r.at("system") == system)
                    predicted = std::stod(r.at("predicted_age_ma"));
            std::printf("x %.0f km %s: agefit %.4f Ma; surfaced rock less its time since surfacing "
                        "%.4f (%+.2f %%), buried rock plus its time to the surface %.4f (%+.2f %%); "
                        "by stime.dat's time %.4f (%+.2f %%)\n",
                        xs[p], system, predicted, from_surfaced, 100.0 * (predicted / from_surfaced - 1.0),
                        from_buried, 100.0 * (predicted / from_buried - 1.0), by_stime,
                        100.0 * (predicted / by_stime - 1.0));
            EXPECT_NEAR(predicted / from_surfaced, 1.0, 0.003) << xs[p] << " " << system;
            // Interpolated between the two rocks: between the two references.
            EXPECT_GE(predicted, std::min(from_surfaced, from_buried) * (1.0 - 2e-4)) << xs[p];
            EXPECT_LE(predicted, std::max(from_surfaced, from_buried) * (1.0 + 2e-4)) << xs[p];
            EXPECT_NEAR(predicted / from_buried, 1.0, 0.003) << xs[p] << " " << system;
        }
    }
}

}  // namespace
