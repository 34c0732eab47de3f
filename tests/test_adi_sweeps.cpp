// The tridiagonal solve (small systems, a dense solve, the size limit) and
// the batched ADI sweeps against the per-line solves.
#include "heatramp/thermal/adi_sweeps.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/fault_zone.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"

using heatramp::ModelState;
using namespace testing_support;

TEST(TridiagonalSolve, SmallSystems)
{
    // a(m) u(m-1) + b(m) u(m) + c(m) u(m+1) = r(m); a(1) and c(n) unused.
    struct Case {
        std::vector<float> a, b, c, r, u;
    };
    const Case cases[] = {
        {{9}, {3}, {9}, {1}, {1.0f / 3.0f}},
        {{9, 1, 1}, {4, 4, 4}, {1, 1, 9}, {6, 12, 14}, {1, 2, 3}},
        {{9, 1, 2}, {2, 3, 4}, {0.5f, 1, 9}, {3, 10, 16}, {1, 2, 3}},
        {{0, -1, -1, -1}, {2, 2, 2, 2}, {-1, -1, -1, 0}, {0, 0, 0, 5}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.b.size());
        std::vector<float> a(n + 1), b(n + 1), cc(n + 1), r(n + 1), u(n + 1), gam(n + 1);
        for (int m = 1; m <= n; ++m) {
            a[m] = c.a[m - 1];
            b[m] = c.b[m - 1];
            cc[m] = c.c[m - 1];
            r[m] = c.r[m - 1];
        }
        heatramp::solve_tridiagonal(a.data(), b.data(), cc.data(), r.data(), u.data(), n,
                                    gam.data());
        for (int m = 1; m <= n; ++m) EXPECT_NEAR(u[m], c.u[m - 1], 1e-6) << "n " << n << " m " << m;
    }
}

TEST(TridiagonalSolve, AgreesWithADenseSolve)
{
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> off(-1.0f, 1.0f), extra(0.1f, 2.0f), rhs(-5.0f, 5.0f);
    for (int n : {2, 37, 999, 1000}) {
        std::vector<float> a(n + 1), b(n + 1), c(n + 1), r(n + 1), u(n + 1), gam(n + 1);
        for (int m = 1; m <= n; ++m) {
            a[m] = m > 1 ? off(gen) : 0.0f;
            c[m] = m < n ? off(gen) : 0.0f;
            b[m] = (std::fabs(a[m]) + std::fabs(c[m]) + extra(gen)) * (m % 3 == 0 ? -1.0f : 1.0f);
            r[m] = rhs(gen);
        }
        heatramp::solve_tridiagonal(a.data(), b.data(), c.data(), r.data(), u.data(), n,
                                    gam.data());

        // Gaussian elimination with partial pivoting on the full matrix, in double.
        std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0), x(n);
        auto at = [&](int row, int col) -> double& {
            return A[static_cast<std::size_t>(row) * n + col];
        };
        for (int m = 0; m < n; ++m) {
            at(m, m) = b[m + 1];
            if (m > 0) at(m, m - 1) = a[m + 1];
            if (m < n - 1) at(m, m + 1) = c[m + 1];
            x[m] = r[m + 1];
        }
        for (int k = 0; k < n; ++k) {
            int p = k;
            for (int m = k + 1; m < n; ++m)
                if (std::fabs(at(m, k)) > std::fabs(at(p, k))) p = m;
            if (p != k) {
                for (int col = 0; col < n; ++col) std::swap(at(k, col), at(p, col));
                std::swap(x[k], x[p]);
            }
            for (int m = k + 1; m < n; ++m) {
                const double f = at(m, k) / at(k, k);
                if (f == 0.0) continue;
                for (int col = k; col < n; ++col) at(m, col) -= f * at(k, col);
                x[m] -= f * x[k];
            }
        }
        for (int k = n - 1; k >= 0; --k) {
            double sum = x[k];
            for (int col = k + 1; col < n; ++col) sum -= at(k, col) * x[col];
            x[k] = sum / at(k, k);
        }
        double scale = 0.0;
        for (int m = 0; m < n; ++m) scale = std::max(scale, std::fabs(x[m]));
        for (int m = 1; m <= n; ++m)
            ASSERT_NEAR(u[m], x[m - 1], 2e-6 * scale) << "n " << n << " m " << m;
    }
}

TEST(TridiagonalSolveDeathTest, MoreThan1000EquationsStop)
{
    std::vector<float> a(1002, -0.5f), b(1002, 2.0f), r(1002, 1.0f), u(1002), gam(1002);
    EXPECT_EXIT(heatramp::solve_tridiagonal(a.data(), b.data(), a.data(), r.data(), u.data(), 1001,
                                            gam.data()),
                testing::ExitedWithCode(1), "Grill too big");
}

// A moving fault under an uneven surface, five steps on.
std::unique_ptr<ModelState> moving_fault_state(const testing_support::ScratchDir& dir)
{
    auto s = thermal_state(dir, thermal_param2(50.0, 60.0, 30.0),
                           "0 -2.0 3.0 40.0 15.0\n20.0 0 0 40 20\n");
    for (int i = 0; i <= 1000; ++i)
        s->surface.topo[i] = static_cast<float>(s->grid.zsurf - 3.0 * std::sin(i * 0.01));
    begin_phase(*s);
    run_steps(*s, 5);
    return s;
}

TEST(HeatStep, BatchedSweepsEqualThePerLineSolves)
{
    // A moving fault and an uneven surface, then one step's sweeps both ways.
    testing_support::ScratchDir dir;
    auto s = moving_fault_state(dir);
    // Edge columns: surface above the grid top (every node coupled), in the
    // top row, on the last rows and below the base (every node decoupled).
    const double row = 40.0 / 230.0;
    for (int i = 300; i <= 305; ++i) s->surface.topo[i] = -1.0f;
    for (int i = 306; i <= 309; ++i) s->surface.topo[i] = static_cast<float>(0.5 * row);  // row 0
    s->surface.topo[640] = static_cast<float>(227.5 * row);
    s->surface.topo[641] = static_cast<float>(228.5 * row);
    s->surface.topo[642] = static_cast<float>(229.5 * row);
    for (int i = 990; i <= 999; ++i) s->surface.topo[i] = 45.0f;

    s->clock.time =
        static_cast<float>(s->clock.time + static_cast<double>(s->clock.dt) * s->grid.tscale);
    heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                 s->phase.adv_coef);
    heatramp::update_surface_rows(*s);
    EXPECT_EQ(s->surface.jtop[300], -1);
    EXPECT_EQ(s->surface.jtop[307], 0);
    EXPECT_EQ(s->surface.jtop[640], 227);
    EXPECT_EQ(s->surface.jtop[642], 229);
    EXPECT_EQ(s->surface.jtop[995], 230);
    heatramp::add_heat_sources(*s);
    const heatramp::Array2<float> adv0 = s->fields.temp_adv;
    const heatramp::Array2<float> before = s->fields.temp;

    // With one thread (blocks of 32 rows, 16 column blocks of 64 lanes), with
    // 9, more threads than such row blocks (blocks of 16 rows; 18 column
    // blocks of 56 lanes), and with 15 (30 column blocks of 36 lanes).
    const int threads_before = omp_get_max_threads();
    for (const int threads : {1, 9, 15}) {
        s->fields.temp_adv = adv0;
        s->fields.temp = before;
        heatramp::horizontal_sweep_per_line(*s);
        const heatramp::Array2<float> half_ref = s->fields.temp_half;
        heatramp::vertical_sweep_per_line(*s);
        const heatramp::Array2<float> temp_ref = s->fields.temp;

        s->fields.temp = before;
        s->fields.temp_half.fill(0.0f);
        s->fields.temp_adv = adv0;
        omp_set_num_threads(threads);
        heatramp::horizontal_sweep(*s);
        heatramp::vertical_sweep(*s);
        omp_set_num_threads(threads_before);
        for (int j = 0; j <= s->grid.nj; ++j)
            for (int i = 0; i <= 1001; ++i) {
                ASSERT_EQ(s->fields.temp_half(i, j), half_ref(i, j))
                    << i << ", " << j << ", threads " << threads;
                ASSERT_EQ(s->fields.temp(i, j), temp_ref(i, j))
                    << i << ", " << j << ", threads " << threads;
            }

        // The loop's step from the field before the advection: each block
        // advects and heats its own rows (and the row either side) and never
        // reads the inner rows of temp_adv.
        s->fields.temp = before;
        s->fields.temp_half.fill(0.0f);
        for (int j = 1; j <= s->grid.nj - 1; ++j)
            for (int i = 0; i <= 1001; ++i) s->fields.temp_adv(i, j) = std::nanf("");
        omp_set_num_threads(threads);
        heatramp::temperature_step(*s);
        omp_set_num_threads(threads_before);
        for (int j = 0; j <= s->grid.nj; ++j)
            for (int i = 0; i <= 1001; ++i) {
                ASSERT_EQ(s->fields.temp_half(i, j), half_ref(i, j))
                    << i << ", " << j << ", threads " << threads << ", one pass";
                ASSERT_EQ(s->fields.temp(i, j), temp_ref(i, j))
                    << i << ", " << j << ", threads " << threads << ", one pass";
            }
    }
}

// When the surface reset follows, the step solves no row above every
// column's surface: after the reset the field is bit for bit that of the
// whole step and the reset, with one thread and with more; also with NaN in
// the air of the rows solved (the fallback that steps every row solved).
TEST(HeatStep, StepBeforeTheResetSkipsTheAirRows)
{
    testing_support::ScratchDir dir;
    auto s = moving_fault_state(dir);
    heatramp::update_surface_rows(*s);
    const int* highest = std::min_element(&s->surface.jtop[1], &s->surface.jtop[1000]);
    const int top = *highest, i_top = static_cast<int>(highest - &s->surface.jtop[0]);
    ASSERT_GT(top, 30);  // rows 1..top-1 are air in every column
    const heatramp::Array2<float> start = s->fields.temp;

    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
               (std::isnan(a) && std::isnan(b));
    };
    const int threads_before = omp_get_max_threads();
    for (const bool nan_in_air : {false, true}) {
        heatramp::Array2<float> before = start;
        if (nan_in_air) before(i_top, top) = std::nanf("");  // the highest surface node
        for (const int threads : {1, 9, 15}) {
            omp_set_num_threads(threads);
            s->fields.temp = before;
            heatramp::temperature_step(*s);
            heatramp::surface_reset(*s);
            const heatramp::Array2<float> ref = s->fields.temp;

            s->fields.temp = before;
            s->fields.temp_half.fill(0.0f);
            const heatramp::TemperaturePlan plan = heatramp::plan_temperature_step(*s);
            ASSERT_TRUE(plan.one_region());
#pragma omp parallel
            heatramp::temperature_blocks(*s, plan, true);
            omp_set_num_threads(threads_before);
            int differ = 0;
            for (int j = 0; j <= s->grid.nj; ++j)
                for (int i = 0; i <= 1001; ++i) differ += !same(s->fields.temp(i, j), ref(i, j));
            EXPECT_EQ(differ, 0) << "threads " << threads << (nan_in_air ? ", NaN" : "");
            if (nan_in_air) {
                EXPECT_TRUE(std::isnan(ref(i_top, top + 5)));  // it reached the rock
            }
        }
    }
}

// The vertical sweep does not step the rows above the surface of every
// column of a block, whose solutions are their right-hand sides, except
// where that would change a bit: a -0 right-hand side (a step gives +0), an
// infinity or a NaN there, or one in the first row below them.
TEST(HeatStep, VerticalSweepAboveTheSurfaceKeepsEveryBit)
{
    struct Case {
        const char* name;
        int row;  // of temp_half, in columns 400..463 (every row above it too when air)
        float value;
        bool air;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"-0 in the air rows", 0, -0.0f, true},
        {"a NaN in an air row", 20, std::nanf(""), false},
        {"an infinity in an air row", 20, -inf, false},
        {"an infinity in the first row below the air rows", 0, inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        auto s = thermal_state(dir, thermal_param2(50.0, 60.0, 30.0),
                               "0 -2.0 3.0 40.0 15.0\n20.0 0 0 40 20\n");
        for (int i = 0; i <= 1000; ++i) s->surface.topo[i] = s->grid.zsurf;
        begin_phase(*s);
        run_steps(*s, 2);
        heatramp::update_surface_rows(*s);
        const int air = s->surface.jtop[400];
        ASSERT_GT(air, 20);
        heatramp::horizontal_sweep_per_line(*s);
        const int last = c.air ? air : c.row > 0 ? c.row : air + 1;
        // A -0 right-hand side needs -0 products: with keep = 1 - rx < 0, +0
        // in every other column (keep (+0) + share (-0 + -0) = -0 there).
        const bool keep_negative = s->phase.one_minus_rx < 0.0f;
        for (int i = 400; i <= 463; ++i)
            for (int j = c.air ? 1 : last; j <= last; ++j)
                s->fields.temp_half(i, j) =
                    c.air && keep_negative && i % 2 == 0 ? std::fabs(c.value) : c.value;
        const heatramp::Array2<float> half = s->fields.temp_half;
        const heatramp::Array2<float> before = s->fields.temp;
        heatramp::vertical_sweep_per_line(*s);
        const heatramp::Array2<float> ref = s->fields.temp;
        s->fields.temp = before;
        s->fields.temp_half = half;
        heatramp::vertical_sweep(*s);
        int differ = 0;
        for (int j = 1; j <= s->grid.nj; ++j)
            for (int i = 1; i <= 999; ++i) {
                const float a = s->fields.temp(i, j), b = ref(i, j);
                const bool same =
                    std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
                    (std::isnan(a) && std::isnan(b));
                differ += !same;
            }
        EXPECT_EQ(differ, 0);
        // Each case reaches the top row, where a stepless sweep would differ.
        if (c.air)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(ref(430, 2)), 0u);  // +0, from -0 - (-0)
        else
            EXPECT_FALSE(std::isfinite(ref(430, 1)));
    }
}

TEST(HeatStep, VerticalSweepFollowsAMatrixThatVariesWithDepth)
{
    // Below the surface the Thomas factors settle on one pair, which the
    // batched sweep then takes as constants; a diagonal that changes at one
    // deep row (so the factors leave the pair and settle again), or in every
    // row (so they never settle), must give the per-line solutions still.
    struct Case {
        const char* name;
        void (*change)(float* diag, int n);
    };
    const Case cases[] = {
        {"the phase's matrix", [](float*, int) {}},
        {"one deep row", [](float* diag, int) { diag[150] = diag[150] * 1.5f; }},
        {"every row",
         [](float* diag, int n) {
             for (int m = 1; m <= n; ++m)
                 diag[m] = diag[m] * (1.0f + 1e-3f * static_cast<float>(m));
         }},
    };
    const int threads_before = omp_get_max_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchDir dir;
        auto s = moving_fault_state(dir);
        c.change(s->phase.diag_z.data(), s->grid.nj - 1);
        heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx,
                                     s->clock.dt, s->phase.adv_coef);
        heatramp::update_surface_rows(*s);
        heatramp::horizontal_sweep_per_line(*s);
        const heatramp::Array2<float> before = s->fields.temp;
        heatramp::vertical_sweep_per_line(*s);
        const heatramp::Array2<float> ref = s->fields.temp;
        ASSERT_GT(ref(500, 150), 0.1f);  // a field, not zeros
        for (const int threads : {1, 15}) {
            s->fields.temp = before;
            omp_set_num_threads(threads);
            heatramp::vertical_sweep(*s);
            omp_set_num_threads(threads_before);
            for (int j = 0; j <= s->grid.nj; ++j)
                for (int i = 1; i <= 999; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(s->fields.temp(i, j)),
                              std::bit_cast<std::uint32_t>(ref(i, j)))
                        << i << ", " << j << ", threads " << threads;
        }
    }
}

TEST(ColumnBlocks, CoverTheColumnsOnceOnCacheLinesForAnyThreadCount)
{
    // Blocks in order, no gap and no overlap, at most 64 columns (the widest
    // block the scratch holds), inner ends on multiples of 16 columns (a
    // 64-byte line of a row), each thread's share within a line of the even
    // one; with more threads than lines some blocks are empty, and none
    // starts before column 1.
    for (int threads = 1; threads <= 1200; threads += threads < 40 ? 1 : 97) {
        const int nb = heatramp::column_block_count(threads);
        ASSERT_GE(nb, 16);
        ASSERT_EQ(nb % threads, 0);
        int next = 1;
        for (int b = 0; b < nb; ++b) {
            const heatramp::ColumnRange r = heatramp::column_range(b, nb);
            ASSERT_EQ(r.first, next) << threads << " threads, block " << b;
            ASSERT_GE(r.count, 0);
            ASSERT_LE(r.count, 64);
            if (r.first > 1) {
                ASSERT_EQ(r.first % 16, 0) << threads << ", " << b;
            }
            next = r.first + r.count;
        }
        ASSERT_EQ(next, 1000) << threads << " threads";
        const int per_thread = nb / threads;
        for (int t = 0; t < threads && threads <= 64; ++t) {
            int columns = 0;
            for (int b = t * per_thread; b < (t + 1) * per_thread; ++b)
                columns += heatramp::column_range(b, nb).count;
            EXPECT_LE(std::abs(columns - 999.0 / threads), 16.0) << threads << " threads";
        }
    }
}
