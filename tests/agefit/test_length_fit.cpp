// Measured track lengths against the predicted densities: the statistics on a
// worked case, lengths drawn from one model's density scoring better on that
// model than on others (the library's densities, then agefit end to end),
// the misfit kinds of lengths, and the refusals of length rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "agefit/length_scores.h"
#include "ages/track_length_distribution.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path case_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "agefit" / "case";

// n lengths drawn from the bins of a density by inverting its
// piecewise-linear cumulative distribution.
std::vector<double> draw(const std::vector<double>& density, int n, unsigned long long seed)
{
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> cum(density.size() + 1, 0.0);
    for (std::size_t k = 0; k < density.size(); ++k) cum[k + 1] = cum[k] + density[k] * 0.1;
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const double x = u(g) * cum.back();
        std::size_t k = 0;
        while (k + 1 < density.size() && cum[k + 1] < x) ++k;
        out.push_back(0.1 * k + (x - cum[k]) / density[k]);
    }
    return out;
}

std::vector<double> bins(const ages::LengthDensity& d)
{
    return std::vector<double>(d.density.begin(), d.density.end());
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string w; std::getline(in, w, ',');) out.push_back(w);
    return out;
}

// A number after "key": in a line of misfit.json.
double json_value(const std::string& text, const std::string& after, const std::string& key)
{
    const std::size_t at = text.find(after);
    const std::size_t k = text.find("\"" + key + "\": ", at);
    return std::stod(text.substr(k + key.size() + 4));
}

}  // namespace

TEST(LengthScores, WorkedCase)
{
    // A uniform density on 0-20 µm, F(l) = l/20, against 5, 10 and 15 µm:
    // D+ = max(1/3 - 1/4, 2/3 - 1/2, 1 - 3/4) = 1/4, D- = max(1/4 - 0,
    // 1/2 - 1/3, 3/4 - 2/3) = 1/4: D = 1/4, V = 1/2; ln L = 3 ln(0.05).
    ages::LengthDensity flat;
    flat.density.fill(0.05);
    flat.has_tracks = true;
    const agefit::LengthScores s = agefit::score_lengths(flat, {15.0, 5.0, 10.0});
    EXPECT_EQ(s.n, 3);
    EXPECT_NEAR(s.mean_um, 10.0, 1e-12);
    EXPECT_NEAR(s.ks_d, 0.25, 1e-12);
    EXPECT_NEAR(s.kuiper_v, 0.5, 1e-12);
    EXPECT_NEAR(s.loglik, 3.0 * std::log(0.05), 1e-12);
    // Stephens' asymptotic p-value: lambda = (sqrt 3 + 0.12 + 0.11/sqrt 3) 0.25.
    const double lambda = (std::sqrt(3.0) + 0.12 + 0.11 / std::sqrt(3.0)) * 0.25;
    double q = 0.0;
    for (int k = 1; k <= 50; ++k)
        q += 2.0 * std::pow(-1.0, k - 1) * std::exp(-2.0 * k * k * lambda * lambda);
    EXPECT_NEAR(s.ks_p, std::min(1.0, q), 1e-9);
    // The cumulative distribution inside a bin is linear.
    EXPECT_NEAR(ages::length_cdf(flat, 14.13), 14.13 / 20.0, 1e-12);
    EXPECT_EQ(ages::length_pdf(flat, 20.0), 0.0);
    // A model without tracks scores worst; a length where the density is 0
    // adds the floor's log.
    const agefit::LengthScores none = agefit::score_lengths(ages::LengthDensity{}, {14.0});
    EXPECT_EQ(none.ks_d, 1.0);
    EXPECT_EQ(none.kuiper_v, 1.0);
    EXPECT_EQ(none.ks_p, 0.0);
    EXPECT_NEAR(none.loglik, std::log(agefit::length_density_floor), 1e-12);
}

TEST(LengthScores, DrawnLengthsScoreBestOnTheirOwnModel)
{
    // Three histories of the same end: quick cooling, slow cooling, and a
    // reheating; 100 lengths from each scored on all three, for 20 seeds.
    const ages::TTPath paths[] = {ages::TTPath({{30.5, 130}, {20.5, 120}, {20, 20}, {0, 20}}),
                                  ages::TTPath({{90, 130}, {80, 120}, {20, 20}, {0, 20}}),
                                  ages::TTPath({{60, 120}, {40, 20}, {15, 85}, {0, 20}})};
    std::vector<ages::LengthDensity> models;
    for (const auto& p : paths) models.push_back(ages::aft_length_density(p, ages::ApatiteFT{}));
    for (unsigned long long seed = 1; seed <= 20; ++seed)
        for (std::size_t own = 0; own < models.size(); ++own) {
            const std::vector<double> lengths = draw(bins(models[own]), 100, seed);
            const agefit::LengthScores mine = agefit::score_lengths(models[own], lengths);
            for (std::size_t other = 0; other < models.size(); ++other) {
                if (other == own) continue;
                const agefit::LengthScores s = agefit::score_lengths(models[other], lengths);
                EXPECT_LT(mine.ks_d, s.ks_d) << seed << " " << own << " " << other;
                EXPECT_LT(mine.kuiper_v, s.kuiper_v) << seed << " " << own << " " << other;
                EXPECT_GT(mine.loglik, s.loglik) << seed << " " << own << " " << other;
                EXPECT_GT(mine.ks_p, s.ks_p) << seed << " " << own << " " << other;
            }
        }
}

class AgefitLengths : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
            fs::copy_file(case_dir / f, dir.path() / f);
    }
    RunResult agefit(const std::string& observed, std::vector<std::string> more = {})
    {
        write_file(dir.path() / "obs.csv", observed);
        std::vector<std::string> args = {"--observed", (dir.path() / "obs.csv").string(),
                                         "--threads", "2", "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(bin("agefit"), dir.path(), "", args);
    }
    ScratchDir dir;
};

TEST_F(AgefitLengths, DrawnLengthsFitTheirModelBetterThanOthers)
{
    const std::string rock =
        "sample,system,x_km,elevation_km,age_ma,age_err_ma,length_um\n"
        "s1,aft,30,7.1,10.0,0.2,\n";
    // The predicted density of the rock, then 200 lengths drawn from it.
    ASSERT_EQ(agefit(rock + "s1,aft,,,,,14.5\n").status, 0);
    const auto table = crlf_lines(dir.path() / "length_predictions.csv");
    ASSERT_EQ(table.size(), 2u);
    const auto cells = split(table[1]);
    ASSERT_EQ(cells.size(), 9u + 200u);
    EXPECT_EQ(cells[0], "s1");
    std::vector<double> density;
    for (int k = 0; k < 200; ++k) density.push_back(std::stod(cells[9 + k]));
    std::string observed = rock;
    for (const double l : draw(density, 200, 7)) {
        char b[48];
        std::snprintf(b, sizeof b, "s1,aft,,,,,%.2f\n", l);
        observed += b;
    }

    struct Score {
        double ks_d, kuiper_v, loglik, ks_p;
    };
    auto score = [&](const std::vector<std::string>& sets) {
        std::vector<std::string> more;
        for (const auto& s : sets) more.insert(more.end(), {"--set", s});
        const RunResult r = agefit(observed, more);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string m = read_file(dir.path() / "misfit.json");
        return Score{json_value(m, "lengths:s1", "ks_d"), json_value(m, "lengths:s1", "kuiper_v"),
                     json_value(m, "lengths:s1", "loglik"), json_value(m, "lengths:s1", "ks_p")};
    };
    const Score own = score({});
    EXPECT_GT(own.ks_p, 0.05);  // the model's own lengths are not rejected
    // One row per track in predictions.csv, its model_cdf the density's.
    const auto rows = crlf_lines(dir.path() / "predictions.csv");
    ASSERT_EQ(rows.size(), 1u + 1u + 200u);
    EXPECT_EQ(split(rows[2])[3], "length");
    for (const auto& other : std::vector<std::vector<std::string>>{
             {"aft.l0=15.8"}, {"aft.rmr0=0.5"}, {"phase1.footwall_rate=-16"}}) {
        const Score s = score(other);
        EXPECT_LT(own.ks_d, s.ks_d) << other[0];
        EXPECT_LT(own.kuiper_v, s.kuiper_v) << other[0];
        EXPECT_GT(own.loglik, s.loglik) << other[0];
    }
    // The kinds of lengths: minus the length log-likelihood, the mean KS
    // distance, and the joint log-likelihood with the age.
    agefit(observed, {"--misfit", "lengths-loglik"});
    const std::string m = read_file(dir.path() / "misfit.json");
    EXPECT_NEAR(json_value(m, "{", "misfit"), -own.loglik, 1e-6);
    agefit(observed, {"--misfit", "lengths-ks"});
    EXPECT_NEAR(json_value(read_file(dir.path() / "misfit.json"), "{", "misfit"), own.ks_d, 1e-6);
    agefit(observed, {"--misfit", "loglik+lengths"});
    const std::string j = read_file(dir.path() / "misfit.json");
    EXPECT_NEAR(json_value(j, "{", "misfit"),
                -(json_value(j, "totals", "loglik") + json_value(j, "totals", "length_loglik")),
                2e-6);
}

TEST_F(AgefitLengths, RefusedLengthRows)
{
    const std::string head =
        "sample,system,x_km,elevation_km,age_ma,age_err_ma,length_um,"
        "deposition_age_ma\n";
    const std::string rock = "s1,aft,30,7.1,10.0,0.2,,\n";
    struct Case {
        std::string rows, says;
    };
    const Case cases[] = {
        {rock + "s1,zft,,,,,14.0,\n", "line 3, column length_um: a track length for system zft"},
        {rock + "s1,aft,,,10.0,,14.0,\n", "line 3, column age_ma: a track-length row"},
        {rock + "s1,aft,30,,,,14.0,\n", "line 3, column x_km: a track-length row"},
        {rock + "s1,aft,,,,,0,\n", "line 3, column length_um: 0 lies outside (0, 20) um"},
        {rock + "s1,aft,,,,,20.5,\n", "lies outside (0, 20) um"},
        {rock + "s1,aft,,,,,long,\n", "line 3, column length_um: \"long\" is not a number"},
        {rock + "s2,aft,,,,,14.0,\n",
         "line 3, column sample: sample s2 has track-length rows "
         "but no bedrock row"},
        {"d1,aft,,,9.5,,,9.3\nd1,aft,,,9.6,,,9.3\nd1,aft,,,,,14.0,\n",
         "line 4, column length_um: sample d1 has detrital rows"},
        {rock + "s2,aft,,,,,14.0,\n" + "s2,aft,,,9.5,,,9.3\n",
         "line 4, column deposition_age_ma: sample s2 has track-length rows too"},
    };
    for (const auto& c : cases) {
        const RunResult r = agefit(head + c.rows);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "misfit.json"));
    }
    // An unannealed length beyond the grid.
    const RunResult l0 = agefit(head + rock + "s1,aft,,,,,14.0,\n", {"--set", "aft.l0=18"});
    EXPECT_EQ(l0.status, 1);
    EXPECT_NE(l0.err.find("line 3, column length_um: aft.l0=18 um puts tracks beyond"),
              std::string::npos)
        << l0.err;
    // A kind of lengths without length rows.
    const RunResult k = agefit(head + rock, {"--misfit", "lengths-ks"});
    EXPECT_EQ(k.status, 1);
    EXPECT_NE(k.err.find("--misfit lengths-ks: "), std::string::npos) << k.err;
    EXPECT_NE(k.err.find("has no track-length rows"), std::string::npos) << k.err;
    // Without length rows the length table has its header alone.
    ASSERT_EQ(agefit(head + rock).status, 0);
    EXPECT_EQ(crlf_lines(dir.path() / "length_predictions.csv").size(), 1u);
}
