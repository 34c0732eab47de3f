// Lanes of four nodes for the hot loops of the temperature solver (GCC/Clang
// vector extensions), and the rounding of a double result to its stored float.
//
// Each lane does the scalar operations in the same order, float operands
// widened to double, results rounded to float when stored, so a vector loop
// gives the numbers of the plain loop.  The node formulas are written once as
// templates, for D = double (one node) and D = d4 (four nodes).  Some helpers
// return 32-byte vectors; they are internal and inlined, so the warning about
// the AVX calling convention does not apply.
#pragma once

#include <cstring>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The hot loops are compiled twice, for AVX2 and for the baseline x86-64
// instruction set, and the processor's own is chosen when the program loads.
// Both do the same correctly rounded operations (no fused multiply-add), so
// the numbers do not depend on the choice.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define HEATRAMP_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define HEATRAMP_KERNEL
#endif

// Every helper below is inlined, also without optimisation: a kernel built
// for AVX2 passes and returns 32-byte vectors in registers, the baseline
// build in memory, so an out-of-line call from one into the other would
// disagree on where the value is.
#define LANE_HELPER inline __attribute__((always_inline))

namespace heatramp::lanes {

LANE_HELPER float f32(double x) { return static_cast<float>(x); }

typedef float f4 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef int i4 __attribute__((vector_size(16)));
typedef long long l4 __attribute__((vector_size(32)));  // masks of d4

LANE_HELPER f4 load4(const float* p)
{
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
LANE_HELPER i4 load4(const int* p)
{
    i4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
LANE_HELPER void store4(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }
// Element by element: GCC 12 turns __builtin_convertvector into two
// half-width conversions and a shuffle, this into one conversion.
LANE_HELPER d4 wide(f4 v) { return d4{v[0], v[1], v[2], v[3]}; }
LANE_HELPER d4 wide4(const float* p) { return wide(load4(p)); }
LANE_HELPER f4 narrow(const d4& v) { return __builtin_convertvector(v, f4); }
LANE_HELPER f4 splat(float x) { return f4{x, x, x, x}; }
LANE_HELPER d4 splat(double x) { return d4{x, x, x, x}; }
LANE_HELPER i4 splat(int x) { return i4{x, x, x, x}; }
// The lanes of a comparison mask (each lane all ones or all zeros) as four
// bits, lane k in bit k: one instruction on x86 instead of four extractions.
LANE_HELPER int lane_bits(i4 m)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<f4>(m));
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}
LANE_HELPER bool all_lanes(i4 m) { return lane_bits(m) == 0xF; }

// Lanes holding an infinity or a NaN (exponent bits all ones), and those
// holding that or -0.
LANE_HELPER i4 not_finite(f4 v)
{
    const i4 exponent = splat(0x7f800000);
    return (reinterpret_cast<i4>(v) & exponent) == exponent;
}
LANE_HELPER i4 not_plain(f4 v)
{
    return not_finite(v) | (reinterpret_cast<i4>(v) == splat(static_cast<int>(0x80000000u)));
}
LANE_HELPER bool any_differ(i4 a, i4 b) { return !all_lanes(a == b); }

// v[k][c] becomes v[c][k].
LANE_HELPER void transpose4(f4 (&v)[4])
{
    const f4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const f4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const f4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const f4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Explicit half step along a line: keep * centre + share * (sum of the two neighbours).
template <class D>
LANE_HELPER D explicit_part(const D& centre, const D& one, const D& other, double keep, double share)
{
    return keep * centre + share * (one + other);
}

// Explicit half step along a line of the field t of the step before, plus
// the step's increment ta - t of advection and heat sources:
// (1 - rz) t + share (t_prev + t_next) + (ta - t) = ta + share ((t_prev - t)
// + (t_next - t)), share = rz * 0.5.
template <class D>
LANE_HELPER D incremented_explicit_part(const D& ta, const D& t, const D& t_prev, const D& t_next,
                                        double share)
{
    return ta + share * ((t_prev - t) + (t_next - t));
}

// Residual of the implicit half step u - share (u_prev - 2 u + u_next) = r
// at the trial solution u = r: share ((r_prev - r) + (r_next - r)), formed
// from the step's own share (rx * 0.5 or rz * 0.5), not from the stored
// diagonal, whose rounding (1 + rx is not always a 4-byte real) would make a
// uniform row drift.  The sweeps solve for the correction to r with the
// Thomas factors (delta form): their rounding falls on the small correction,
// not on the temperature, and a field the step leaves unchanged (a uniform
// row, the steady geotherm) comes out unchanged.  residual_end is the end of
// a line without flux through it (its outer neighbour mirrors it).
template <class D>
LANE_HELPER D residual(const D& r, const D& r_prev, const D& r_next, double share)
{
    return share * ((r_prev - r) + (r_next - r));
}
template <class D>
LANE_HELPER D residual_end(const D& r, const D& r_inner, double share)
{
    return share * (r_inner - r);
}

// The three updates of the Thomas algorithm.
template <class D>
LANE_HELPER D thomas_pivot(const D& b, const D& a, const D& gam)
{
    return b - a * gam;
}
template <class D>
LANE_HELPER D thomas_forward(const D& r, const D& a, const D& u_prev, const D& bet)
{
    return (r - a * u_prev) / bet;
}
template <class D>
LANE_HELPER D thomas_back(const D& u, const D& gam, const D& u_next)
{
    return u - gam * u_next;
}

}  // namespace heatramp::lanes
