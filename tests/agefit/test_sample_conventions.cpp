// The conventions of real observation files: a borehole sample given by its
// depth below the land surface or by its elevation, a sample a little above
// the model's surface taken at it (the shift reported) and one far above
// refused, per-row corrected or raw He ages, the prehistory that gives
// never-reset rock an inherited age, and the refusals of these columns and
// options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fit_csv.h"
#include "agefit_case.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {


// What one agefit run leaves behind. The rows and json stay empty unless the status is 0, so check
// the status before indexing into rows.
struct Fit {
    RunResult run;
    std::vector<std::map<std::string, std::string>> rows;  // predictions.csv
    std::string json;                                      // misfit.json
};

// Runs agefit in its own scratch directory, with the case's input files beside the observations
// saved as obs.csv. The directory is local to the call, so the output tables are copied into the
// result before it goes out of scope.
Fit agefit(const std::string& observations, std::vector<std::string> args = {})
{
    ScratchDir d;
    agefit_case::copy_to(d.path());
    write_file(d.path() / "obs.csv", observations);
    // The fixed options go in front of the caller's, so {"--surface-tolerance", "0.6"} ends up
    // after --observed obs.csv. The vector is taken by value, so the caller's copy is untouched.
    args.insert(args.begin(), {"--quiet", "--observed", "obs.csv"});
    Fit f;
    f.run = run_program(bin("agefit"), d.path(), "", args);
    if (f.run.status == 0) {
        f.rows = fit_csv::rows(d.path() / "predictions.csv");
        f.json = read_file(d.path() / "misfit.json");
    } else {
        // A refused run must not leave a predictions table that could be taken for a result.
        EXPECT_FALSE(fs::exists(d.path() / "predictions.csv"));
    }
    return f;
}

// Throws on a missing column, an unknown key or an empty cell, so a blank never passes for zero.
// Columns that may be blank are compared as text through at() instead.
double value(const std::map<std::string, std::string>& row, const std::string& key)
{
    return std::stod(row.at(key));
}

// The model's land surface at x, as predictions.csv gives it.
double surface_at(double x)
{
    // With no elevation or depth column the sample sits at the land surface, so its reported
    // elevation is the surface there. The age and its error only fill required columns; neither is
    // read back.
    const Fit f = agefit("sample,system,x_km,age_ma,age_err_ma\ns,ahe," + std::to_string(x) + ",5,0.2\n");
    EXPECT_EQ(f.run.status, 0) << f.run.err;
    return value(f.rows.at(0), "surface_elevation_km");
}

// Four decimals of a km, the precision of the printed tables, so the text can be compared with a
// cell directly: 0.5 gives "0.5000".
std::string fixed4(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    return b;
}

TEST(SampleConventions, ABoreholeByDepthPredictsWhatTheSameByElevationDoes)
{
    const double x = 30.0, surface = surface_at(x);
    std::string by_depth = "sample,system,x_km,depth_km,age_ma,age_err_ma\n";
    std::string by_elevation = "sample,system,x_km,elevation_km,age_ma,age_err_ma\n";
    // Depth is the outer loop and system the inner one, giving 4 x 3 = 12 rows. Row 0 is ahe at 0
    // km and row 9 is ahe at 3.3 km, the pair whose ages are compared at the end; adding a depth
    // or a system moves these indices.
    for (const double depth : {0.0, 0.5, 2.0, 3.3})
        for (const char* system : {"ahe", "aft", "zhe"}) {
            by_depth += std::string("b,") + system + ",30," + fixed4(depth) + ",5,0.2\n";
            by_elevation += std::string("b,") + system + ",30," + fixed4(surface - depth) + ",5,0.2\n";
        }
    const Fit a = agefit(by_depth), b = agefit(by_elevation);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    ASSERT_EQ(a.rows.size(), 12u);
    ASSERT_EQ(b.rows.size(), 12u);
    for (std::size_t k = 0; k < a.rows.size(); ++k) {
        // The surface is printed to 0.1 m: ages within what 0.1 m changes.
        EXPECT_NEAR(value(a.rows[k], "predicted_age_ma"), value(b.rows[k], "predicted_age_ma"), 2e-4)
            << k;
        EXPECT_NEAR(value(a.rows[k], "elevation_km"), value(b.rows[k], "elevation_km"), 1e-4) << k;
        // Parsing the cell and formatting it again must give the same text, which pins the column
        // to four decimals. The table given by elevation leaves depth_km blank rather than filling
        // in a computed depth.
        EXPECT_EQ(a.rows[k].at("depth_km"), fixed4(std::stod(a.rows[k].at("depth_km"))));
        EXPECT_EQ(b.rows[k].at("depth_km"), "");
    }
    // Deeper rock is younger here (it cooled later).
    EXPECT_GT(value(a.rows[0], "predicted_age_ma"), value(a.rows[9], "predicted_age_ma"));
}

TEST(SampleConventions, ASampleLittleAboveTheSurfaceIsTakenAtItAndOneFarAboveRefused)
{
    const double x = 30.0, surface = surface_at(x);
    const std::string head = "sample,system,x_km,elevation_km,age_ma,age_err_ma\n";
    // Two samples at the same x: the first `above` km over the surface, the second with a blank
    // elevation, which puts it at the surface and makes it the reference for the first.
    const auto row = [&](double above) {
        return head + "s,aft,30," + fixed4(surface + above) + ",5,0.2\ns,aft,30,,5,0.2\n";
    };
    // 0.05 km above: at the surface (the second row), the shift reported.
    const Fit near = agefit(row(0.05));
    ASSERT_EQ(near.run.status, 0) << near.run.err;
    // 0.05 km is within the default tolerance of 0.100 km that the refusal message below quotes.
    // The shift is only good to about 1e-4 because the elevation passed in was rounded to four
    // decimals.
    EXPECT_NEAR(value(near.rows[0], "surface_shift_km"), 0.05, 1e-4);
    // Compared as text: once moved to the surface, the sample must print exactly what the surface
    // sample does, not merely something close.
    EXPECT_EQ(near.rows[0].at("elevation_km"), near.rows[1].at("elevation_km"));
    EXPECT_EQ(near.rows[0].at("predicted_age_ma"), near.rows[1].at("predicted_age_ma"));
    EXPECT_EQ(near.rows[1].at("surface_shift_km"), "0.0000");

    // 0.5 km above: in the air, unless the tolerance is raised.
    const Fit far = agefit(row(0.5));
    EXPECT_EQ(far.run.status, 1);
    EXPECT_TRUE(std::regex_search(far.run.err, std::regex(
        "obs.csv: line 2 \\(sample s\\): elevation_km = [0-9.]+ km lies in the air, 0.500 km above "
        "the land surface at x = 30.000 km .*--surface-tolerance 0.100 km")))
        << far.run.err;
    const Fit raised = agefit(row(0.5), {"--surface-tolerance", "0.6"});
    ASSERT_EQ(raised.run.status, 0) << raised.run.err;
    EXPECT_NEAR(value(raised.rows[0], "surface_shift_km"), 0.5, 1e-4);
    // A tolerance of 0 is a valid option value, and with it even the 0.05 km that passed above is
    // refused.
    EXPECT_EQ(agefit(row(0.05), {"--surface-tolerance", "0"}).run.status, 1);
    EXPECT_NE(raised.json.find("\"surface_tolerance\": 0.600000"), std::string::npos) << raised.json;
}

TEST(SampleConventions, ACorrectedColumnPredictsTheCorrectedOrTheRawAge)
{
    const std::string head = "sample,system,x_km,elevation_km,age_ma,age_err_ma,corrected\n";
    const Fit per_row = agefit(head + "s,ahe,30,,5,0.2,yes\ns,ahe,30,,5,0.2,no\ns,ahe,30,,5,0.2,\n"
                                      "s,zhe,30,-1,5,0.2,yes\ns,aft,30,,5,0.2,\n");
    ASSERT_EQ(per_row.run.status, 0) << per_row.run.err;
    // The same choice made per system through --set, with the corrected column left blank so that
    // the setting decides. Its rows 0 and 1 answer to rows 0 and 3 of the per-row run.
    const Fit by_set = agefit(head + "s,ahe,30,,5,0.2,\ns,zhe,30,-1,5,0.2,\n",
                              {"--set", "ahe.corrected=yes", "--set", "zhe.corrected=yes"});
    ASSERT_EQ(by_set.run.status, 0) << by_set.run.err;
    const auto& r = per_row.rows;
    EXPECT_EQ(r[0].at("predicted_age_ma"), by_set.rows[0].at("predicted_age_ma"));
    EXPECT_EQ(r[3].at("predicted_age_ma"), by_set.rows[1].at("predicted_age_ma"));
    EXPECT_EQ(r[1].at("predicted_age_ma"), r[2].at("predicted_age_ma"));  // the default: raw
    // F_T < 1: the corrected age is the older.
    EXPECT_GT(value(r[0], "predicted_age_ma"), 1.01 * value(r[1], "predicted_age_ma"));
    // The output column gives the choice actually used, not the input cell: the blank ahe row
    // prints "no", the default, while the aft row stays blank because the correction does not
    // apply to fission track.
    const std::vector<std::string> kind = {"yes", "no", "no", "yes", ""};
    for (std::size_t k = 0; k < kind.size(); ++k) EXPECT_EQ(r[k].at("corrected"), kind[k]) << k;
    EXPECT_EQ(by_set.rows[0].at("corrected"), "yes");
}

// The model ages of misfit.json's detrital term `name` (its 101 quantiles).
std::vector<double> quantiles(const std::string& json, const std::string& name)
{
    std::vector<double> q;
    // The searches are nested from the inside out: first the term's name, then the first
    // model_quantiles after it, then that array's bracket. Searching for the key alone would
    // return the first term's array whatever the name.
    const std::size_t open = json.find('[', json.find("model_quantiles", json.find("detrital:" + name)));
    const std::size_t close = json.find(']', open);
    std::stringstream in(json.substr(open + 1, close - open - 1));
    // Splits on commas; stod skips leading white space, so spaces or line breaks inside the array
    // do no harm.
    for (std::string v; std::getline(in, v, ',');) q.push_back(std::stod(v));
    EXPECT_EQ(q.size(), 101u) << name;
    return q;
}

TEST(SampleConventions, APrehistoryGivesNeverResetRockItsInheritedAge)
{
    // Rock exposed at 9.9 Ma, 0.1 Myr into the run from 10 Ma, came from near
    // the surface and was never reset: its corrected ZHe age is the start
    // age, or with a prehistory of P Myr the start age + P (its system stays
    // closed at those temperatures); AFT by the 0.893 standard reads a
    // little over it.
    const std::string obs = "sample,system,age_ma,deposition_age_ma,corrected\n"
                            "z,zhe,9.6,9.9,yes\nz,zhe,9.7,9.9,yes\na,aft,9.6,9.9,\na,aft,9.7,9.9,\n";
    // Three runs on the same grains: no prehistory, 20 Myr by its own option, and 20 Myr by --set.
    // The last two must agree.
    const Fit none = agefit(obs, {"--misfit", "ks"});
    const Fit some = agefit(obs, {"--misfit", "ks", "--prehistory", "20"});
    const Fit by_set = agefit(obs, {"--misfit", "ks", "--set", "prehistory=20"});
    ASSERT_EQ(none.run.status, 0) << none.run.err;
    ASSERT_EQ(some.run.status, 0) << some.run.err;
    ASSERT_EQ(by_set.run.status, 0) << by_set.run.err;
    for (const double q : quantiles(none.json, "z")) EXPECT_NEAR(q, 10.0, 1e-3);
    // The start age of 10 Ma plus the 20 Myr prehistory gives 30 Ma for every quantile, where the
    // run without it gives 10.
    for (const double q : quantiles(some.json, "z")) EXPECT_NEAR(q, 30.0, 1e-3);
    // The margin is wider than for zhe because the fission-track age reads slightly over the true
    // one.
    for (const double q : quantiles(some.json, "a")) EXPECT_NEAR(q, 30.0, 0.3);
    EXPECT_EQ(quantiles(some.json, "a"), quantiles(by_set.json, "a"));
    EXPECT_NE(some.json.find("\"prehistory\": 20.000000"), std::string::npos);
}

// One input that agefit must refuse. The message is a regular expression searched for in the error
// output, so literal parentheses need a double backslash in the source.
struct Refusal {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    const char* message;
};

// Holds all three position columns, so a row picks its convention by which cells it fills:
// "20,,-1" is x = 20 with a blank elevation and a depth of -1.
const std::string head = "sample,system,x_km,elevation_km,depth_km,age_ma,age_err_ma,corrected\n";

TEST(SampleConventions, RefusalsOfTheColumnsAndOptions)
{
    const std::vector<Refusal> cases = {
        {"elevation and depth", head + "a,ahe,20,-1,1,5,0.2,\n", {},
         "line 2, column depth_km: elevation_km and depth_km are alternatives"},
        {"negative depth", head + "a,ahe,20,,-1,5,0.2,\n", {},
         "line 2, column depth_km: -1 km: a depth below the land surface is 0 or more"},
        {"depth in a detrital row", "sample,system,depth_km,age_ma,deposition_age_ma\nd,aft,1,9.6,9.5\n",
         {}, "line 2, column depth_km: a detrital row \\(with deposition_age_ma\\) has no position"},
        {"corrected neither yes nor no", head + "a,ahe,20,,,5,0.2,true\n", {},
         "line 2, column corrected: \"true\": yes \\(an alpha-ejection-corrected age\\) or no"},
        {"corrected for fission track", head + "a,aft,20,,,5,0.2,yes\n", {},
         "line 2, column corrected: does not apply to system aft"},
        {"corrected without ejection", head + "a,ahe,20,,,5,0.2,yes\n", {"--set", "ahe.ejection=off"},
         "line 2 \\(ahe.corrected=yes\\): ahe.corrected=yes needs ahe.ejection=on"},
        {"prehistory negative", head + "a,ahe,20,,,5,0.2,\n", {"--prehistory", "-1"},
         "--prehistory -1: a number from 0 to 4600"},
        {"prehistory too long", head + "a,ahe,20,,,5,0.2,\n", {"--prehistory", "5000"},
         "--prehistory 5000: a number from 0 to 4600"},
        {"--set prehistory not a number", head + "a,ahe,20,,,5,0.2,\n", {"--set", "prehistory=x"},
         "--set prehistory=x: a number from 0 to 4600"},
        {"prehistory twice", head + "a,ahe,20,,,5,0.2,\n",
         {"--prehistory", "2", "--set", "prehistory=3"}, "--set prehistory: given by --prehistory too"},
        {"tolerance negative", head + "a,ahe,20,,,5,0.2,\n", {"--surface-tolerance", "-0.1"},
         "--surface-tolerance -0.1: a number from 0 to 10"},
    };
    for (const Refusal& c : cases) {
        const Fit f = agefit(c.file, c.args);
        // The status must be exactly 1, so a run that ends in some other way does not count as a
        // refusal.
        EXPECT_EQ(f.run.status, 1) << c.what << ": " << f.run.err;
        EXPECT_TRUE(std::regex_search(f.run.err, std::regex(c.message))) << c.what << ": " << f.run.err;
        // Exactly one newline: the refusal is a single line, with no second complaint after it.
        EXPECT_EQ(std::count(f.run.err.begin(), f.run.err.end(), '\n'), 1) << c.what;
    }
}

}  // namespace

namespace {

TEST(SampleConventions, ProfilesFollowTheSamplesAlongTheSurfaceAndDownABorehole)
{
    // The agefit() helper is not used here because it does not keep profiles.csv. Both runs share
    // this directory, so the tables read after the second run are the ones it wrote.
    ScratchDir d;
    agefit_case::copy_to(d.path());
    write_file(d.path() / "obs.csv", "sample,system,x_km,depth_km,age_ma,age_err_ma\n"
                                     "s,ahe,20,,5,0.2\ns,ahe,30,,5,0.2\nb,ahe,30,0.5,5,0.2\n"
                                     "b,ahe,30,2,5,0.2\nz,zft,30,,9,0.5\n");
    RunResult r = run_program(bin("agefit"), d.path(), "", {"--quiet", "--observed", "obs.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --profiles the table is still written, but holds only its header.
    EXPECT_EQ(crlf_lines(d.path() / "profiles.csv"),
              std::vector<std::string>{"profile,system,line,x_km,elevation_km,predicted_age_ma,predicted_mtl_um"});
    r = run_program(bin("agefit"), d.path(), "", {"--quiet", "--observed", "obs.csv", "--profiles"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pred = fit_csv::rows(d.path() / "predictions.csv");
    const auto prof = fit_csv::rows(d.path() / "profiles.csv");
    int surface_ahe = 0, surface_zft = 0, vertical = 0;
    double last_e = -1e9;
    for (const auto& p : prof) {
        const double x = value(p, "x_km"), e = value(p, "elevation_km"), age = value(p, "predicted_age_ma");
        if (p.at("profile") == "surface") {
            (p.at("system") == "ahe" ? surface_ahe : surface_zft) += 1;
            // A surface line carries the file line of its system's first surface sample: 2 for
            // ahe, 6 for zft.
            EXPECT_EQ(p.at("line"), p.at("system") == "ahe" ? "2" : "6");
            // The line through the surface samples.
            for (const auto& q : pred)
                if (q.at("system") == p.at("system") && q.at("depth_km").empty() &&
                    std::fabs(value(q, "x_km") - x) < 1e-6) {
                    EXPECT_NEAR(age, value(q, "predicted_age_ma"), 1e-5) << x;
                    EXPECT_NEAR(e, value(q, "elevation_km"), 1e-4) << x;
                }
        } else {
            ++vertical;
            EXPECT_EQ(p.at("system"), "ahe");
            EXPECT_EQ(p.at("line"), "3");
            EXPECT_NEAR(x, 30.0, 1e-9);
            // Points must rise strictly, which leaves last_e at the top of the line for the check
            // against the surface below.
            EXPECT_GT(e, last_e);
            last_e = e;
        }
    }
    // The surface line spans the footwall (columns of 0.1 km), one per system.
    EXPECT_GT(surface_ahe, 300);
    EXPECT_EQ(surface_ahe, surface_zft);
    // The points of a single vertical line. The lone ahe sample at x = 20 and the zft sample at x
    // = 30 get none, or the count would be higher.
    EXPECT_EQ(vertical, 41);
    // The borehole's line runs from below its deepest sample to the surface.
    const double surface = value(pred[1], "elevation_km");
    EXPECT_NEAR(last_e, surface, 1e-4);
    const auto& first = *std::find_if(prof.begin(), prof.end(),
                                      [](const auto& p) { return p.at("profile") == "vertical"; });
    // The deepest sample is at 2 km and the line goes 5 % further, so it starts 2.1 km below the
    // surface. The first vertical row is the deepest because the points rise.
    EXPECT_NEAR(value(first, "elevation_km"), surface - 2.0 - 0.05 * 2.0, 1e-3);
}

}  // namespace
