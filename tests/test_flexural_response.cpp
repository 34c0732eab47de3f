// Flexural response: the flexural parameters and filters, the crust step
// against the analytic response of a plate to a line load, the thinning load of
// the stretching zone, and the three tables written by flexural_response.
#include "heatramp/flexure/flexural_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "support.h"

using namespace heatramp;
using testing_support::crlf_lines;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace {

constexpr int n_complex = nfft / 2;  // 8192
constexpr double crust_ratio = 1.0005188;
constexpr double mantle_ratio = -0.11480679;

std::unique_ptr<Profile> make_profile() { return std::make_unique<Profile>(); }

std::unique_ptr<Profile> crust_filter(float dx_m)
{
    auto f = make_profile();
    flexural_filter(f->data(), n_complex, flexural_parameters(dx_m).p_crust);
    return f;
}

// The numeric fields of a list-style record, 15 characters each.
std::vector<double> fields(const std::string& record)
{
    std::vector<double> v;
    for (std::size_t p = 0; p + 15 <= record.size(); p += 15)
        v.push_back(std::strtod(record.substr(p, 15).c_str(), nullptr));
    return v;
}

// Tolerance of a value read back from a seven-significant-digit field.
double digits7(double v) { return 6e-7 * std::fabs(v) + 1e-30; }

// A relief like the model's: 1000 grid columns at samples 3597..4596 holding a
// smooth ridge up to 2000 m, zero elsewhere.
std::unique_ptr<Profile> ridge_load()
{
    auto load = make_profile();
    for (int k = 1; k <= 1000; ++k) {
        const int c = k + 3596;
        const double u = (k - 500.5) / 250.0;
        (*load)[2 * c - 1] = static_cast<float>(2000.0 * std::exp(-u * u));
    }
    return load;
}

}  // namespace

// ---------------------------------------------------------------- parameters and filters

TEST(FlexuralParameters, ValuesAndScaling)
{
    const FlexuralParameters p50 = flexural_parameters(50.0f);
    EXPECT_NEAR(p50.p_crust / 5.65988e13, 1.0, 2e-6);
    // The mantle filter differs only by its density contrast.
    EXPECT_NEAR(static_cast<double>(p50.p_mantle) / p50.p_crust, 2698.6 / 3048.6, 1e-7);
    // P grows as k0^4 = (2 pi / dx)^4.
    for (float dx : {100.0f, 1000.0f}) {
        const FlexuralParameters p = flexural_parameters(dx);
        const double ratio = std::pow(50.0 / dx, 4);
        EXPECT_NEAR(static_cast<double>(p.p_crust) / p50.p_crust, ratio, 1e-5 * ratio)
            << "dx " << dx;
    }
}

TEST(FlexuralFilter, ValuesAndFrequencyLayout)
{
    const auto f = crust_filter(50.0f);
    const double p = flexural_parameters(50.0f).p_crust;
    // Zero frequency passes unchanged: exactly 1 in both entries.
    EXPECT_EQ((*f)[1], 1.0f);
    EXPECT_EQ((*f)[2], 1.0f);
    // Frequency index 1 (samples 2 and 8192).
    EXPECT_NEAR((*f)[3], 0.98759, 5e-6);
    EXPECT_FLOAT_EQ((*f)[3], static_cast<float>(1.0 / (1.0 + p / std::pow(8192.0, 4))));
    // Nyquist sample 4097: q = 1/2.
    EXPECT_FLOAT_EQ((*f)[2 * 4097 - 1], static_cast<float>(1.0 / (1.0 + p / 16.0)));
    for (int c = 1; c <= n_complex; ++c) {
        ASSERT_EQ((*f)[2 * c - 1], (*f)[2 * c]) << "c " << c;  // real filter
        if (c >= 2) {
            const int mirror = n_complex + 2 - c;  // frequency -f
            ASSERT_EQ((*f)[2 * c - 1], (*f)[2 * mirror - 1]) << "c " << c;
        }
        if (c >= 2 && c <= 4097) {
            ASSERT_LE((*f)[2 * c - 1], (*f)[2 * c - 3]) << "c " << c;  // falls to the Nyquist
        }
    }
}

// ---------------------------------------------------------------- crust step

// A uniform load has only a zero-frequency component, which the filter passes
// unchanged: the plate sinks by 2700/2698.6 of the load and the height left is
// h (1 - 1.0005188) = -0.0005188 h everywhere.
TEST(CrustDeflection, UniformLoadSinksByDensityRatio)
{
    for (float h : {1000.0f, -250.5f, 3.0f}) {
        auto load = make_profile();
        auto flexed = make_profile();
        auto work = crust_filter(50.0f);
        for (int c = 1; c <= n_complex; ++c) (*load)[2 * c - 1] = h;
        crust_deflection(load->data(), flexed->data(), work->data(), n_complex);
        for (int c = 1; c <= n_complex; ++c) {
            ASSERT_NEAR((*flexed)[2 * c - 1], -0.0005188 * h, 2e-7 * std::fabs(h))
                << "h " << h << " c " << c;
            ASSERT_EQ((*flexed)[2 * c], 0.0f);
        }
    }
}

// A load of one sample (a line load of V = h dx per metre) far from the ends.
// A thin elastic plate P w'''' + w = -r V delta(x) (P = D g / contrast in the
// filter's units, r = 1.0005188) deflects as
//   w(x) = -(r V / (2 alpha)) exp(-|x|/alpha) (cos(|x|/alpha) + sin(|x|/alpha)),
// alpha = (4 P)^(1/4): a depression under the load, a zero at 3 pi alpha / 4, a
// forebulge of exp(-pi) times the depression at pi alpha, and an integral of -r V.
TEST(CrustDeflection, LineLoadMatchesElasticPlate)
{
    const float dx = 1000.0f;
    const double h = 1000.0;
    const int c0 = 4097;  // x = 0
    auto load = make_profile();
    auto flexed = make_profile();
    auto work = crust_filter(dx);
    (*load)[2 * c0 - 1] = static_cast<float>(h);
    crust_deflection(load->data(), flexed->data(), work->data(), n_complex);

    std::vector<double> w(n_complex + 1);
    double integral = 0.0;
    for (int c = 1; c <= n_complex; ++c) {
        w[c] = static_cast<double>((*flexed)[2 * c - 1]) - (*load)[2 * c - 1];
        integral += w[c] * dx;
    }

    const double p = 6.25e19 * 9.8 / 2698.6;
    const double alpha = std::pow(4.0 * p, 0.25);  // about 30.9 km
    const double v = h * dx;
    const double w0 = crust_ratio * v / (2.0 * alpha);  // about 16.2 m

    // The integral balances the load scaled by the density ratio (float
    // rounding only: observed 5e-8).
    EXPECT_NEAR(integral / (-crust_ratio * v), 1.0, 1e-6);

    // Shape within 1e-4 of the depression over +-300 km (observed 3e-6: the
    // periodic images and the filter beyond the Nyquist frequency are negligible).
    double worst = 0.0;
    for (int c = c0 - 300; c <= c0 + 300; ++c) {
        const double u = std::fabs((c - c0) * static_cast<double>(dx)) / alpha;
        const double exact = -w0 * std::exp(-u) * (std::cos(u) + std::sin(u));
        worst = std::max(worst, std::fabs(w[c] - exact));
    }
    EXPECT_LT(worst, 1e-4 * w0);

    // The deepest point is under the load; the forebulge is the highest point on
    // each side, about pi alpha away, and symmetric.
    const int deepest = static_cast<int>(std::min_element(w.begin() + 1, w.end()) - w.begin());
    EXPECT_EQ(deepest, c0);
    const int bulge = static_cast<int>(std::max_element(w.begin() + c0, w.end()) - w.begin());
    EXPECT_NEAR((bulge - c0) * dx, std::numbers::pi * alpha, 2.0 * dx);
    EXPECT_NEAR(w[bulge] / w0, std::exp(-std::numbers::pi), 1e-3);
    EXPECT_NEAR(w[2 * c0 - bulge], w[bulge], 1e-4 * w0);
}

// ---------------------------------------------------------------- thinning load

TEST(ThinningLoad, ThinningLoadOfTheStretchingZone)
{
    const double a = 3464.1016 * std::numbers::pi / 2.0 / 1.0e6;
    const double middle = -(1.0 - 1.0 / (1.0 + a)) * 40000.0;  // about -216.48 m
    struct Case {
        float dx;
        float zone_offset;
        int centre;  // sample at x = -zone_offset
        int first;   // first and last sample inside the zone (0: the zone covers the profile)
        int last;
    };
    const Case cases[] = {
        {1000.0f, 0.0f, 4097, 3597, 4597},
        {1000.0f, 100000.0f, 3997, 3497, 4497},
        {1000.0f, -250000.0f, 4347, 3847, 4847},
        {100.0f, 0.0f, 4097, 0, 0},  // 819.2 km of profile inside a 1000 km zone
    };
    for (const Case& k : cases) {
        auto load = make_profile();
        float zone_heave = 0.0f;
        thinning_load(load->data(), n_complex, zone_heave, k.zone_offset, k.dx);
        EXPECT_NEAR(zone_heave, 3464.1016f, 1e-3f);
        // Sample 1 is a positive zero whether or not it lies in the zone.
        EXPECT_EQ((*load)[1], 0.0f);
        EXPECT_FALSE(std::signbit((*load)[1]));
        double excess = 0.0;  // integral of s - 1 over the zone
        for (int c = 1; c <= n_complex; ++c) {
            const float v = (*load)[2 * c - 1];
            ASSERT_EQ((*load)[2 * c], 0.0f);
            ASSERT_FALSE(std::signbit((*load)[2 * c]));
            if (c == 1) continue;
            const bool inside = k.first == 0 || (c > k.first && c < k.last);
            const bool outside = k.first != 0 && (c < k.first || c > k.last);
            if (outside) {
                // -(1 - 1/1) * 40000: a negative zero.
                ASSERT_EQ(v, 0.0f) << "c " << c;
                ASSERT_TRUE(std::signbit(v)) << "c " << c;
            }
            if (inside) {
                ASSERT_LT(v, 0.0f) << "c " << c;
            }
            excess += (1.0 / (1.0 + v / 40000.0) - 1.0) * k.dx;
        }
        // s is a stored float: half an ulp of s (6e-8) times 40000 m is 2.4e-3 m.
        EXPECT_NEAR((*load)[2 * k.centre - 1], middle, 3e-3);
        EXPECT_NEAR((*load)[2 * k.centre - 1], -216.5, 0.05);
        float lowest = 0.0f;
        for (int c = 1; c <= n_complex; ++c) lowest = std::min(lowest, (*load)[2 * c - 1]);
        EXPECT_EQ(lowest, (*load)[2 * k.centre - 1]);
        // The stretching of a whole zone adds up to the heave of the reference fault.
        if (k.first != 0) {
            EXPECT_NEAR(excess / zone_heave, 1.0, 1e-4);
        }
    }
}

// ---------------------------------------------------------------- the whole call and its tables

namespace {

// Checks shared by every run: record counts and lengths, CR LF, abscissae.
void expect_table_layout(float dx, float zone_heave)
{
    const auto buoy = crlf_lines("buoyforce.dat");
    const auto mantle = crlf_lines("mantleflex.dat");
    const auto fft = crlf_lines("FFT.dat");
    ASSERT_EQ(buoy.size(), 8192u);
    ASSERT_EQ(mantle.size(), 8192u);
    ASSERT_EQ(fft.size(), 8192u);
    for (std::size_t r = 0; r < 8192; ++r) {
        ASSERT_EQ(buoy[r].size(), 30u) << "record " << r + 1;
        ASSERT_EQ(mantle[r].size(), 30u) << "record " << r + 1;
        ASSERT_EQ(fft[r].size(), 45u) << "record " << r + 1;
        const double x = (static_cast<double>(r) - 4096.0) * dx / 1000.0;  // km
        const double xm = x - zone_heave / 2000.0;
        ASSERT_NEAR(fields(buoy[r])[0], x, digits7(x)) << "record " << r + 1;
        ASSERT_NEAR(fields(fft[r])[0], x, digits7(x)) << "record " << r + 1;
        ASSERT_NEAR(fields(mantle[r])[0], xm, digits7(xm)) << "record " << r + 1;
    }
}

}  // namespace

TEST(FlexuralResponse, TablesOfARidgeLoad)
{
    ScratchDir dir;
    dir.enter();
    const float dx = 50.0f;
    const auto load = ridge_load();
    auto flexed = make_profile();
    flexural_response(*load, *flexed, nfft, 0.0f, dx);

    expect_table_layout(dx, 3464.1016f);
    const auto buoy = crlf_lines("buoyforce.dat");
    const auto mantle = crlf_lines("mantleflex.dat");
    const auto fft = crlf_lines("FFT.dat");
    // First and last abscissae: -4096 dx / 1000 and 4095 dx / 1000 km.
    EXPECT_EQ(buoy.front().substr(0, 15), "  -204.8000    ");
    EXPECT_EQ(buoy.back().substr(0, 15), "   204.7500    ");
    EXPECT_EQ(fft.front().substr(0, 15), "  -204.8000    ");
    EXPECT_EQ(fft.back().substr(0, 15), "   204.7500    ");
    EXPECT_NEAR(fields(mantle.front())[0], -204.8 - 1.7320508, 1e-4);
    EXPECT_NEAR(fields(mantle.back())[0], 204.75 - 1.7320508, 1e-4);

    // The independent pieces: the thinning load and the mantle deflection alone.
    auto thinning = make_profile();
    float zone_heave = 0.0f;
    thinning_load(thinning->data(), n_complex, zone_heave, 0.0f, dx);
    auto mantle_filter = make_profile();
    flexural_filter(mantle_filter->data(), n_complex, flexural_parameters(dx).p_mantle);
    auto mantle_alone = make_profile();
    auto none = make_profile();
    *mantle_alone = *thinning;
    mantle_deflection(mantle_alone->data(), mantle_filter->data(), none->data(), n_complex);

    double sum_change = 0.0, sum_load = 0.0, sum_thinning = 0.0;
    for (int c = 1; c <= n_complex; ++c) {
        const double l = (*load)[2 * c - 1];
        const double f = (*flexed)[2 * c - 1];
        const auto b = fields(buoy[c - 1]);
        const auto m = fields(mantle[c - 1]);
        const auto t = fields(fft[c - 1]);
        ASSERT_NEAR(b[1], l / 1000.0, digits7(l / 1000.0)) << "c " << c;
        const double thin_km = (*thinning)[2 * c - 1] / 1000.0;
        ASSERT_NEAR(m[1], thin_km, digits7(thin_km)) << "c " << c;
        ASSERT_NEAR(t[1], f / 1000.0, digits7(f / 1000.0)) << "c " << c;
        ASSERT_NEAR(t[2], (*mantle_alone)[2 * c - 1] / 1000.0,
                    digits7((*mantle_alone)[2 * c - 1] / 1000.0))
            << "c " << c;
        ASSERT_EQ((*flexed)[2 * c], 0.0f);
        sum_change += f - l;
        sum_load += l;
        sum_thinning += (*thinning)[2 * c - 1];
    }
    // Both deflections keep the mean of their loads scaled by the density ratios.
    const double expected = -crust_ratio * sum_load + mantle_ratio * sum_thinning;
    EXPECT_NEAR(sum_change / expected, 1.0, 1e-5);

    // A second identical call writes byte-identical tables.
    const std::string first[3] = {read_file("buoyforce.dat"), read_file("mantleflex.dat"),
                                  read_file("FFT.dat")};
    auto again = make_profile();
    flexural_response(*load, *again, nfft, 0.0f, dx);
    EXPECT_EQ(read_file("buoyforce.dat"), first[0]);
    EXPECT_EQ(read_file("mantleflex.dat"), first[1]);
    EXPECT_EQ(read_file("FFT.dat"), first[2]);
    EXPECT_EQ(*again, *flexed);
}

// With no load the flexed profile is the mantle deflection alone; the zone,
// 1000 km wide against a flexural length of about 29 km, is compensated
// locally at its middle: -0.11480679 times the thinning load there.
TEST(FlexuralResponse, ZeroLoadGivesTheMantleDeflectionAlone)
{
    ScratchDir dir;
    dir.enter();
    const float dx = 1000.0f;
    const float zone_offset = 100000.0f;
    auto load = make_profile();
    auto flexed = make_profile();
    flexural_response(*load, *flexed, nfft, zone_offset, dx);

    expect_table_layout(dx, 3464.1016f);
    const auto buoy = crlf_lines("buoyforce.dat");
    const auto mantle = crlf_lines("mantleflex.dat");
    const auto fft = crlf_lines("FFT.dat");
    for (int c = 1; c <= n_complex; ++c) {
        ASSERT_EQ(buoy[c - 1].substr(15), "  0.0000000E+00") << "c " << c;
        const auto t = fields(fft[c - 1]);
        ASSERT_EQ(t[1], t[2]) << "c " << c;  // final height = mantle deflection
        ASSERT_NEAR(t[1], (*flexed)[2 * c - 1] / 1000.0, digits7((*flexed)[2 * c - 1] / 1000.0));
    }
    // Outside the zone the thinning load is a negative zero, written with its sign.
    EXPECT_EQ(mantle[100].substr(15), " -0.0000000E+00");
    EXPECT_EQ(mantle.front().substr(15), "  0.0000000E+00");  // sample 1

    const int centre = 3997;  // x = -zone_offset
    const double thinning_middle = fields(mantle[centre - 1])[1] * 1000.0;
    EXPECT_NEAR(thinning_middle, -216.5, 0.05);
    EXPECT_NEAR((*flexed)[2 * centre - 1], mantle_ratio * thinning_middle,
                1e-3 * std::fabs(mantle_ratio * thinning_middle));
}

TEST(FlexuralResponseDeathTest, RefusesArgumentsOutsideItsLimits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int n_reals;
        float zone_offset;
        float dx;
        const char* message;
    };
    const Case cases[] = {
        {8192, 0.0f, 50.0f, "16384"}, {nfft, 0.0f, 0.0f, "dx"},          {nfft, 0.0f, -50.0f, "dx"},
        {nfft, 0.0f, NAN, "dx"},      {nfft, INFINITY, 50.0f, "offset"},
    };
    for (const Case& k : cases) {
        ScratchDir dir;
        dir.enter();
        auto load = make_profile();
        auto flexed = make_profile();
        EXPECT_EXIT(flexural_response(*load, *flexed, k.n_reals, k.zone_offset, k.dx),
                    ::testing::ExitedWithCode(1), k.message);
    }
}
