// Peaceman-Rachford ADI conduction: the implicit sweep along rows, then the
// one along columns, solved a block of lines at a time in vector lanes, the
// per-line solves they must match, and the Thomas algorithm.
#include "heatramp/thermal/adi_sweeps.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/simd.h"
#include "recordio/recordio.h"

namespace heatramp {

using namespace lanes;

// ------------------------------------------------------------ conduction sweeps

float surface_temp_nd(const ModelState& s)
{
    return f32(static_cast<double>(surface_temp) / s.grid.tbase);
}

// Right-hand side of the horizontal sweep in row j: below the surface, the
// explicit half of the vertical conduction of temp (the field of the step
// before, whose land-surface node holds the surface temperature and whose
// bottom row the fixed gradient) plus the increment of advection and heat
// sources, temp_adv - temp; at and above the surface, the advected value.
// The increments are added after the diffusion, so the rows next to the
// surface and the base keep theirs whole.
struct HorizontalRow {
    int j;
    const float* ta;  // ta[i] = temp_adv(i, j)
    const float* t;   // temp(., j)
    const float* tm;  // temp(., j - 1)
    const float* tp;  // temp(., j + 1)
    const int* jtop;
    double share;  // rz * 0.5
};

// Row j with its advected row at ta.
static HorizontalRow horizontal_row(const ModelState& s, int j, const float* ta)
{
    const Array2<float>& temp = s.fields.temp;
    return {j,
            ta,
            temp.row(j) - temp.i0(),
            temp.row(j - 1) - temp.i0(),
            temp.row(j + 1) - temp.i0(),
            s.surface.jtop.data(),
            s.phase.half_rz};
}

// Row j of temp_adv (ta[i] is temp_adv(i, j)).
static const float* temp_adv_row(const ModelState& s, int j)
{
    return s.fields.temp_adv.row(j) - s.fields.temp_adv.i0();
}

static HorizontalRow horizontal_row(const ModelState& s, int j)
{
    return horizontal_row(s, j, temp_adv_row(s, j));
}

static LANE_HELPER float horizontal_rhs(const HorizontalRow& r, int i)
{
    if (r.j <= r.jtop[i]) return r.ta[i];
    return f32(incremented_explicit_part<double>(r.ta[i], r.t[i], r.tm[i], r.tp[i], r.share));
}

// The same for columns i .. i + 3.
static LANE_HELPER f4 horizontal_rhs4(const HorizontalRow& r, int i)
{
    const i4 below = splat(r.j) > load4(r.jtop + i);
    const f4 ta = load4(r.ta + i);
    const f4 solved = narrow(incremented_explicit_part(wide(ta), wide4(r.t + i), wide4(r.tm + i),
                                                       wide4(r.tp + i), r.share));
    return below ? solved : ta;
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

// Residuals e(1..n) of a line of the implicit half step at u = r (share:
// the step's rz * 0.5 or rx * 0.5), in double: each is taken up by the
// forward step of the Thomas algorithm, whose result is the one rounded.
// Without `coupled` a line of the
// horizontal sweep, whose two ends have no flux through them.  With it a
// column of the vertical sweep: a node whose coupled is false (at or above
// the surface: diagonal 1, no off-diagonal terms) has residual r - r; the
// last row has no flux below it (the basal flux is in r); a coupled first
// row (the land surface in row 0) has above it row 0 at the surface
// temperature `top`, as the row sweep's explicit half had.
static void line_residuals(double share, const float* r, double* e, int n,
                           const bool* coupled = nullptr, double top = 0.0)
{
    for (int m = 1; m <= n; ++m) {
        const double rm = r[m];
        if (coupled && !coupled[m])
            e[m] = rm - rm;
        else if (coupled && m == 1)
            e[m] = residual<double>(rm, top, n > 1 ? r[m + 1] : rm, share);
        else if (m == 1)
            e[m] = residual_end<double>(rm, r[m + 1], share);
        else if (m == n)
            e[m] = residual_end<double>(rm, r[m - 1], share);
        else
            e[m] = residual<double>(rm, r[m - 1], r[m + 1], share);
    }
}

void horizontal_sweep_per_line(ModelState& s)
{
    for (int j = 1; j <= s.grid.nj - 1; ++j) {
        const HorizontalRow row = horizontal_row(s, j);
        for (int i = 1; i <= 999; ++i) s.work.rhs[i] = horizontal_rhs(row, i);
        line_residuals(s.phase.half_rx, s.work.rhs.data(), s.work.residual.data(), 999);
        solve_tridiagonal(s.phase.off_x.data(), s.phase.diag_x.data(), s.phase.off_x.data(),
                          s.work.residual.data(), s.work.sol.data(), 999,
                          s.work.tridag_gam.data());
        float* th = s.fields.temp_half.row(j) - s.fields.temp_half.i0();
        for (int i = 1; i <= 999; ++i)
            th[i] = f32(static_cast<double>(s.work.rhs[i]) + s.work.sol[i]);
    }
}

void vertical_sweep_per_line(ModelState& s)
{
    const int nj = s.grid.nj;
    const double bottom_step = static_cast<double>(s.grid.base_grad) * s.grid.dz / s.grid.tbase;
    std::array<bool, 1001> coupled{};
    for (int i = 1; i <= 999; ++i) {
        vertical_system(s, i, s.work.rhs.data(), s.work.diag_col.data(), s.work.off_col.data());
        for (int j = 1; j <= nj - 1; ++j) coupled[static_cast<std::size_t>(j)] = j > s.surface.jtop[i];
        line_residuals(s.phase.half_rz, s.work.rhs.data(), s.work.residual.data(), nj - 1,
                       coupled.data(), surface_temp_nd(s));
        solve_tridiagonal(s.work.off_col.data(), s.work.diag_col.data(), s.work.off_col.data(),
                          s.work.residual.data(), s.work.sol.data(), nj - 1,
                          s.work.tridag_gam.data());
        for (int j = 1; j <= nj - 1; ++j)
            s.fields.temp(i, j) = f32(static_cast<double>(s.work.rhs[j]) + s.work.sol[j]);
        // Fixed basal gradient.
        s.fields.temp(i, nj) = f32(s.fields.temp(i, nj - 1) + bottom_step);
    }
}

// The batched sweeps solve several grid lines at once, one line per vector
// lane, with exactly the arithmetic of solve_tridiagonal for each line: the lines are
// independent, so the fields are bit for bit those of the per-line solves,
// whichever thread solves a block.  A final block that would run past the
// last line is moved back to end on it and stores only the lines no other
// block stores.  A float division stands for the double division rounded to
// float (the same number: double carries more than twice the float precision).
//
// What a phase fixes is factored once: the horizontal matrix is the same for
// every row, and the vertical matrix of a column depends only on its surface
// row, so the Thomas pivots and multipliers of each column are kept and
// rebuilt only when its surface row or the phase's matrix changes.

namespace {

// Horizontal sweep: rows solved together, 32 (more independent work per
// step of the recurrence) while that leaves a block for every thread, else 16.
constexpr int max_rows_per_block = 32;
constexpr int min_rows_per_block = 16;
constexpr int adv_stride = 1008;  // advected rows in a block's scratch (64-byte lines)

// Vertical sweep: columns solved together, at most 64 (the widest block the
// scratch and the factors hold).
constexpr int max_columns_per_block = 64;

// Block b solves `width` columns from ib (the columns it stores rounded up to
// whole lanes of four, moved back to end on column 999 where they would run
// past it).
struct ColumnBlock {
    int first, count, ib, width;
};

ColumnBlock column_block(int b, int nb)
{
    const ColumnRange r = column_range(b, nb);
    const int width = (r.count + 3) / 4 * 4;
    return {r.first, r.count, std::min(r.first, 999 - width + 1), width};
}

// Scratch of one thread: room for either sweep's block (and a row the
// horizontal sweep discards), made by the thread when it first takes a block
// (a thread that gets none takes no memory).
float* thread_scratch(ModelState& s, int thread)
{
    std::vector<float>& v = s.work.thread_scratch[static_cast<std::size_t>(thread)];
    if (v.size() < s.work.thread_scratch_size) v.assign(s.work.thread_scratch_size, 0.0f);
    return v.data();
}

// A horizontal block's scratch: its solves (and the discarded row), its
// right-hand sides, then its advected rows.
constexpr int solve_scratch = 1001 * (2 * max_rows_per_block + 1);
constexpr int advected_scratch = adv_stride * max_rows_per_block;

void size_thread_scratch(ModelState& s)
{
    s.work.thread_scratch_size = static_cast<std::size_t>(
        std::max(solve_scratch + advected_scratch, 2 * (s.grid.nj + 2) * max_columns_per_block));
    const std::size_t threads = static_cast<std::size_t>(omp_get_max_threads());
    if (s.work.thread_scratch.size() < threads) s.work.thread_scratch.resize(threads);
}

// Rows jb .. jb + L - 1 of the horizontal sweep, their advected rows at
// ta_rows[0 .. L - 1]; rows below j_store are solved but not stored (another
// block stores them).
template <int L>  // buf[m * L + l]: equation m of row jb + l
LANE_HELPER void horizontal_rows(const ModelState& s, int jb, int j_store,
                                 const float* const* ta_rows, const float* bet, const float* gam,
                                 float* buf, Array2<float>& temp_half)
{
    static_assert(L % 4 == 0 && L <= max_rows_per_block);
    // The right-hand sides after the block's solves and the row they discard.
    float* const rb = buf + 1001 * (L + 1);
    // Right-hand sides of four rows at a time, transposed into the lanes.
    for (int l = 0; l < L; l += 4) {
        const HorizontalRow rows[4] = {
            horizontal_row(s, jb + l, ta_rows[l]), horizontal_row(s, jb + l + 1, ta_rows[l + 1]),
            horizontal_row(s, jb + l + 2, ta_rows[l + 2]),
            horizontal_row(s, jb + l + 3, ta_rows[l + 3])};
        int m = 1;
        for (; m + 3 <= 999; m += 4) {
            f4 v[4] = {horizontal_rhs4(rows[0], m), horizontal_rhs4(rows[1], m),
                       horizontal_rhs4(rows[2], m), horizontal_rhs4(rows[3], m)};
            transpose4(v);
            float* b = rb + m * L + l;
            store4(b, v[0]);
            store4(b + L, v[1]);
            store4(b + 2 * L, v[2]);
            store4(b + 3 * L, v[3]);
        }
        for (; m <= 999; ++m)
            for (int k = 0; k < 4; ++k) rb[m * L + l + k] = horizontal_rhs(rows[k], m);
    }
    // The corrections: the Thomas steps on the residuals at the right-hand
    // sides, each residual formed in double where the forward step takes it.
    // The forward and back steps carry
    // each row's last solved value in registers (u_near) rather than read it
    // back from buf.
    const double share = s.phase.half_rx;
    f4 u_near[L / 4];
    {
        const d4 b = splat(static_cast<double>(bet[1]));
#pragma GCC unroll 16
        for (int l = 0; l < L; l += 4) {
            const d4 e = residual_end(wide4(rb + L + l), wide4(rb + 2 * L + l), share);
            u_near[l / 4] = narrow(e / b);
            store4(buf + L + l, u_near[l / 4]);
        }
    }
    for (int m = 2; m <= 998; ++m) {
        const d4 a = splat(static_cast<double>(s.phase.off_x[m]));
        const d4 b = splat(static_cast<double>(bet[m]));
        float* u = buf + m * L;
        const float* r = rb + m * L;
#pragma GCC unroll 16
        for (int l = 0; l < L; l += 4) {
            const d4 e = residual(wide4(r + l), wide4(r - L + l), wide4(r + L + l), share);
            u_near[l / 4] = narrow(thomas_forward(e, a, wide(u_near[l / 4]), b));
            store4(u + l, u_near[l / 4]);
        }
    }
    {
        const d4 a = splat(static_cast<double>(s.phase.off_x[999]));
        const d4 b = splat(static_cast<double>(bet[999]));
        float* u = buf + 999 * L;
        const float* r = rb + 999 * L;
#pragma GCC unroll 16
        for (int l = 0; l < L; l += 4) {
            const d4 e = residual_end(wide4(r + l), wide4(r - L + l), share);
            u_near[l / 4] = narrow(thomas_forward(e, a, wide(u_near[l / 4]), b));
            store4(u + l, u_near[l / 4]);
        }
    }
    for (int m = 998; m >= 1; --m) {
        const d4 g = splat(static_cast<double>(gam[m + 1]));
        float* u = buf + m * L;
#pragma GCC unroll 16
        for (int l = 0; l < L; l += 4) {
            u_near[l / 4] = narrow(thomas_back(wide4(u + l), g, wide(u_near[l / 4])));
            store4(u + l, u_near[l / 4]);
        }
    }
    // Solutions back into the rows of temp_half; the rows another block
    // stores go to a row of scratch after the block instead.
    float* discard = buf + 1001 * L;
    for (int l = 0; l < L; l += 4) {
        float* th[4];
        for (int k = 0; k < 4; ++k)
            th[k] = jb + l + k >= j_store ? temp_half.row(jb + l + k) - temp_half.i0() : discard;
        int m = 1;
        for (; m + 3 <= 999; m += 4) {
            const float* b = buf + m * L + l;
            const float* r = rb + m * L + l;
            // Right-hand side plus correction.
            f4 v[4] = {narrow(wide4(r) + wide4(b)), narrow(wide4(r + L) + wide4(b + L)),
                       narrow(wide4(r + 2 * L) + wide4(b + 2 * L)),
                       narrow(wide4(r + 3 * L) + wide4(b + 3 * L))};
            transpose4(v);
            store4(th[0] + m, v[0]);
            store4(th[1] + m, v[1]);
            store4(th[2] + m, v[2]);
            store4(th[3] + m, v[3]);
        }
        for (; m <= 999; ++m)
            for (int k = 0; k < 4; ++k)
                th[k][m] = f32(static_cast<double>(rb[m * L + l + k]) + buf[m * L + l + k]);
    }
}

// Bit for bit the same floats (0 and -0 differ, as a NaN equals itself).
bool same_bits(const float* a, const float* b, std::size_t n)
{
    return std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Every row has the same matrix: its Thomas factors, formed as
// solve_tridiagonal forms them, serve all rows until the matrix changes.
void update_row_factors(ModelState& s)
{
    SolverWork& w = s.work;
    if (w.row_factors_made && same_bits(w.factor_diag_x.data(), s.phase.diag_x.data(), 1001) &&
        same_bits(w.factor_off_x.data(), s.phase.off_x.data(), 1001))
        return;
    float* bet = w.row_bet.data();
    float* gam = w.row_gam.data();
    bet[1] = s.phase.diag_x[1];
    if (bet[1] == 0.0f) rio::pause();
    for (int m = 2; m <= 999; ++m) {
        gam[m] = f32(static_cast<double>(s.phase.off_x[m - 1]) / bet[m - 1]);
        bet[m] = f32(thomas_pivot<double>(s.phase.diag_x[m], s.phase.off_x[m], gam[m]));
        if (bet[m] == 0.0f) rio::pause("bet = 0");
    }
    w.factor_diag_x = s.phase.diag_x;
    w.factor_off_x = s.phase.off_x;
    w.row_factors_made = true;
}

// Factors of block b: (n + 2) rows of its width, lane l of row m at
// m * width + l, after those of the blocks before it.
std::size_t factor_base(const SolverWork& w, int b, int n)
{
    return static_cast<std::size_t>(w.factor_lanes[static_cast<std::size_t>(b)]) *
           static_cast<std::size_t>(n + 2);
}

// Pivots bet(1..n) and multipliers gam(2..n) of the vertical system of a
// column whose surface row is jt, into lane l of block b (width W); the
// recurrence of solve_tridiagonal with diagonal 1 and no off-diagonal terms
// at and above the surface.
void column_factors(ModelState& s, int b, int W, int l, int jt)
{
    const int n = s.grid.nj - 1;
    const std::size_t base = factor_base(s.work, b, n);
    float* bet = s.work.col_bet.data() + base + l;
    float* gam = s.work.col_gam.data() + base + l;
    const float* off = s.phase.off_z.data();
    const float* diag = s.phase.diag_z.data();
    const SolverWork& w = s.work;
    const auto settled = [&](float bt, float g) {
        return w.factors_settle && same_bits(&bt, &w.settled_bet, 1) &&
               same_bits(&g, &w.settled_gam, 1);
    };
    float bt = 1 > jt ? diag[1] : 1.0f;
    if (bt == 0.0f) rio::pause();
    bet[W] = bt;
    gam[W] = 0.0f;
    int last_unsettled = 1;  // row 1 has no multiplier
    for (int m = 2; m <= n; ++m) {
        const float c_prev = m - 1 > jt ? off[m - 1] : 0.0f;
        const float a = m > jt ? off[m] : 0.0f;
        const float d = m > jt ? diag[m] : 1.0f;
        const float g = c_prev / bt;
        bt = f32(thomas_pivot<double>(d, a, g));
        if (bt == 0.0f) rio::pause("bet = 0");
        bet[static_cast<std::size_t>(m) * W] = bt;
        gam[static_cast<std::size_t>(m) * W] = g;
        if (m < n && !settled(bt, g)) last_unsettled = m;
    }
    s.work.factor_settled[static_cast<std::size_t>(
        s.work.factor_lanes[static_cast<std::size_t>(b)] + l)] = last_unsettled + 1;
}

// The pair the pivots and multipliers settle on below the surface: the
// recurrence of a column whose every node is coupled, down to the first row
// whose pair repeats the row above.  Whether a column's factors are that
// pair is then seen row by row when they are formed, whatever the matrix.
void find_settled_factors(SolverWork& w, const float* diag, const float* off, int n)
{
    w.factors_settle = false;
    if (n < 3 || diag[1] == 0.0f) return;
    float bt = diag[1], g_prev = 0.0f;
    for (int m = 2; m <= n - 1; ++m) {
        const float g = off[m - 1] / bt;
        const float next = f32(thomas_pivot<double>(diag[m], off[m], g));
        if (next == 0.0f) return;
        if (same_bits(&next, &bt, 1) && same_bits(&g, &g_prev, 1)) {
            w.settled_bet = next;
            w.settled_gam = g;
            w.factors_settle = true;
            return;
        }
        bt = next;
        g_prev = g;
    }
}

// Forgets the factors of every column when the phase's matrix, or the cut
// into nb blocks, is not the one they were formed for.
void check_column_matrix(ModelState& s, int nb)
{
    SolverWork& w = s.work;
    const int n = s.grid.nj - 1;
    const std::size_t rows = static_cast<std::size_t>(n + 1);
    // The lanes follow from nb alone, so the same count means the same cut.
    const bool same_matrix = w.factor_lanes.size() == static_cast<std::size_t>(nb) + 1 &&
                             w.factor_diag_z.size() == rows &&
                             same_bits(w.factor_diag_z.data(), s.phase.diag_z.data(), rows) &&
                             same_bits(w.factor_off_z.data(), s.phase.off_z.data(), rows);
    if (same_matrix) return;
    // Lanes of the blocks before each block.
    std::vector<int>& lanes = w.factor_lanes;
    lanes.assign(static_cast<std::size_t>(nb) + 1, 0);
    for (int b = 0; b < nb; ++b) {
        const ColumnBlock blk = column_block(b, nb);
        lanes[static_cast<std::size_t>(b) + 1] =
            lanes[static_cast<std::size_t>(b)] + (blk.count > 0 ? blk.width : 0);
    }
    const std::size_t size =
        static_cast<std::size_t>(lanes.back()) * static_cast<std::size_t>(n + 2);
    w.col_bet.assign(size, 0.0f);
    w.col_gam.assign(size, 0.0f);
    w.factor_diag_z.assign(s.phase.diag_z.begin(), s.phase.diag_z.begin() + n + 1);
    w.factor_off_z.assign(s.phase.off_z.begin(), s.phase.off_z.begin() + n + 1);
    w.factor_jtop.assign(static_cast<std::size_t>(lanes.back()), INT_MIN);
    w.factor_settled.assign(static_cast<std::size_t>(lanes.back()), n);
    find_settled_factors(w, s.phase.diag_z.data(), s.phase.off_z.data(), n);
}

// Keeps the factors of the columns of block b in step with their surface
// rows; returns the first row from which every lane's factors are the
// settled pair down to the last row but one.
int update_block_factors(ModelState& s, int b, const ColumnBlock& blk)
{
    const std::size_t lane0 =
        static_cast<std::size_t>(s.work.factor_lanes[static_cast<std::size_t>(b)]);
    int settled = 0;
    for (int l = 0; l < blk.width; ++l) {
        const int jt = s.surface.jtop[static_cast<std::size_t>(blk.ib + l)];
        int& made = s.work.factor_jtop[lane0 + static_cast<std::size_t>(l)];
        if (made != jt) {
            column_factors(s, b, blk.width, l, jt);
            made = jt;
        }
        settled = std::max(settled, s.work.factor_settled[lane0 + static_cast<std::size_t>(l)]);
    }
    return settled;
}

// Columns ib .. ib + width - 1 of the vertical sweep (block b), rows top..n,
// solved in u[m * width + l]; only columns first .. first + count - 1 are
// stored.  Rows above top are not read or written (top > 1: rows above every
// column's surface, which the surface reset then sets).  From row settled to
// the last row but one every lane's pivot and multiplier are the settled
// pair, which the steps there take as constants instead of loading them.
HEATRAMP_KERNEL
void vertical_block(ModelState& s, int b, ColumnBlock blk, float* u, int top, int settled,
                    const float* surface_values)
{
    const int W = blk.width;
    const int nj = s.grid.nj;
    const int n = nj - 1;
    const int ib = blk.ib;
    const double keep = s.phase.one_minus_rx;
    const double half_rx = s.phase.half_rx;
    const d4 flux = splat(static_cast<double>(s.grid.bottom_flux_nd) * s.phase.half_rz);
    const d4 bottom_step = splat(static_cast<double>(s.grid.base_grad) * s.grid.dz / s.grid.tbase);
    const std::size_t base = factor_base(s.work, b, n);
    const float* bet = s.work.col_bet.data() + base;
    const float* gam = s.work.col_gam.data() + base;
    const int* jt = s.surface.jtop.data() + ib;
    const Array2<float>& half = s.fields.temp_half;
    Array2<float>& temp = s.fields.temp;

    // Rows top..air are at or above the surface in every column of the block
    // (air: the least surface row among them).  Their equations are u = r
    // (diagonal 1, no off-diagonal terms, so the pivots are 1 and the
    // multipliers +0): the forward step (r - 0 u_prev) / 1 and the back step
    // u - 0 u_next give r itself, bit for bit, unless r is -0 (the sum with a
    // -0 product is +0) or a value is not finite.  Those rows are not
    // stepped, once their right-hand sides are seen to be neither.
    int air = std::clamp(*std::min_element(jt, jt + W), top - 1, n);
    i4 special = splat(0);  // lanes of those rows with -0, an infinity or a NaN

    // Right-hand sides.  The rows of temp_half were just written by other
    // threads: the lines of a row some rows ahead are asked for early.
    constexpr int ahead = 16;
    for (int j = top; j <= n; ++j) {
        const float* th = half.row(j) - half.i0() + ib;
        if (j + ahead <= n) {
            const float* next = half.row(j + ahead) - half.i0() + ib;
            for (int l = -1; l <= W; l += 16) __builtin_prefetch(next + l);
            __builtin_prefetch(next + W);
        }
        float* r = u + j * W;
        for (int l = 0; l < W; l += 4)
            store4(r + l, narrow(explicit_part(wide4(th + l), wide4(th + l - 1), wide4(th + l + 1),
                                               keep, half_rx)));
        // Sides: the missing neighbour (0 in temp_half) is replaced.
        if (ib == 1) r[0] = f32(r[0] + half_rx * th[0]);
        if (ib + W - 1 == 999) r[W - 1] = f32(r[W - 1] + half_rx * th[W - 1]);
        if (j == n)
            for (int l = 0; l < W; l += 4) store4(r + l, narrow(wide4(r + l) + flux));
        if (surface_values)
            for (int l = 0; l < W; ++l)
                if (j == jt[l]) r[l] = surface_values[ib + l];
        if (j <= air)
            for (int l = 0; l < W; l += 4) special |= not_plain(load4(r + l));
    }
    if (lane_bits(special) != 0) air = top - 1;
    // The corrections, solved in e: the Thomas steps on the residuals at the
    // right-hand sides, each formed in double where the forward step takes
    // it: r - r where a node is
    // decoupled (+0 in the air rows, whose right-hand sides are plain), the
    // residual of the coupled equation below the surface.
    float* const e = u + (nj + 2) * W;
    const double share = s.phase.half_rz;
    const d4 top_row = splat(static_cast<double>(surface_temp_nd(s)));
    const auto residual4 = [&](int m, int l) __attribute__((always_inline)) {
        const float* r = u + m * W + l;
        const d4 rr = wide4(r);
        d4 coupled;
        if (m == 1)
            coupled = residual(rr, top_row, n > 1 ? wide4(r + W) : rr, share);
        else if (m == n)
            coupled = residual_end(rr, wide4(r - W), share);
        else
            coupled = residual(rr, wide4(r - W), wide4(r + W), share);
        const l4 below = __builtin_convertvector(splat(m) > load4(jt + l), l4);
        return below ? coupled : rr - rr;
    };
    for (int j = top; j <= air; ++j)
        for (int l = 0; l < W; l += 4) {
            const d4 rr = wide4(u + j * W + l);
            store4(e + j * W + l, narrow(rr - rr));
        }
    // Forward elimination from row top; a node at or above the surface row
    // has diagonal 1 and no off-diagonal terms.
    if (air == top - 1)
        for (int l = 0; l < W; l += 4)
            store4(e + top * W + l, narrow(residual4(top, l) / wide4(bet + top * W + l)));
    const d4 settled_bet = splat(static_cast<double>(s.work.settled_bet));
    const d4 settled_gam = splat(static_cast<double>(s.work.settled_gam));
    for (int m = std::max(top, air) + 1; m <= n; ++m) {
        float* y = e + m * W;
        const float* up = y - W;
        if (m >= settled && m < n) {
            // Below every surface of the block: off-diagonal terms in every lane.
            const d4 a = splat(static_cast<double>(s.phase.off_z[m]));
            const float* r = u + m * W;
            for (int l = 0; l < W; l += 4) {
                const d4 res = residual(wide4(r + l), wide4(r - W + l), wide4(r + W + l), share);
                store4(y + l, narrow(thomas_forward(res, a, wide4(up + l), settled_bet)));
            }
            continue;
        }
        const f4 off_m = splat(s.phase.off_z[m]);
        const f4 zero4 = splat(0.0f);
        const float* bm = bet + m * W;
        for (int l = 0; l < W; l += 4) {
            const f4 a = splat(m) > load4(jt + l) ? off_m : zero4;
            store4(y + l, narrow(thomas_forward(residual4(m, l), wide(a), wide4(up + l),
                                                wide4(bm + l))));
        }
    }
    // Back substitution, down to the air rows (whose corrections are +0);
    // into them too if the first row below them is not finite.
    const auto back_step = [&](int m) __attribute__((always_inline)) {
        float* r = e + m * W;
        if (m + 1 >= settled && m + 1 < n) {
            for (int l = 0; l < W; l += 4)
                store4(r + l, narrow(thomas_back(wide4(r + l), settled_gam, wide4(r + W + l))));
            return;
        }
        const float* g = gam + (m + 1) * W;
        for (int l = 0; l < W; l += 4)
            store4(r + l, narrow(thomas_back(wide4(r + l), wide4(g + l), wide4(r + W + l))));
    };
    for (int m = n - 1; m > std::max(air, top - 1); --m) back_step(m);
    if (air >= top && air < n) {
        i4 below = splat(0);
        for (int l = 0; l < W; l += 4) below |= not_finite(load4(e + (air + 1) * W + l));
        if (lane_bits(below) != 0)
            for (int m = air; m >= top; --m) back_step(m);
    }
    // Right-hand side plus correction into temp, then the fixed basal
    // gradient from the stored row above.
    const int l0 = blk.first - ib;
    const int l1 = l0 + blk.count;
    for (int j = top; j <= n; ++j) {
        float* t = temp.row(j) - temp.i0() + ib;
        const float* uj = u + j * W;
        const float* dj = e + j * W;
        int l = l0;
        for (; l + 3 < l1; l += 4) store4(t + l, narrow(wide4(uj + l) + wide4(dj + l)));
        for (; l < l1; ++l) t[l] = f32(static_cast<double>(uj[l]) + dj[l]);
    }
    {
        float* bottom = temp.row(nj) - temp.i0() + ib;
        const float* above = temp.row(n) - temp.i0() + ib;
        int l = l0;
        for (; l + 3 < l1; l += 4) store4(bottom + l, narrow(wide4(above + l) + bottom_step));
        for (; l < l1; ++l) bottom[l] = f32(static_cast<double>(above[l]) + bottom_step[0]);
    }
}

HEATRAMP_KERNEL
void horizontal_block16(const ModelState& s, int jb, int j_store, const float* const* ta_rows,
                        const float* bet, const float* gam, float* buf, Array2<float>& temp_half)
{
    horizontal_rows<min_rows_per_block>(s, jb, j_store, ta_rows, bet, gam, buf, temp_half);
}

HEATRAMP_KERNEL
void horizontal_block32(const ModelState& s, int jb, int j_store, const float* const* ta_rows,
                        const float* bet, const float* gam, float* buf, Array2<float>& temp_half)
{
    horizontal_rows<max_rows_per_block>(s, jb, j_store, ta_rows, bet, gam, buf, temp_half);
}

// The advected and heated rows a horizontal block reads: formed by the block
// from temp into its own scratch, or read from temp_adv.
struct RowSupply {
    const AdvectionStep* advection = nullptr;  // null: the rows of temp_adv
    const HeatSourceStep* heat = nullptr;
};

// Rows jb .. jb + L - 1 (inside 1..nj-1) of the supply into ta_rows[0 ..
// L - 1]: advected with their radiogenic heat, then their frictional heat.
void supply_rows(const ModelState& s, const RowSupply& supply, int jb, int L, float* adv_buf,
                 const float** ta_rows)
{
    if (!supply.advection) {
        for (int k = 0; k < L; ++k) ta_rows[k] = temp_adv_row(s, jb + k);
        return;
    }
    float* formed[max_rows_per_block];
    for (int k = 0; k < L; ++k) {
        const int j = jb + k;
        float* row = adv_buf + static_cast<std::size_t>(k) * adv_stride;
        double heat = 0.0;
        const bool heated = radiogenic_row_heat(s, *supply.heat, j, heat);
        advect_row(s, *supply.advection, j, row, heated, heat);
        ta_rows[k] = row;
        formed[k] = row;
    }
    add_frictional_heat(*supply.heat, jb, jb + L - 1, formed);
}

// The sweeps in two parts: what one thread prepares (the block sizes, the
// Thomas factors, the scratch), then the blocks, shared out by an `omp for`
// of the parallel region the caller opens.
int plan_horizontal(ModelState& s)
{
    const int nrows = s.grid.nj - 1;
    const int blocks32 = (nrows + max_rows_per_block - 1) / max_rows_per_block;
    update_row_factors(s);
    size_thread_scratch(s);
    return nrows >= max_rows_per_block && blocks32 >= omp_get_max_threads() ? max_rows_per_block
                                                                            : min_rows_per_block;
}

// Rows top..last (last at most nj - 1, which has at least L rows) into out:
// a block that would run past last is moved back to end on it, or to start
// on row 1, and then stores the rows from its own first row to its end.
void horizontal_block_loop(ModelState& s, int L, const RowSupply& supply, int top, int last,
                           Array2<float>& out)
{
    const float* bet = s.work.row_bet.data();
    const float* gam = s.work.row_gam.data();
    const int nblocks = (last - top + 1 + L - 1) / L;
    // No barrier: the region's end (the sweep on its own) or the caller's
    // (the step) waits for the rows.
#pragma omp for schedule(static) nowait
    for (int k = 0; k < nblocks; ++k) {
        const int j0 = top + k * L;
        const int jb = std::max(1, std::min(j0, last - L + 1));
        float* buf = thread_scratch(s, omp_get_thread_num());
        const float* ta_rows[max_rows_per_block];
        supply_rows(s, supply, jb, L, buf + solve_scratch, ta_rows);
        if (L == max_rows_per_block)
            horizontal_block32(s, jb, j0, ta_rows, bet, gam, buf, out);
        else
            horizontal_block16(s, jb, j0, ta_rows, bet, gam, buf, out);
    }
}

int plan_vertical(ModelState& s)
{
    const int nb = column_block_count(omp_get_max_threads());
    check_column_matrix(s, nb);
    size_thread_scratch(s);
    return nb;
}


}  // namespace

// The 999 columns are cut into at least 16 blocks, as many as the threads
// share evenly: 16 for 1, 2, 4, 8 or 16 threads, 30 for 15.  Blocks meet on a
// multiple of 16 columns, where the rows of temp cross from one cache line to
// the next, so two threads never store into one line; a block has at most 64
// columns (the even cut is at most 63 wide, rounding each end adds at most
// one line).
int column_block_count(int threads)
{
    const int fewest = (999 + max_columns_per_block - 1) / max_columns_per_block;
    return threads * ((fewest + threads - 1) / threads);
}

static int column_cut(int b, int nb)
{
    if (b == 0) return 1;
    if (b == nb) return 1000;
    // The nearest multiple of 16, never before column 1 (many threads).
    return std::max(1, (1 + b * 999 / nb + 8) / 16 * 16);
}

ColumnRange column_range(int b, int nb)
{
    const int first = column_cut(b, nb);
    return {first, column_cut(b + 1, nb) - first};
}

void horizontal_sweep(ModelState& s)
{
    if (s.grid.nj - 1 < min_rows_per_block) {
        horizontal_sweep_per_line(s);
        return;
    }
    const int L = plan_horizontal(s);
#pragma omp parallel
    horizontal_block_loop(s, L, RowSupply{}, 1, s.grid.nj - 1, s.fields.temp_half);
}

void vertical_sweep(ModelState& s)
{
    if (s.grid.nj - 1 < 1) return;
    const SweepPlan plan = {0, plan_vertical(s), nullptr};
#pragma omp parallel
    vertical_blocks(s, plan, 1);
}

bool batched_sweeps(const ModelState& s) { return s.grid.nj - 1 >= min_rows_per_block; }

SweepPlan plan_row_sweep(ModelState& s)
{
    if (!batched_sweeps(s)) return {0, 0, nullptr};
    return {plan_horizontal(s), 0, nullptr};
}

SweepPlan plan_sweeps(ModelState& s)
{
    if (!batched_sweeps(s)) return {0, 0, nullptr};
    const int L = plan_horizontal(s);
    return {L, plan_vertical(s), nullptr};
}

void advected_horizontal_blocks(ModelState& s, const SweepPlan& plan,
                                const AdvectionStep& advection, const HeatSourceStep& heat,
                                int top)
{
    horizontal_block_loop(s, plan.rows_per_block, RowSupply{&advection, &heat}, top,
                          s.grid.nj - 1, s.fields.temp_half);
}

void advected_horizontal_rows(ModelState& s, const SweepPlan& plan,
                              const AdvectionStep& advection, const HeatSourceStep& heat, int top,
                              int last, Array2<float>& out)
{
    horizontal_block_loop(s, plan.rows_per_block, RowSupply{&advection, &heat}, top, last, out);
}

float vertical_rhs(const ModelState& s, const Array2<float>& th, int i, int j)
{
    // As vertical_block forms it: the explicit half, the side term, the basal flux.
    const double half_rx = s.phase.half_rx;
    float r = f32(explicit_part<double>(th(i, j), th(i - 1, j), th(i + 1, j),
                                        s.phase.one_minus_rx, half_rx));
    if (i == 1 || i == 999) r = f32(r + half_rx * th(i, j));
    if (j == s.grid.nj - 1)
        r = f32(r + static_cast<double>(s.grid.bottom_flux_nd) * s.phase.half_rz);
    return r;
}

void vertical_blocks(ModelState& s, const SweepPlan& plan, int top)
{
    const int nb = plan.column_blocks;
    // A block's factors and solves touch only its own lanes and columns.
#pragma omp for schedule(static)
    for (int b = 0; b < nb; ++b) {
        const ColumnBlock blk = column_block(b, nb);
        if (blk.count <= 0) continue;
        const int settled = update_block_factors(s, b, blk);
        vertical_block(s, b, blk, thread_scratch(s, omp_get_thread_num()), top, settled,
                       plan.surface_values);
    }
}

// ------------------------------------------------------------ Thomas algorithm

template <class R>
static void thomas(const float* a, const float* b, const float* c, const R* r, float* u, int n,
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
        u[m] = f32(thomas_forward<double>(static_cast<double>(r[m]), a[m], u[m - 1], bet));
    }
    for (int m = n - 1; m >= 1; --m) u[m] = f32(thomas_back<double>(u[m], gam[m + 1], u[m + 1]));
}

void solve_tridiagonal(const float* a, const float* b, const float* c, const float* r, float* u,
                       int n, float* gam)
{
    thomas(a, b, c, r, u, n, gam);
}

void solve_tridiagonal(const float* a, const float* b, const float* c, const double* r, float* u,
                       int n, float* gam)
{
    thomas(a, b, c, r, u, n, gam);
}

}  // namespace heatramp
