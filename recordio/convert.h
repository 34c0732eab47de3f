// Real-to-integer conversions shared by both programs.
//
// Many grid positions are whole numbers in exact arithmetic (a flat surface on
// the datum row, a fault at a multiple of dx, t*zsurf*k = jsurf) but their
// single-precision value falls a hair short of it.  Plain truncation would then
// give one row or column too few, so every truncation goes through itrunc().
#pragma once

#include <cmath>

namespace rio {

// Truncate toward zero, except that a value less than 0.001 short of the next
// whole number away from zero converts to that number.  The caller guarantees a
// finite value within the range of int.
inline int itrunc(double x)
{
    double t = std::trunc(x);
    if (x >= 0.0) {
        if (t + 1.0 - x < 0.001) t += 1.0;
    } else {
        if (x - (t - 1.0) < 0.001) t -= 1.0;
    }
    return static_cast<int>(t);
}

// Nearest integer, halves away from zero.
inline int nint(double x) { return static_cast<int>(std::round(x)); }

// True when itrunc(x) and nint(x) are defined for x (finite, within int range).
inline bool int_convertible(double x) { return std::isfinite(x) && std::fabs(x) < 2.0e9; }

} // namespace rio
