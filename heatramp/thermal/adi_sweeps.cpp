// Peaceman-Rachford ADI conduction: the implicit sweep along rows, then the
// one along columns, solved a block of lines at a time in vector lanes, the
// per-line solves they must match, and the Thomas algorithm.
#include "heatramp/thermal/adi_sweeps.h"

#include <algorithm>
#include <array>

#include "heatramp/thermal/simd.h"
#include "recordio/recordio.h"

namespace heatramp {

using namespace lanes;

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
    const Array2<float>& ta = s.fields.temp_adv;
    return {j,
            ta.row(j) - ta.i0(),
            ta.row(j - 1) - ta.i0(),
            ta.row(j + 1) - ta.i0(),
            j == s.grid.nj - 1 ? s.fields.temp.row(s.grid.nj) - s.fields.temp.i0() : nullptr,
            s.surface.jtop.data(),
            s.phase.one_minus_rz,
            s.phase.half_rz};
}

static inline float horizontal_rhs(const HorizontalRow& r, int i)
{
    float rhs = r.j > r.jtop[i]
                    ? f32(explicit_part<double>(r.ta[i], r.tm[i], r.tp[i], r.keep, r.share))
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
    const int nj = s.grid.nj;
    const double a = s.phase.one_minus_rx;
    const double b = s.phase.half_rx;
    const int jt = s.surface.jtop[i];
    for (int j = 1; j <= nj - 1; ++j) {
        const float th = s.fields.temp_half(i, j);
        rhs[j] = f32(explicit_part<double>(th, s.fields.temp_half(i - 1, j),
                                           s.fields.temp_half(i + 1, j), a, b));
        // Columns 0 and 1000 of temp_half are 0: the side term replaces the
        // missing neighbour, so no heat flows through the sides.
        if (i == 1 || i == 999) rhs[j] = f32(rhs[j] + b * th);
        if (j == nj - 1)
            rhs[j] = f32(rhs[j] + static_cast<double>(s.grid.bottom_flux_nd) * s.phase.half_rz);
        if (j > jt) {
            diag[j] = s.phase.diag_z[j];
            off[j] = s.phase.off_z[j];
        } else {
            diag[j] = 1.0f;
            off[j] = 0.0f;
        }
    }
}

void horizontal_sweep_per_line(ModelState& s)
{
    for (int j = 1; j <= s.grid.nj - 1; ++j) {
        const HorizontalRow row = horizontal_row(s, j);
        for (int i = 1; i <= 999; ++i) s.work.rhs[i] = horizontal_rhs(row, i);
        solve_tridiagonal(s.phase.off_x.data(), s.phase.diag_x.data(), s.phase.off_x.data(),
                          s.work.rhs.data(), s.work.sol.data(), 999, s.work.tridag_gam.data());
        float* th = s.fields.temp_half.row(j) - s.fields.temp_half.i0();
        for (int i = 1; i <= 999; ++i) th[i] = s.work.sol[i];
    }
}

void vertical_sweep_per_line(ModelState& s)
{
    const int nj = s.grid.nj;
    const double bottom_step = static_cast<double>(s.grid.base_grad) * s.grid.dz / s.grid.tbase;
    for (int i = 1; i <= 999; ++i) {
        vertical_system(s, i, s.work.rhs.data(), s.work.diag_col.data(), s.work.off_col.data());
        solve_tridiagonal(s.work.off_col.data(), s.work.diag_col.data(), s.work.off_col.data(),
                          s.work.rhs.data(), s.work.sol.data(), nj - 1, s.work.tridag_gam.data());
        for (int j = 1; j <= nj - 1; ++j) s.fields.temp(i, j) = s.work.sol[j];
        // Fixed basal gradient.
        s.fields.temp(i, nj) = f32(s.fields.temp(i, nj - 1) + bottom_step);
    }
}

// The batched sweeps solve several grid lines at once, one line per vector
// lane, with exactly the arithmetic of solve_tridiagonal for each line: the lines are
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
              static_cast<int>(sizeof(SolverWork::sweep_work) / sizeof(float)));
static_assert(1000 * rows_per_block <= (max_nj + 1) * columns_per_block);

}  // namespace

void horizontal_sweep(ModelState& s)
{
    constexpr int L = rows_per_block;
    const int nrows = s.grid.nj - 1;
    if (nrows < L) {
        horizontal_sweep_per_line(s);
        return;
    }
    // Every row has the same matrix: its Thomas factors, formed as solve_tridiagonal
    // forms them, serve all rows.
    std::array<float, 1001> bet, gam;
    bet[1] = s.phase.diag_x[1];
    if (bet[1] == 0.0f) rio::pause();
    for (int m = 2; m <= 999; ++m) {
        gam[m] = f32(static_cast<double>(s.phase.off_x[m - 1]) / bet[m - 1]);
        bet[m] = f32(thomas_pivot<double>(s.phase.diag_x[m], s.phase.off_x[m], gam[m]));
        if (bet[m] == 0.0f) rio::pause("bet = 0");
    }

    float* buf = s.work.sweep_work.data();  // buf[m * L + l]: equation m of row jb + l
    for (int j0 = 1; j0 <= nrows; j0 += L) {
        const int jb = std::min(j0, nrows - L + 1);
        // Right-hand sides of four rows at a time, transposed into the lanes.
        for (int l = 0; l < L; l += 4) {
            const HorizontalRow rows[4] = {horizontal_row(s, jb + l), horizontal_row(s, jb + l + 1),
                                           horizontal_row(s, jb + l + 2),
                                           horizontal_row(s, jb + l + 3)};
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
            const d4 a = splat(static_cast<double>(s.phase.off_x[m]));
            const d4 b = splat(static_cast<double>(bet[m]));
            float* u = buf + m * L;
            for (int l = 0; l < L; l += 4)
                store4(u + l, narrow(thomas_forward(wide4(u + l), a, wide4(u - L + l), b)));
        }
        for (int m = 998; m >= 1; --m) {
            const d4 g = splat(static_cast<double>(gam[m + 1]));
            float* u = buf + m * L;
            for (int l = 0; l < L; l += 4)
                store4(u + l, narrow(thomas_back(wide4(u + l), g, wide4(u + L + l))));
        }
        // Solutions back into the rows of temp_half.
        for (int l = 0; l < L; l += 4) {
            float* const th0 = s.fields.temp_half.row(jb + l) - s.fields.temp_half.i0();
            float* const th1 = s.fields.temp_half.row(jb + l + 1) - s.fields.temp_half.i0();
            float* const th2 = s.fields.temp_half.row(jb + l + 2) - s.fields.temp_half.i0();
            float* const th3 = s.fields.temp_half.row(jb + l + 3) - s.fields.temp_half.i0();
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
    const int nj = s.grid.nj;
    const int n = nj - 1;
    if (n < 1) return;
    const double keep = s.phase.one_minus_rx;
    const double half_rx = s.phase.half_rx;
    const d4 flux = splat(static_cast<double>(s.grid.bottom_flux_nd) * s.phase.half_rz);
    const d4 bottom_step = splat(static_cast<double>(s.grid.base_grad) * s.grid.dz / s.grid.tbase);
    float* gamw = s.work.sweep_work.data();  // gamw[m * W + l]
    Array2<float>& temp = s.fields.temp;
    const Array2<float>& half = s.fields.temp_half;
    auto trow = [&](int j) { return temp.row(j) - temp.i0(); };
    auto hrow = [&](int j) { return half.row(j) - half.i0(); };

    for (int i0 = 1; i0 <= 999; i0 += W) {
        const int ib = std::min(i0, 999 - W + 1);  // columns ib .. ib + W - 1
        const int* jt = s.surface.jtop.data() + ib;

        // Right-hand sides, written where the solution goes.
        for (int j = 1; j <= n; ++j) {
            const float* th = hrow(j) + ib;
            float* u = trow(j) + ib;
            for (int l = 0; l < W; l += 4)
                store4(u + l, narrow(explicit_part(wide4(th + l), wide4(th + l - 1),
                                                   wide4(th + l + 1), keep, half_rx)));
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
                bet[k] = coupled ? splat(s.phase.diag_z[1]) : splat(1.0f);
                zero |= any_zero(bet[k]);
            }
            if (zero) rio::pause();
            for (int k = 0; k < W / 4; ++k)
                store4(u + 4 * k, narrow(wide4(u + 4 * k) / wide(bet[k])));
        }
        for (int m = 2; m <= n; ++m) {
            const f4 off_prev = splat(s.phase.off_z[m - 1]);
            const f4 off_m = splat(s.phase.off_z[m]);
            const f4 diag_m = splat(s.phase.diag_z[m]);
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
                store4(u + 4 * k, narrow(thomas_forward(wide4(u + 4 * k), wa, wide4(up + 4 * k),
                                                        wide(bet[k]))));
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
            for (int l = 0; l < W; l += 4)
                store4(bottom + l, narrow(wide4(above + l) + bottom_step));
        }
    }
}

// ------------------------------------------------------------ Thomas algorithm

void solve_tridiagonal(const float* a, const float* b, const float* c, const float* r, float* u,
                       int n, float* gam)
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

}  // namespace heatramp
