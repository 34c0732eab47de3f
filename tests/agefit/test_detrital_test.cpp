// The detrital test calibrated on draws from the model itself: samples of
// 20, 50 and 100 grains drawn from a model's ages with 5-15 % errors are
// rejected at p < 0.05 in 3-7 % of 1000 draws (and mostly rejected when the
// errors are ignored); the share of model draws the observed sample's test
// does not reject falls as the distance grows; worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "agefit/detrital_test.h"
#include "support.h"

namespace {

// A model distribution of surface-node ages: a spread of reset ages from 5 to
// 11 Ma with a cluster near 7 Ma.
std::vector<double> model_ages()
{
    std::vector<double> a;
    for (int j = 0; j < 240; ++j) a.push_back(5.0 + 6.0 * std::pow(j / 239.0, 1.5));
    for (int j = 0; j < 60; ++j) a.push_back(6.8 + 0.4 * j / 59.0);
    return a;
}

// Standard normal deviates (Box-Muller on the 64-bit Mersenne Twister).
double normal(std::mt19937_64& g)
{
    const double u1 = (static_cast<double>(g() >> 11) + 1.0) / 9007199254740992.0;
    const double u2 = static_cast<double>(g() >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// A sample of n grains: model ages with relative errors (fixed r, or drawn
// from 5-15 % per grain when r < 0), each grain reporting its error as that
// fraction of its measured age, as a laboratory does.
struct Sample {
    std::vector<double> ages, errors;
};
Sample draw(const std::vector<double>& model, int n, double r, std::mt19937_64& g, double shift = 0.0)
{
    Sample s;
    for (int i = 0; i < n; ++i) {
        const double rel = r >= 0.0 ? r : 0.05 + 0.10 * (static_cast<double>(g() >> 11) / 9007199254740992.0);
        const double a = model[static_cast<std::size_t>(g() % model.size())] * (1.0 + shift);
        const double x = a * (1.0 + rel * normal(g));
        s.ages.push_back(x);
        s.errors.push_back(rel * x);
    }
    return s;
}

TEST(DetritalTest, WorkedValues)
{
    // One model age of 10 Ma seen with 10 % errors: Phi((11 - 10) / 1) at 11.
    EXPECT_NEAR(agefit::broadened_cdf({10.0}, 0.1, 11.0), 0.841344746068543, 1e-12);
    EXPECT_NEAR(agefit::broadened_cdf({10.0, 20.0}, 0.0, 15.0), 0.5, 0.0);
    // Noiseless model {1, 2, 3, 4} against one grain at 2.5: u = 0.5, D+ =
    // 1 - 0.5, D- = 0.5 - 0: D = 0.5, V = 1.
    const agefit::DetritalScores s = agefit::score_detrital({1, 2, 3, 4}, {2.5}, {0.0});
    EXPECT_DOUBLE_EQ(s.ks_d, 0.5);
    EXPECT_DOUBLE_EQ(s.kuiper_v, 1.0);
    EXPECT_DOUBLE_EQ(s.cdf[0], 0.5);
    // Errors given for some grains: the others take their mean fraction.
    const std::vector<double> r = agefit::grain_relative_errors({10, 20, 5}, {1.0, NAN, 1.5});
    EXPECT_DOUBLE_EQ(r[0], 0.1);
    EXPECT_DOUBLE_EQ(r[1], 0.2);
    EXPECT_DOUBLE_EQ(r[2], 0.3);
    EXPECT_EQ(agefit::grain_relative_errors({10, 20}, {NAN, NAN}), (std::vector<double>{0.0, 0.0}));
}

TEST(DetritalTest, DrawsFromTheModelAreRejectedAtTheirNominalRate)
{
    const std::vector<double> model = model_ages();
    std::mt19937_64 g(2024);
    for (const int n : {20, 50, 100})
        for (const double r : {0.05, 0.10, 0.15, -1.0}) {
            int rejected = 0, rejected_ignoring_errors = 0;
            for (int d = 0; d < 1000; ++d) {
                const Sample s = draw(model, n, r, g);
                const std::vector<double> rel = agefit::grain_relative_errors(s.ages, s.errors);
                if (agefit::score_detrital(model, s.ages, rel).ks_p < 0.05) ++rejected;
                const std::vector<double> none(s.ages.size(), 0.0);
                if (agefit::score_detrital(model, s.ages, none).ks_p < 0.05) ++rejected_ignoring_errors;
            }
            std::printf("n %3d, errors %s: rejected at p < 0.05 in %4.1f %% of 1000 draws "
                        "(%5.1f %% with the errors ignored)\n",
                        n, r < 0 ? "5-15 %" : (std::to_string(static_cast<int>(r * 100 + 0.5)) + " %").c_str(),
                        rejected / 10.0, rejected_ignoring_errors / 10.0);
            EXPECT_GE(rejected, 30) << n << " " << r;
            EXPECT_LE(rejected, 70) << n << " " << r;
            if (n == 100 && r == 0.15) {
                EXPECT_GT(rejected_ignoring_errors, 300);
            }
        }
}

TEST(DetritalTest, TheDrawShareFallsAsTheDistanceGrows)
{
    // Observed samples of 80 grains with 10 % errors from the model with its
    // ages shifted by 0 to 40 %.
    const std::vector<double> model = model_ages();
    std::mt19937_64 g(77);
    double last_d = -1.0, last_share = 2.0;
    for (const double shift : {0.0, 0.05, 0.1, 0.2, 0.4}) {
        const Sample s = draw(model, 80, 0.10, g, shift);
        const std::vector<double> rel = agefit::grain_relative_errors(s.ages, s.errors);
        const double d = agefit::score_detrital(model, s.ages, rel).ks_d;
        const double share = agefit::draw_share(model, s.ages, rel, 1000, 25);
        std::printf("ages shifted by %2.0f %%: D %.3f, draw share %.3f\n", 100 * shift, d, share);
        EXPECT_GT(d, last_d) << shift;
        EXPECT_LE(share, last_share) << shift;
        if (shift == 0.0) {
            EXPECT_GT(share, 0.8);
        }
        if (shift == 0.4) {
            EXPECT_LT(share, 0.05);
        }
        last_d = d;
        last_share = share;
    }
    // The same inputs give the same share.
    const Sample s = draw(model, 30, 0.1, g);
    const std::vector<double> rel = agefit::grain_relative_errors(s.ages, s.errors);
    EXPECT_EQ(agefit::draw_share(model, s.ages, rel, 500, 25),
              agefit::draw_share(model, s.ages, rel, 500, 25));
}

}  // namespace

// agefit on the bundled example's inputs.
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct ExampleFit {
    int status = -1;
    std::string err, json;
};

ExampleFit fit_example(const std::string& observations, std::vector<std::string> args = {})
{
    ScratchDir d;
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(fs::path(FAULTHEAT_SOURCE_DIR) / "examples" / f, d.path() / f);
    write_file(d.path() / "obs.csv", observations);
    args.insert(args.begin(), {"--quiet", "--observed", "obs.csv", "--misfit", "ks"});
    const RunResult r = run_program(bin("agefit"), d.path(), "", args);
    ExampleFit f{r.status, r.err, ""};
    if (r.status == 0) f.json = read_file(d.path() / "misfit.json");
    return f;
}

// Key `key` of misfit.json's term `term`.
double term_value(const std::string& json, const std::string& term, const std::string& key)
{
    const std::size_t at = json.find("\"name\": \"" + term + "\"");
    const std::size_t k = json.find("\"" + key + "\": ", at);
    return std::stod(json.substr(k + key.size() + 4));
}

std::vector<double> model_quantiles(const std::string& json, const std::string& term)
{
    const std::size_t at = json.find("\"name\": \"" + term + "\"");
    const std::size_t open = json.find('[', json.find("model_quantiles", at));
    const std::size_t close = json.find(']', open);
    std::vector<double> q;
    std::stringstream in(json.substr(open + 1, close - open - 1));
    for (std::string v; std::getline(in, v, ',');) q.push_back(std::stod(v));
    return q;
}

TEST(DetritalExample, GrainsDrawnFromTheModelWithTheirErrorsFitIt)
{
    // The example's rock exposed at 7 Ma (AFT); 80 grains drawn from its
    // quantiles with 12 % errors, reported as 12 % of the measured age.
    const std::string head = "sample,system,age_ma,age_err_ma,deposition_age_ma\n";
    const ExampleFit model = fit_example(head + "d,aft,8,,7\nd,aft,9,,7\n");
    ASSERT_EQ(model.status, 0) << model.err;
    const std::vector<double> q = model_quantiles(model.json, "detrital:d");
    ASSERT_EQ(q.size(), 101u);
    std::mt19937_64 g(12);
    std::string with, without;
    for (int i = 0; i < 80; ++i) {
        const double u = 100.0 * static_cast<double>(g() >> 11) / 9007199254740992.0;
        const int k = std::min(99, static_cast<int>(u));
        const double age = (q[k] + (u - k) * (q[k + 1] - q[k])) * (1.0 + 0.12 * normal(g));
        with += "d,aft," + std::to_string(age) + "," + std::to_string(0.12 * age) + ",7\n";
        without += "d,aft," + std::to_string(age) + ",,7\n";
    }
    const ExampleFit a = fit_example(head + with), b = fit_example(head + without);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    std::printf("80 grains with 12 %% errors: KS D %.3f, p %.3f, draw share %.3f; the errors "
                "ignored: D %.3f, p %.3g\n",
                term_value(a.json, "detrital:d", "ks_d"), term_value(a.json, "detrital:d", "ks_p"),
                term_value(a.json, "detrital:d", "draw_share"), term_value(b.json, "detrital:d", "ks_d"),
                term_value(b.json, "detrital:d", "ks_p"));
    EXPECT_GT(term_value(a.json, "detrital:d", "ks_p"), 0.05);
    EXPECT_GT(term_value(a.json, "detrital:d", "draw_share"), 0.5);
    EXPECT_NEAR(term_value(a.json, "detrital:d", "relative_error"), 0.12, 1e-4);
    EXPECT_LT(term_value(b.json, "detrital:d", "ks_p"), 0.05);
    // The ks misfit: n D^2.
    const double d = term_value(a.json, "detrital:d", "ks_d");
    const std::size_t k = a.json.find("\"ks_nd2\": ");
    ASSERT_NE(k, std::string::npos);
    EXPECT_NEAR(std::stod(a.json.substr(k + 10)), 80.0 * d * d, 1e-5);
}

TEST(DetritalExample, APrehistoryRemovesTheSpikeAtTheStartAge)
{
    // Rock of the example never reset: zircon FT exposed at 7 Ma and apatite
    // FT exposed at 9 Ma.  Without a prehistory their ages pile up at the
    // start age (10 Ma); with one of 20 Myr they are inherited, spread below
    // start age + 20 Myr by what the prehistory's temperatures annealed.
    const std::string obs = "sample,system,age_ma,deposition_age_ma\n"
                            "z,zft,9,7\nz,zft,10,7\na,aft,9,9\na,aft,10,9\n";
    const ExampleFit none = fit_example(obs), some = fit_example(obs, {"--prehistory", "20"});
    ASSERT_EQ(none.status, 0) << none.err;
    ASSERT_EQ(some.status, 0) << some.err;
    for (const char* t : {"detrital:z", "detrital:a"}) {
        const std::vector<double> q0 = model_quantiles(none.json, t), q = model_quantiles(some.json, t);
        int at_start = 0, inherited = 0;
        for (std::size_t k = 0; k < q.size(); ++k) {
            at_start += std::fabs(q0[k] - 10.0) < 0.15 ? 1 : 0;
            inherited += q[k] > 20.0 && q[k] <= 30.0 + 0.1 ? 1 : 0;
        }
        std::printf("%s: %d of 101 quantiles within 0.15 Myr of the start age without a "
                    "prehistory; with 20 Myr from %.2f to %.2f Ma\n",
                    t, at_start, q.front(), q.back());
        EXPECT_EQ(at_start, 101) << t;
        EXPECT_EQ(inherited, 101) << t;
    }
}

}  // namespace
