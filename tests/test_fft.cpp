// The in-place complex FFT against its defining sum, its inverse and its
// symmetry properties.
#include "heatramp/flexure/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

using heatramp::fft_in_place;

namespace {

constexpr double two_pi = 6.283185307179586476925;

// 1-based interleaved array of n complex samples, element 0 unused.
std::vector<float> zeros(int n) { return std::vector<float>(2 * n + 1, 0.0f); }

// Reproducible values in [-1, 1).
std::vector<float> random_samples(int n, std::uint32_t seed, bool real_only)
{
    std::mt19937 gen(seed);
    std::vector<float> a = zeros(n);
    for (int c = 1; c <= n; ++c) {
        a[2 * c - 1] = static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0);
        a[2 * c] = real_only ? 0.0f : static_cast<float>(gen() / 4294967296.0 * 2.0 - 1.0);
    }
    return a;
}

// The defining sum in double precision: out(m+1) = sum_k in(k+1) exp(dir 2 pi i k m / n).
std::vector<std::complex<double>> direct_dft(const std::vector<float>& a, int n, int direction)
{
    std::vector<std::complex<double>> w(n), out(n);
    for (int m = 0; m < n; ++m) w[m] = std::polar(1.0, direction * two_pi * m / n);
    for (int m = 0; m < n; ++m) {
        std::complex<double> sum = 0.0;
        for (int k = 0; k < n; ++k) {
            const std::int64_t r = (static_cast<std::int64_t>(k) * m) % n;
            sum += std::complex<double>(a[2 * k + 1], a[2 * k + 2]) * w[r];
        }
        out[m] = sum;
    }
    return out;
}

// Largest deviation of the transformed array from `exact`, relative to the
// largest magnitude in `exact`.
double relative_error(const std::vector<float>& a, const std::vector<std::complex<double>>& exact)
{
    double err = 0.0, scale = 0.0;
    for (std::size_t m = 0; m < exact.size(); ++m) {
        const std::complex<double> got(a[2 * m + 1], a[2 * m + 2]);
        err = std::max(err, std::abs(got - exact[m]));
        scale = std::max(scale, std::abs(exact[m]));
    }
    return err / scale;
}

}  // namespace

TEST(FftInPlace, SingleSampleIsLeftUnchanged)
{
    for (int direction : {+1, -1}) {
        std::vector<float> a = {99.0f, 3.5f, -2.25f};
        fft_in_place(a.data(), 1, direction);
        EXPECT_EQ(a[0], 99.0f);  // element 0 is never touched
        EXPECT_EQ(a[1], 3.5f);
        EXPECT_EQ(a[2], -2.25f);
    }
}

TEST(FftInPlace, TwoSamplesGiveSumAndDifference)
{
    for (int direction : {+1, -1}) {
        std::vector<float> a = {0.0f, 1.5f, -2.0f, 0.25f, 4.0f};
        fft_in_place(a.data(), 2, direction);
        EXPECT_EQ(a[1], 1.75f);
        EXPECT_EQ(a[2], 2.0f);
        EXPECT_EQ(a[3], 1.25f);
        EXPECT_EQ(a[4], -6.0f);
    }
}

TEST(FftInPlace, UnitImpulseTransformsToOnesInBothDirections)
{
    for (int n : {2, 4, 64, 8192}) {
        for (int direction : {+1, -1}) {
            std::vector<float> a = zeros(n);
            a[1] = 1.0f;
            fft_in_place(a.data(), n, direction);
            for (int c = 1; c <= n; ++c) {
                ASSERT_EQ(a[2 * c - 1], 1.0f) << "n " << n << " dir " << direction << " c " << c;
                ASSERT_EQ(a[2 * c], 0.0f) << "n " << n << " dir " << direction << " c " << c;
            }
        }
    }
}

// A pure complex exponential of frequency f lands in the one sample that the
// layout assigns to f, with the value n; every other sample stays near zero.
TEST(FftInPlace, FrequencyLayout)
{
    const int n = 64;
    struct Case {
        int frequency;
        int direction;
        int sample;
    };
    const Case cases[] = {
        {0, +1, 1},    {1, +1, 2},    {5, +1, 6},   {31, +1, 32}, {32, +1, 33},
        {-32, +1, 33}, {-31, +1, 34}, {-1, +1, 64}, {5, -1, 6},   {-5, -1, 60},
    };
    for (const Case& k : cases) {
        std::vector<float> a = zeros(n);
        // With exp(+i...) in the forward sum, input exp(-2 pi i f k / n) peaks at f.
        for (int c = 1; c <= n; ++c) {
            const double phase = -k.direction * two_pi * k.frequency * (c - 1) / n;
            a[2 * c - 1] = static_cast<float>(std::cos(phase));
            a[2 * c] = static_cast<float>(std::sin(phase));
        }
        fft_in_place(a.data(), n, k.direction);
        for (int c = 1; c <= n; ++c) {
            const double want_re = c == k.sample ? n : 0.0;
            EXPECT_NEAR(a[2 * c - 1], want_re, 1e-4)
                << "f " << k.frequency << " dir " << k.direction << " c " << c;
            EXPECT_NEAR(a[2 * c], 0.0, 1e-4)
                << "f " << k.frequency << " dir " << k.direction << " c " << c;
        }
    }
}

// Tolerance relative to the largest output magnitude: float rounding over
// log2(n) stages stays below eps * log2(n) (eps = 6e-8; 8e-7 at n = 8192), and
// the observed errors are 1e-7 to 1.5e-7.  1e-6 keeps a margin of several
// times while any fault of order, sign or rotation factor gives errors of order 1.
TEST(FftInPlace, AgreesWithDirectSum)
{
    const double tolerance = 1e-6;
    for (int n : {8, 64, 8192}) {
        for (int direction : {+1, -1}) {
            std::vector<float> a = random_samples(n, 12345u + n, false);
            const auto exact = direct_dft(a, n, direction);
            fft_in_place(a.data(), n, direction);
            EXPECT_LT(relative_error(a, exact), tolerance) << "n " << n << " dir " << direction;
        }
    }
}

TEST(FftInPlace, ForwardThenInverseReturnsInputTimesN)
{
    for (int n : {4, 256, 8192}) {
        const std::vector<float> input = random_samples(n, 777u, false);
        std::vector<float> a = input;
        fft_in_place(a.data(), n, +1);
        fft_in_place(a.data(), n, -1);
        double err = 0.0;
        for (int e = 1; e <= 2 * n; ++e)
            err = std::max(err, std::fabs(a[e] - static_cast<double>(n) * input[e]));
        // Inputs lie within [-1, 1): the scale of the result is n.  Two
        // transforms: twice the single-transform bound (observed 4e-7 at 8192).
        EXPECT_LT(err / n, 2e-6) << "n " << n;
    }
}

TEST(FftInPlace, RealInputHasConjugateSymmetricSpectrum)
{
    const int n = 8192;
    std::vector<float> a = random_samples(n, 4242u, true);
    fft_in_place(a.data(), n, +1);
    double scale = 0.0;
    for (int c = 1; c <= n; ++c)
        scale = std::max(scale, std::hypot(static_cast<double>(a[2 * c - 1]), a[2 * c]));
    double err = 0.0;
    for (int c = 2; c <= n; ++c) {
        const int mirror = n + 2 - c;
        err = std::max(err, std::fabs(static_cast<double>(a[2 * c - 1]) - a[2 * mirror - 1]));
        err = std::max(err, std::fabs(static_cast<double>(a[2 * c]) + a[2 * mirror]));
    }
    // The mean and the Nyquist sample of a real signal are real.
    err = std::max(err, std::fabs(static_cast<double>(a[2])));
    err = std::max(err, std::fabs(static_cast<double>(a[2 * (n / 2 + 1)])));
    EXPECT_LT(err / scale, 1e-6);
}
