// agefit --thermal-cache: a fit that changes kinetic values only takes the
// kept model (the file left as it was) and gives the tables of a fit without
// it, byte for byte; a file of another model, of other observations, not
// whole or not written by agefit is not used, and written again; a file that
// cannot be written is a run-time error naming it, with no table written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path case_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "agefit" / "case";

const std::string observations =
    "sample,system,x_km,elevation_km,age_ma,age_err_ma,mtl_um,mtl_err_um,deposition_age_ma\n"
    "s1,ahe,20,,5.0,0.2,,,\n"
    "s1,aft,20,,6.0,0.3,13.0,0.3,\n"
    "s2,zhe,30,-3,9.0,0.3,,,\n"
    "d1,aft,,,9.6,,,,9.5\n"
    "d1,aft,,,9.7,,,,9.5\n";

struct Fit {
    int status;
    std::string predictions, misfit, err;
};

// agefit in `run` (the case's inputs), the tables it wrote.
Fit fit(const fs::path& run, const fs::path& obs, std::vector<std::string> args)
{
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(case_dir / f, run / f, fs::copy_options::overwrite_existing);
    for (const char* f : {"predictions.csv", "misfit.json", "length_predictions.csv"})
        fs::remove(run / f);
    args.insert(args.begin(), {"--quiet", "--threads", "2", "--observed", obs.string()});
    const RunResult r = run_program(bin("agefit"), run, "", args);
    Fit f{r.status, "", "", r.err};
    if (fs::exists(run / "predictions.csv")) f.predictions = read_file(run / "predictions.csv");
    if (fs::exists(run / "misfit.json")) f.misfit = read_file(run / "misfit.json");
    return f;
}

}  // namespace

TEST(ThermalCache, KineticValuesAloneTakeTheKeptModel)
{
    ScratchDir dir;
    const fs::path run = dir.path() / "run", obs = dir.path() / "obs.csv";
    fs::create_directory(run);
    write_file(obs, observations);
    const std::string cache = (dir.path() / "model.cache").string();

    const Fit first = fit(run, obs, {"--thermal-cache", cache});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(first.predictions, fit(run, obs, {}).predictions);  // the cache changes nothing
    const auto written = fs::last_write_time(cache);

    for (const std::vector<std::string>& kinetic :
         {std::vector<std::string>{"--set", "aft.rmr0=0.7"},
          std::vector<std::string>{"--set", "ahe.radius=45", "--set", "zhe.U=900"}}) {
        std::vector<std::string> args = kinetic;
        args.insert(args.end(), {"--thermal-cache", cache});
        const Fit kept = fit(run, obs, args);
        const Fit fresh = fit(run, obs, kinetic);
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_FALSE(kept.predictions.empty());
        EXPECT_EQ(kept.predictions, fresh.predictions) << kinetic[1];
        EXPECT_EQ(kept.misfit, fresh.misfit) << kinetic[1];
        EXPECT_EQ(fs::last_write_time(cache), written) << "the model was computed again";
    }
}

TEST(ThermalCache, AFileOfAnotherModelIsNotUsed)
{
    ScratchDir dir;
    const fs::path run = dir.path() / "run", obs = dir.path() / "obs.csv",
                   other = dir.path() / "other.csv";
    fs::create_directory(run);
    write_file(obs, observations);
    write_file(other, "sample,system,x_km,elevation_km,age_ma,age_err_ma\ns9,ahe,35,-1,5,0.2\n");
    const std::string cache = (dir.path() / "model.cache").string();
    ASSERT_EQ(fit(run, obs, {"--thermal-cache", cache}).status, 0);
    const std::string kept = read_file(cache);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        fs::path observed;
        std::string file;  // the cache's contents before the fit ("" the kept one)
    };
    const Case cases[] = {
        {"an input value", {"--set", "shear_stress=5"}, obs, ""},
        {"the search mode", {"--search-mode"}, obs, ""},
        {"other observations (other nodes)", {}, other, ""},
        {"a file cut short", {}, obs, kept.substr(0, kept.size() / 2)},
        {"a file cut in the histories", {}, obs, kept.substr(0, kept.size() - 7)},
        {"a file not written by agefit", {}, obs, "param2.in\n"},
        {"an empty file", {}, obs, std::string()},
    };
    for (const Case& c : cases) {
        write_file(cache, c.file.empty() && std::string(c.what) != "an empty file" ? kept : c.file);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--thermal-cache", cache});
        const Fit with = fit(run, c.observed, args);
        const Fit without = fit(run, c.observed, c.args);
        ASSERT_EQ(with.status, 0) << c.what << ": " << with.err;
        EXPECT_EQ(with.predictions, without.predictions) << c.what;
        EXPECT_EQ(with.misfit, without.misfit) << c.what;
        // Written again for this model: the next fit of it takes it as it is.
        const auto written = fs::last_write_time(cache);
        ASSERT_EQ(fit(run, c.observed, args).predictions, without.predictions) << c.what;
        EXPECT_EQ(fs::last_write_time(cache), written) << c.what;
    }
}

TEST(ThermalCache, AnUnwritableFileIsARunTimeErrorAndNoTableIsWritten)
{
    ScratchDir dir;
    const fs::path run = dir.path() / "run", obs = dir.path() / "obs.csv";
    fs::create_directory(run);
    write_file(obs, observations);
    const std::string cache = (dir.path() / "no-such-folder" / "model.cache").string();
    const Fit f = fit(run, obs, {"--thermal-cache", cache});
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.err.find(cache), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("cannot write the thermal model"), std::string::npos) << f.err;
    EXPECT_TRUE(f.predictions.empty() && f.misfit.empty());
}
