// Temperature solver: the time-step rule and conduction coefficients of a
// phase, advection by the fault's velocity field, radiogenic and frictional
// heat, Peaceman-Rachford ADI conduction and the boundary conditions.
//
// Temperatures are nondimensional (temp = T / tbase).  Every formula is
// evaluated in double and rounded to float when it is stored.
#include "heatramp/solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "heatramp/fpos.h"
#include "recordio/convert.h"

namespace heatramp {

namespace {

inline float f32(double x) { return static_cast<float>(x); }

// ---- lanes of four nodes
// The hot loops work on explicit 4-wide vectors (GCC/Clang vector
// extensions): each lane does the scalar operations in the same order, float
// operands widened to double, results rounded to float when stored, so a
// vector loop gives the numbers of the plain loop.  The formulas below are
// written once, for D = double (one node) and D = d4 (four nodes).  Some
// helpers return 32-byte vectors; they are internal and inlined, so the
// warning about the AVX calling convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

typedef float f4 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef int i4 __attribute__((vector_size(16)));

inline f4 load4(const float* p)
{
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline i4 load4(const int* p)
{
    i4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }
inline d4 wide(f4 v) { return __builtin_convertvector(v, d4); }
inline d4 wide4(const float* p) { return wide(load4(p)); }
inline f4 narrow(const d4& v) { return __builtin_convertvector(v, f4); }
inline f4 splat(float x) { return f4{x, x, x, x}; }
inline d4 splat(double x) { return d4{x, x, x, x}; }
inline i4 splat(int x) { return i4{x, x, x, x}; }
inline bool any_zero(f4 v) { return v[0] == 0.0f || v[1] == 0.0f || v[2] == 0.0f || v[3] == 0.0f; }

// v[k][c] becomes v[c][k].
inline void transpose4(f4 (&v)[4])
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

// Centred advection of a node by velocity (ux, uz); t = tan(dip_rad) turns
// the column difference into a row-spacing difference.
template <class D>
D advected(const D& tc, const D& west, const D& east, const D& north, const D& south,
           const D& ux, const D& uz, double t, double adv_coef)
{
    return tc - ((ux / t) * (east - west) + uz * (south - north)) * adv_coef;
}

// Explicit half step along a line: keep * centre + share * (sum of the two neighbours).
template <class D>
D explicit_part(const D& centre, const D& one, const D& other, double keep, double share)
{
    return keep * centre + share * (one + other);
}

// The three updates of the Thomas algorithm.
template <class D>
D thomas_pivot(const D& b, const D& a, const D& gam)
{
    return b - a * gam;
}
template <class D>
D thomas_forward(const D& r, const D& a, const D& u_prev, const D& bet)
{
    return (r - a * u_prev) / bet;
}
template <class D>
D thomas_back(const D& u, const D& gam, const D& u_next)
{
    return u - gam * u_next;
}

} // namespace

// ------------------------------------------------------------ phase change

void set_time_step(ModelState& s)
{
    const double frac = step_fraction;  // 0.02: Courant fraction and cap in Myr
    if (s.vel_max != 0.0f) {
        if (s.fault_start < 0.0f) s.fault_start = s.time;
        s.dt = f32(s.dzn * frac / s.vel_max);
        if (frac / s.tscale < s.dt) s.dt = f32(frac / s.tscale);
    } else if (s.fault_start < 0.0f) {
        s.dt = f32(frac / s.tscale);
    }
    // No motion after motion has begun: dt keeps the value of the phase before.
}

void set_shear_rate(ModelState& s, int iphase)
{
    s.shear_rate = f32(std::fabs(static_cast<double>(s.h.footwall_rate[iphase]) -
                                 s.h.hanging_rate[iphase]) *
                       s.p.shear_stress * s.pe_unit);
}

void set_conduction_coefficients(ModelState& s)
{
    const double t = std::tan(static_cast<double>(s.dip_rad));
    s.adv_coef = f32((static_cast<double>(s.dt) / 2.0) / s.dzn);
    s.rz = f32(s.dt / (static_cast<double>(s.dzn) * s.dzn));
    s.rx = f32(s.rz / (t * t));
    s.one_minus_rz = f32(1.0 - s.rz);
    s.half_rz = f32(s.rz * 0.5);
    s.one_minus_rx = f32(1.0 - s.rx);
    s.half_rx = f32(s.rx * 0.5);

    for (int m = 1; m <= 999; ++m) {
        s.diag_x[m] = f32(s.rx + 1.0);
        s.off_x[m] = f32(-(s.rx * 0.5));
    }
    // No flux through the sides: the mirror neighbour folds into the diagonal.
    s.diag_x[1] = f32(s.diag_x[1] - s.rx * 0.5);
    s.diag_x[999] = f32(s.diag_x[999] - s.rx * 0.5);
    for (int m = 1; m <= s.nj - 1; ++m) {
        s.diag_z[m] = f32(s.rz + 1.0);
        s.off_z[m] = f32(-(s.rz * 0.5));
    }
    // Fixed basal gradient: the row below folds into the last diagonal.
    if (s.nj - 1 >= 1) s.diag_z[s.nj - 1] = f32(s.diag_z[s.nj - 1] - s.rz * 0.5);
}

// ------------------------------------------------------------ advection

void ADVEC(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt, float adv_coef)
{
    Array2<float>& temp = s.temp;
    const Array2<float>& vx = s.vel.comp(1);
    const Array2<float>& vz = s.vel.comp(2);
    const float t = f32(std::tan(static_cast<double>(s.dip_rad)));
    const double adv = adv_coef;
    const int nj = s.nj;

    for (int j = 1; j <= nj - 1; ++j) {
        // Mirror copies: no flux through the sides.
        temp(0, j) = temp(1, j);
        temp(ni, j) = temp(ni - 1, j);
        const float* tm = temp.row(j - 1) - temp.i0();  // tm[i] is temp(i, j - 1)
        const float* tc = temp.row(j) - temp.i0();
        const float* tp = temp.row(j + 1) - temp.i0();
        const float* ux = vx.row(j) - vx.i0();
        const float* uz = vz.row(j) - vz.i0();
        float* out = temp_adv.row(j) - temp_adv.i0();
        int i = 1;
        for (; i + 3 <= ni - 1; i += 4)
            store4(out + i, narrow(advected(wide4(tc + i), wide4(tc + i - 1), wide4(tc + i + 1),
                                            wide4(tm + i), wide4(tp + i), wide4(ux + i),
                                            wide4(uz + i), t, adv)));
        for (; i <= ni - 1; ++i)
            out[i] = f32(advected<double>(tc[i], tc[i - 1], tc[i + 1], tm[i], tp[i], ux[i], uz[i], t, adv));
    }
    temp(0, 0) = temp(1, 0);
    temp(0, nj) = temp(1, nj);
    temp(ni, 0) = temp(ni - 1, 0);
    temp(ni, nj) = temp(ni - 1, nj);

    // Samples move with the velocity of the cell they are in now; once outside
    // rows 1..nj-1 or columns 1..ni-1 they stay where they are.
    const double tan_dip = std::tan(static_cast<double>(s.dip_rad));
    const double mdepth = s.p.model_depth;
    for (int k = 1; k <= s.p.nsamp; ++k) {
        const int ic = rio::itrunc(s.sample_col[k]);
        const int jr = rio::itrunc(s.sample_row[k]);
        if (1 <= jr && jr <= nj - 1 && 1 <= ic && ic <= ni - 1) {
            s.sample_col[k] = f32(s.sample_col[k] + static_cast<double>(vx(ic, jr)) * dt * mdepth / dx);
            s.sample_row[k] =
                f32(s.sample_row[k] + static_cast<double>(vz(ic, jr)) * dt * mdepth * tan_dip / dx);
        }
    }
}

// ------------------------------------------------------------ heat sources

float AZ(float z, float z0, float a, float h)
{
    return f32(a * std::exp(-(static_cast<double>(z) + z0) / h));
}

void update_surface_rows(ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    for (int i = 1; i <= 999; ++i) {
        // Rows above -1 or below nj behave alike (all coupled / all air); the
        // clamp keeps the surface reset inside the grid.
        const double x = std::clamp(s.nj * static_cast<double>(s.topo[i]) / depth, -1.0,
                                    static_cast<double>(s.nj));
        s.jtop[i] = rio::itrunc(x);
    }
}

void add_heat_sources(ModelState& s)
{
    const int nj = s.nj;
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;

    // Radiogenic heat, decreasing exponentially with depth below the datum;
    // nothing at or above the datum row.
    for (int j = s.jsurf + 1; j <= nj - 1; ++j) {
        const float zz = f32(j * depth / nj - s.zsurf);
        const float a = AZ(zz, 0.0f, s.heat_prod_nd, s.p.heat_prod_depth);
        const double q = static_cast<double>(s.dt) * a;
        float* ta = s.temp_adv.row(j) - s.temp_adv.i0();
        int i = 1;
        for (; i + 3 <= 999; i += 4) store4(ta + i, narrow(wide4(ta + i) + q));
        for (; i <= 999; ++i) ta[i] = f32(ta[i] + q);
    }

    // Frictional heat in a band about the fault, only while the blocks move.
    // s.iphase already names the next history row (advanced at the phase change).
    if (s.vel_max == 0.0f) return;
    const double q = static_cast<double>(s.shear_rate) * s.dt;
    for (int i = 1; i <= 999; ++i) {
        int fault_row = 0;
        float fault_factor = 0.0f;
        FPOS(s, s.iphase, ni, s.h, i, fault_row, fault_factor);
        if (fault_row <= 0) continue;
        const int nband = rio::itrunc(
            nj * (static_cast<double>(s.p.fault_halfwidth) / fault_factor) / depth);
        const long long jlo = std::max<long long>(static_cast<long long>(fault_row) - nband, 1);
        const long long jhi = std::min<long long>(static_cast<long long>(fault_row) + nband, nj - 1);
        for (long long j = std::max<long long>(jlo, s.jsurf + 1); j <= jhi; ++j) {
            float& ta = s.temp_adv(i, static_cast<int>(j));
            ta = f32(ta + q);
        }
    }
}

// ------------------------------------------------------------ conduction sweeps

// Right-hand side of the horizontal sweep in row j: explicit along columns
// below the surface, the advected value at and above it; the last row adds
// the bottom row of temp from the previous step (temp_adv(., nj) is 0 and
// stands for nothing).
struct HorizontalRow {
    int j;
    const float* ta;  // ta[i] = temp_adv(i, j)
    const float* tm;  // row j - 1
    const float* tp;  // row j + 1
    const float* tb;  // temp(., nj) in the last row, else null
    const int* jtop;
    double keep, share;
};

static HorizontalRow horizontal_row(const ModelState& s, int j)
{
    const Array2<float>& ta = s.temp_adv;
    return {j,
            ta.row(j) - ta.i0(),
            ta.row(j - 1) - ta.i0(),
            ta.row(j + 1) - ta.i0(),
            j == s.nj - 1 ? s.temp.row(s.nj) - s.temp.i0() : nullptr,
            s.jtop.data(),
            s.one_minus_rz,
            s.half_rz};
}

static inline float horizontal_rhs(const HorizontalRow& r, int i)
{
    float rhs = r.j > r.jtop[i] ? f32(explicit_part<double>(r.ta[i], r.tm[i], r.tp[i], r.keep, r.share))
                                : r.ta[i];
    if (r.tb) rhs = f32(rhs + r.share * r.tb[i]);
    return rhs;
}

// The same for columns i .. i + 3.
static inline f4 horizontal_rhs4(const HorizontalRow& r, int i)
{
    const i4 below = splat(r.j) > load4(r.jtop + i);
    const f4 solved =
        narrow(explicit_part(wide4(r.ta + i), wide4(r.tm + i), wide4(r.tp + i), r.keep, r.share));
    f4 rhs = below ? solved : load4(r.ta + i);
    if (r.tb) rhs = narrow(wide(rhs) + r.share * wide4(r.tb + i));
    return rhs;
}

// Right-hand side and matrix of the vertical sweep for column i into
// rhs/diag/off(1..nj-1).  Nodes at or above the surface are decoupled.
static void vertical_system(const ModelState& s, int i, float* rhs, float* diag, float* off)
{
    const int nj = s.nj;
    const double a = s.one_minus_rx;
    const double b = s.half_rx;
    const int jt = s.jtop[i];
    for (int j = 1; j <= nj - 1; ++j) {
        const float th = s.temp_half(i, j);
        rhs[j] = f32(explicit_part<double>(th, s.temp_half(i - 1, j), s.temp_half(i + 1, j), a, b));
        // Columns 0 and 1000 of temp_half are 0: the side term replaces the
        // missing neighbour, so no heat flows through the sides.
        if (i == 1 || i == 999) rhs[j] = f32(rhs[j] + b * th);
        if (j == nj - 1) rhs[j] = f32(rhs[j] + static_cast<double>(s.bottom_flux_nd) * s.half_rz);
        if (j > jt) {
            diag[j] = s.diag_z[j];
            off[j] = s.off_z[j];
        } else {
            diag[j] = 1.0f;
            off[j] = 0.0f;
        }
    }
}

void horizontal_sweep_per_line(ModelState& s)
{
    for (int j = 1; j <= s.nj - 1; ++j) {
        const HorizontalRow row = horizontal_row(s, j);
        for (int i = 1; i <= 999; ++i) s.rhs[i] = horizontal_rhs(row, i);
        TRIDAG(s.off_x.data(), s.diag_x.data(), s.off_x.data(), s.rhs.data(), s.sol.data(), 999,
               s.tridag_gam.data());
        float* th = s.temp_half.row(j) - s.temp_half.i0();
        for (int i = 1; i <= 999; ++i) th[i] = s.sol[i];
    }
}

void vertical_sweep_per_line(ModelState& s)
{
    const int nj = s.nj;
    const double bottom_step = static_cast<double>(s.base_grad) * s.dz / s.tbase;
    for (int i = 1; i <= 999; ++i) {
        vertical_system(s, i, s.rhs.data(), s.diag_col.data(), s.off_col.data());
        TRIDAG(s.off_col.data(), s.diag_col.data(), s.off_col.data(), s.rhs.data(), s.sol.data(),
               nj - 1, s.tridag_gam.data());
        for (int j = 1; j <= nj - 1; ++j) s.temp(i, j) = s.sol[j];
        // Fixed basal gradient.
        s.temp(i, nj) = f32(s.temp(i, nj - 1) + bottom_step);
    }
}

// The batched sweeps solve several grid lines at once, one line per vector
// lane, with exactly the arithmetic of TRIDAG for each line: the lines are
// independent, so the fields are bit for bit those of the per-line solves.  A
// final block that would run past the last line is moved back to end on it;
// the lines it solves a second time come out the same, since a solve reads
// only its own right-hand side.  A float division stands for the double
// division rounded to float (the same number: double carries more than twice
// the float precision).

namespace {

constexpr int rows_per_block = 16;     // horizontal sweep: rows solved together
constexpr int columns_per_block = 64;  // vertical sweep: columns solved together
static_assert(rows_per_block % 4 == 0 && columns_per_block % 4 == 0);
static_assert((max_nj + 1) * columns_per_block <=
              static_cast<int>(sizeof(ModelState::sweep_work) / sizeof(float)));
static_assert(1000 * rows_per_block <= (max_nj + 1) * columns_per_block);

} // namespace

void horizontal_sweep(ModelState& s)
{
    constexpr int L = rows_per_block;
    const int nrows = s.nj - 1;
    if (nrows < L) {
        horizontal_sweep_per_line(s);
        return;
    }
    // Every row has the same matrix: its Thomas factors, formed as TRIDAG
    // forms them, serve all rows.
    std::array<float, 1001> bet, gam;
    bet[1] = s.diag_x[1];
    if (bet[1] == 0.0f) rio::pause();
    for (int m = 2; m <= 999; ++m) {
        gam[m] = f32(static_cast<double>(s.off_x[m - 1]) / bet[m - 1]);
        bet[m] = f32(thomas_pivot<double>(s.diag_x[m], s.off_x[m], gam[m]));
        if (bet[m] == 0.0f) rio::pause("bet = 0");
    }

    float* buf = s.sweep_work.data();  // buf[m * L + l]: equation m of row jb + l
    for (int j0 = 1; j0 <= nrows; j0 += L) {
        const int jb = std::min(j0, nrows - L + 1);
        // Right-hand sides of four rows at a time, transposed into the lanes.
        for (int l = 0; l < L; l += 4) {
            const HorizontalRow rows[4] = {horizontal_row(s, jb + l), horizontal_row(s, jb + l + 1),
                                           horizontal_row(s, jb + l + 2), horizontal_row(s, jb + l + 3)};
            int m = 1;
            for (; m + 3 <= 999; m += 4) {
                f4 v[4] = {horizontal_rhs4(rows[0], m), horizontal_rhs4(rows[1], m),
                           horizontal_rhs4(rows[2], m), horizontal_rhs4(rows[3], m)};
                transpose4(v);
                float* b = buf + m * L + l;
                store4(b, v[0]);
                store4(b + L, v[1]);
                store4(b + 2 * L, v[2]);
                store4(b + 3 * L, v[3]);
            }
            for (; m <= 999; ++m)
                for (int k = 0; k < 4; ++k) buf[m * L + l + k] = horizontal_rhs(rows[k], m);
        }
        {
            const d4 b = splat(static_cast<double>(bet[1]));
            for (int l = 0; l < L; l += 4) store4(buf + L + l, narrow(wide4(buf + L + l) / b));
        }
        for (int m = 2; m <= 999; ++m) {
            const d4 a = splat(static_cast<double>(s.off_x[m]));
            const d4 b = splat(static_cast<double>(bet[m]));
            float* u = buf + m * L;
            for (int l = 0; l < L; l += 4)
                store4(u + l, narrow(thomas_forward(wide4(u + l), a, wide4(u - L + l), b)));
        }
        for (int m = 998; m >= 1; --m) {
            const d4 g = splat(static_cast<double>(gam[m + 1]));
            float* u = buf + m * L;
            for (int l = 0; l < L; l += 4) store4(u + l, narrow(thomas_back(wide4(u + l), g, wide4(u + L + l))));
        }
        // Solutions back into the rows of temp_half.
        for (int l = 0; l < L; l += 4) {
            float* const th0 = s.temp_half.row(jb + l) - s.temp_half.i0();
            float* const th1 = s.temp_half.row(jb + l + 1) - s.temp_half.i0();
            float* const th2 = s.temp_half.row(jb + l + 2) - s.temp_half.i0();
            float* const th3 = s.temp_half.row(jb + l + 3) - s.temp_half.i0();
            int m = 1;
            for (; m + 3 <= 999; m += 4) {
                const float* b = buf + m * L + l;
                f4 v[4] = {load4(b), load4(b + L), load4(b + 2 * L), load4(b + 3 * L)};
                transpose4(v);
                store4(th0 + m, v[0]);
                store4(th1 + m, v[1]);
                store4(th2 + m, v[2]);
                store4(th3 + m, v[3]);
            }
            for (; m <= 999; ++m) {
                const float* b = buf + m * L + l;
                th0[m] = b[0];
                th1[m] = b[1];
                th2[m] = b[2];
                th3[m] = b[3];
            }
        }
    }
}

void vertical_sweep(ModelState& s)
{
    constexpr int W = columns_per_block;
    const int nj = s.nj;
    const int n = nj - 1;
    if (n < 1) return;
    const double keep = s.one_minus_rx;
    const double half_rx = s.half_rx;
    const d4 flux = splat(static_cast<double>(s.bottom_flux_nd) * s.half_rz);
    const d4 bottom_step = splat(static_cast<double>(s.base_grad) * s.dz / s.tbase);
    float* gamw = s.sweep_work.data();  // gamw[m * W + l]
    Array2<float>& temp = s.temp;
    const Array2<float>& half = s.temp_half;
    auto trow = [&](int j) { return temp.row(j) - temp.i0(); };
    auto hrow = [&](int j) { return half.row(j) - half.i0(); };

    for (int i0 = 1; i0 <= 999; i0 += W) {
        const int ib = std::min(i0, 999 - W + 1);  // columns ib .. ib + W - 1
        const int* jt = s.jtop.data() + ib;

        // Right-hand sides, written where the solution goes.
        for (int j = 1; j <= n; ++j) {
            const float* th = hrow(j) + ib;
            float* u = trow(j) + ib;
            for (int l = 0; l < W; l += 4)
                store4(u + l, narrow(explicit_part(wide4(th + l), wide4(th + l - 1), wide4(th + l + 1),
                                                   keep, half_rx)));
            // Sides: the missing neighbour (0 in temp_half) is replaced.
            if (ib == 1) u[0] = f32(u[0] + half_rx * th[0]);
            if (ib + W - 1 == 999) u[W - 1] = f32(u[W - 1] + half_rx * th[W - 1]);
            if (j == n)
                for (int l = 0; l < W; l += 4) store4(u + l, narrow(wide4(u + l) + flux));
        }

        // Forward elimination; a node at or above the surface row has
        // diagonal 1 and no off-diagonal terms.
        f4 bet[W / 4];
        {
            float* u = trow(1) + ib;
            bool zero = false;
            for (int k = 0; k < W / 4; ++k) {
                const i4 coupled = splat(1) > load4(jt + 4 * k);
                bet[k] = coupled ? splat(s.diag_z[1]) : splat(1.0f);
                zero |= any_zero(bet[k]);
            }
            if (zero) rio::pause();
            for (int k = 0; k < W / 4; ++k)
                store4(u + 4 * k, narrow(wide4(u + 4 * k) / wide(bet[k])));
        }
        for (int m = 2; m <= n; ++m) {
            const f4 off_prev = splat(s.off_z[m - 1]);
            const f4 off_m = splat(s.off_z[m]);
            const f4 diag_m = splat(s.diag_z[m]);
            const f4 zero4 = splat(0.0f), one4 = splat(1.0f);
            float* u = trow(m) + ib;
            const float* up = trow(m - 1) + ib;
            float* g = gamw + m * W;
            bool zero = false;
            for (int k = 0; k < W / 4; ++k) {
                const i4 jtv = load4(jt + 4 * k);
                const i4 prev_coupled = splat(m - 1) > jtv;
                const i4 coupled = splat(m) > jtv;
                const f4 c_prev = prev_coupled ? off_prev : zero4;
                const f4 a = coupled ? off_m : zero4;
                const f4 b = coupled ? diag_m : one4;
                const f4 gk = c_prev / bet[k];
                store4(g + 4 * k, gk);
                const d4 wa = wide(a);
                bet[k] = narrow(thomas_pivot(wide(b), wa, wide(gk)));
                zero |= any_zero(bet[k]);
                store4(u + 4 * k, narrow(thomas_forward(wide4(u + 4 * k), wa, wide4(up + 4 * k), wide(bet[k]))));
            }
            if (zero) rio::pause("bet = 0");
        }
        // Back substitution.
        for (int m = n - 1; m >= 1; --m) {
            float* u = trow(m) + ib;
            const float* un = trow(m + 1) + ib;
            const float* g = gamw + (m + 1) * W;
            for (int l = 0; l < W; l += 4)
                store4(u + l, narrow(thomas_back(wide4(u + l), wide4(g + l), wide4(un + l))));
        }
        // Fixed basal gradient.
        {
            float* bottom = trow(nj) + ib;
            const float* above = trow(n) + ib;
            for (int l = 0; l < W; l += 4) store4(bottom + l, narrow(wide4(above + l) + bottom_step));
        }
    }
}

void heat_step(ModelState& s)
{
    update_surface_rows(s);
    add_heat_sources(s);
    horizontal_sweep(s);
    vertical_sweep(s);
}

void surface_reset(ModelState& s)
{
    update_surface_rows(s);
    const float t_surf = f32(static_cast<double>(surface_temp) / s.tbase);
    for (int i = 1; i <= 999; ++i)
        for (int j = s.jtop[i]; j >= 0; --j) s.temp(i, j) = t_surf;
}

// ------------------------------------------------------------ Thomas algorithm

void TRIDAG(const float* a, const float* b, const float* c, const float* r, float* u, int n,
            float* gam)
{
    if (n > 1000) rio::stop("Grill too big");
    if (n < 1) return;
    if (b[1] == 0.0f) rio::pause();
    float bet = b[1];
    u[1] = f32(static_cast<double>(r[1]) / bet);
    for (int m = 2; m <= n; ++m) {
        gam[m] = f32(static_cast<double>(c[m - 1]) / bet);
        bet = f32(thomas_pivot<double>(b[m], a[m], gam[m]));
        if (bet == 0.0f) rio::pause("bet = 0");
        u[m] = f32(thomas_forward<double>(r[m], a[m], u[m - 1], bet));
    }
    for (int m = n - 1; m >= 1; --m) u[m] = f32(thomas_back<double>(u[m], gam[m + 1], u[m + 1]));
}

} // namespace heatramp
