// exp and log in plain IEEE arithmetic (no library call), for the inner loops
// of the damage models: the compiler can run them on several lanes at once,
// and they give the same bits on every machine.  Accuracy about 1 ulp.
#pragma once

#include <bit>
#include <cstdint>

namespace ages::elementary {

// ln 2 in two parts; the trailing zeros of the first make k ln2_hi exact.
constexpr double ln2_hi = 6.93147180369123816490e-01;
constexpr double ln2_lo = 1.90821492927058770002e-10;

// e^x for finite x; below -708 it returns 0, above 709 e^709.
inline double exp(double x)
{
    const double xc = x > 709.0 ? 709.0 : (x < -708.0 ? -708.0 : x);
    constexpr double inv_ln2 = 1.4426950408889634;
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer
    const double y = xc * inv_ln2 + shifter;
    const double k = y - shifter;
    const double r = (xc - k * ln2_hi) - k * ln2_lo;  // |r| <= ln2/2
    // Taylor series to r^13 (truncation below 1e-17 relative).
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^k from the low bits of y, where the shifter left k.
    const std::uint64_t bits = (std::bit_cast<std::uint64_t>(y) + 1023u) << 52;
    const double v = p * std::bit_cast<double>(bits);
    return x < -708.0 ? 0.0 : v;
}

// ln x for positive normal x.
inline double log(double x)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // Exponent as a double, exactly: (2^52 + biased exponent) - (2^52 + 1023).
    double e =
        std::bit_cast<double>((bits >> 52) | 0x4330000000000000u) - (4503599627370496.0 + 1023.0);
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFu) | 0x3FF0000000000000u);  // [1, 2)
    const bool big = m > 1.4142135623730951;
    m = big ? 0.5 * m : m;  // [sqrt(1/2), sqrt(2))
    e = big ? e + 1.0 : e;
    // ln m = 2 atanh(f), f = (m - 1)/(m + 1), |f| < 0.1716: series in s = f^2.
    const double f = (m - 1.0) / (m + 1.0);
    const double s = f * f;
    double p = 1.0 / 21.0;
    p = p * s + 1.0 / 19.0;
    p = p * s + 1.0 / 17.0;
    p = p * s + 1.0 / 15.0;
    p = p * s + 1.0 / 13.0;
    p = p * s + 1.0 / 11.0;
    p = p * s + 1.0 / 9.0;
    p = p * s + 1.0 / 7.0;
    p = p * s + 1.0 / 5.0;
    p = p * s + 1.0 / 3.0;
    const double two_f = 2.0 * f;
    return e * ln2_hi + (two_f + (two_f * s * p + e * ln2_lo));
}

}  // namespace ages::elementary
