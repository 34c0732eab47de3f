// Temperature solver: time-step rule, coefficients, advection, heat sources,
// the ADI sweeps, the boundary conditions and the tridiagonal solver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/fpos.h"
#include "heatramp/pecklet.h"
#include "heatramp/pos.h"
#include "heatramp/solver.h"
#include "heatramp/surf.h"
#include "support.h"

using heatramp::ModelState;
using testing_support::example_grid;

namespace {

// "param2.in" of the worked example with the values a test varies.
std::string param2(double shear_stress, double surface_heat_flow, double mantle_heat_flow,
                   int nsamp = 0, const std::string& samples = "")
{
    return "100.   model length\n30.    model depth\n60.    fault dip\n0.\n" +
           std::to_string(shear_stress) + " shear stress\n1.0    fault half-width\n0.\n0.\n4.4\n" +
           std::to_string(surface_heat_flow) + " surface heat flow\n" +
           std::to_string(mantle_heat_flow) + " mantle heat flow\n10.    heat production depth\n" +
           std::to_string(nsamp) + " samples\n" + samples + "20.0   run time\n10.0   start age\n";
}

std::unique_ptr<ModelState> set_up(const testing_support::ScratchDir& dir, const std::string& p2,
                                   const std::string& vhist)
{
    testing_support::ExampleInputs in = testing_support::default_example_inputs();
    in.param2 = p2;
    in.vhist2 = vhist;
    return testing_support::set_up_state(dir.path(), in);
}

// The phase change as the time loop makes it.
void begin_phase(ModelState& s)
{
    heatramp::PECKLET(s, s.iphase, heatramp::ni, s.h);
    heatramp::set_time_step(s);
    heatramp::set_shear_rate(s, s.iphase);
    s.iphase += 1;
    heatramp::set_conduction_coefficients(s);
}

// Passes of the time loop with the land surface held where it is.
void run_steps(ModelState& s, int steps)
{
    for (int n = 0; n < steps; ++n) {
        s.time = static_cast<float>(s.time + static_cast<double>(s.dt) * s.tscale);
        heatramp::SURF(s, s.topo, s.dt, s.surf_uplift);
        heatramp::POS(s, s.topo, s.dx, s.dt, s.p.run_time);
        heatramp::ADVEC(s, s.temp_adv, heatramp::ni, s.dx, s.dt, s.adv_coef);
        heatramp::heat_step(s);
        heatramp::surface_reset(s);
    }
}

double geotherm(double depth, double qs, double qm)
{
    return depth * qm / 2.25 + 25.0 + (1.0 - std::exp(-depth / 10.0)) * (qs - qm) * 10.0 / 2.25;
}

} // namespace

// ------------------------------------------------------------ phase change

TEST(TimeStep, RuleAndFaultStart)
{
    const double dzn = static_cast<float>((40.0 / 230.0) / 30.0);  // dz / model_depth
    const double tscale = 9.0e8 / 1.0e-6 / 3.15576e13;  // 28.52 Myr
    const double cap = 0.02 / tscale;                    // 0.02 Myr
    struct Case {
        const char* what;
        double vel_max, fault_start_before, dt_before;
        double dt, fault_start;
    };
    const Case cases[] = {
        {"no motion yet", 0.0, -1.0, 0.0, cap, -1.0},
        {"moving", 9.5, -1.0, 0.0, dzn * 0.02 / 9.5, 3.0},
        {"slow: the step cap", 0.05, -1.0, 0.0, cap, 3.0},
        {"stopped after motion keeps dt", 0.0, 1.5, 1.234e-5, 1.234e-5, 1.5},
        {"later motion keeps fault_start", 19.0, 1.5, 1.234e-5, dzn * 0.02 / 19.0, 1.5},
    };
    for (const Case& c : cases) {
        auto s = example_grid();
        s->time = 3.0f;
        s->vel_max = static_cast<float>(c.vel_max);
        s->fault_start = static_cast<float>(c.fault_start_before);
        s->dt = static_cast<float>(c.dt_before);
        heatramp::set_time_step(*s);
        EXPECT_FLOAT_EQ(s->dt, static_cast<float>(c.dt)) << c.what;
        EXPECT_EQ(s->fault_start, static_cast<float>(c.fault_start)) << c.what;
        // The fastest block moves at most a fiftieth of a row; a step is at most 0.02 Myr.
        EXPECT_LE(s->vel_max * s->dt, 0.02 * dzn * (1 + 1e-6)) << c.what;
        EXPECT_LE(s->dt * s->tscale, 0.02 * (1 + 1e-6)) << c.what;
    }
}

TEST(TimeStep, BothRatesZeroBeforeMotion)
{
    auto s = example_grid();
    s->h.fault_x[1] = 40.0f;
    s->h.flat_depth[1] = 20.0f;
    begin_phase(*s);
    EXPECT_EQ(s->vel_max, 0.0f);
    EXPECT_FLOAT_EQ(s->dt * s->tscale, 0.02f);
    EXPECT_EQ(s->fault_start, -1.0f);
    EXPECT_EQ(s->shear_rate, 0.0f);
    EXPECT_EQ(s->iphase, 2);
}

TEST(PhaseCoefficients, ShearRate)
{
    struct Case {
        float fw, hw, rate_difference;
    };
    const Case cases[] = {{2.0f, 0.0f, 2.0f}, {-1.0f, 3.0f, 4.0f}, {2.5f, 2.5f, 0.0f}};
    for (const Case& c : cases) {
        auto s = example_grid();
        s->p.shear_stress = 0.75f;  // already scaled
        s->h.footwall_rate[4] = c.fw;
        s->h.hanging_rate[4] = c.hw;
        heatramp::set_shear_rate(*s, 4);
        EXPECT_FLOAT_EQ(s->shear_rate, c.rate_difference * 0.75f * s->pe_unit);
    }
}

TEST(PhaseCoefficients, SweepVectorsWithLoweredEnds)
{
    auto s = example_grid();
    s->dt = 1.0e-5f;
    heatramp::set_conduction_coefficients(*s);
    // 1/dzn = model_depth / dz = 30 * 230 / 40 = 172.5 row spacings per unit length.
    const double rz = 1.0e-5 * 172.5 * 172.5;
    const double rx = rz / (0.575 * 0.575);
    EXPECT_FLOAT_EQ(s->adv_coef, static_cast<float>(0.5e-5 * 172.5));
    EXPECT_FLOAT_EQ(s->rz, static_cast<float>(rz));
    EXPECT_FLOAT_EQ(s->rx, static_cast<float>(rx));
    EXPECT_EQ(s->one_minus_rz, static_cast<float>(1.0 - s->rz));
    EXPECT_EQ(s->one_minus_rx, static_cast<float>(1.0 - s->rx));
    EXPECT_EQ(s->half_rz, s->rz * 0.5f);
    EXPECT_EQ(s->half_rx, s->rx * 0.5f);
    for (int m = 1; m <= 999; ++m) {
        const double d = (m == 1 || m == 999) ? 1 + rx / 2 : 1 + rx;
        ASSERT_FLOAT_EQ(s->diag_x[m], static_cast<float>(d)) << m;
        ASSERT_EQ(s->off_x[m], -s->half_rx) << m;
    }
    for (int m = 1; m <= 229; ++m) {
        const double d = m == 229 ? 1 + rz / 2 : 1 + rz;
        ASSERT_FLOAT_EQ(s->diag_z[m], static_cast<float>(d)) << m;
        ASSERT_EQ(s->off_z[m], -s->half_rz) << m;
    }
}

// ------------------------------------------------------------ advection

TEST(Advec, CentredDifferencesWithMirroredSides)
{
    auto s = example_grid();
    const int nj = s->nj;
    for (int j = 0; j <= nj; ++j)
        for (int i = 0; i <= 1000; ++i) s->temp(i, j) = static_cast<float>(0.001 * j + 0.0005 * i);
    const float u = 0.3f, w = -0.2f;
    for (int j = 1; j <= nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) {
            s->vel(1, i, j) = u;
            s->vel(2, i, j) = w;
        }
    s->dt = 2.0e-5f;
    heatramp::set_conduction_coefficients(*s);
    heatramp::ADVEC(*s, s->temp_adv, heatramp::ni, s->dx, s->dt, s->adv_coef);
    const double a = s->adv_coef;
    const double t = 0.575;
    for (int j : {1, 2, 100, 229}) {
        // Interior: both centred differences of the linear field.
        for (int i : {2, 500, 998}) {
            const double expected = s->temp(i, j) - ((u / t) * 0.001 + w * 0.002) * a;
            EXPECT_NEAR(s->temp_adv(i, j), expected, 1e-7) << i << ", " << j;
        }
        // Next to the sides the mirror copy halves the horizontal difference.
        EXPECT_NEAR(s->temp_adv(1, j), s->temp(1, j) - ((u / t) * 0.0005 + w * 0.002) * a, 1e-7);
        EXPECT_NEAR(s->temp_adv(999, j), s->temp(999, j) - ((u / t) * 0.0005 + w * 0.002) * a, 1e-7);
        EXPECT_EQ(s->temp(0, j), s->temp(1, j));
        EXPECT_EQ(s->temp(1000, j), s->temp(999, j));
    }
    EXPECT_EQ(s->temp(0, 0), s->temp(1, 0));
    EXPECT_EQ(s->temp(0, nj), s->temp(1, nj));
    EXPECT_EQ(s->temp(1000, 0), s->temp(999, 0));
    EXPECT_EQ(s->temp(1000, nj), s->temp(999, nj));
    // Rows 0 and nj, columns 0 and 1000 of temp_adv are never written.
    for (int i = 0; i <= 1001; ++i) {
        EXPECT_EQ(s->temp_adv(i, 0), 0.0f);
        EXPECT_EQ(s->temp_adv(i, nj), 0.0f);
    }
    for (int j = 0; j <= nj; ++j) {
        EXPECT_EQ(s->temp_adv(0, j), 0.0f);
        EXPECT_EQ(s->temp_adv(1000, j), 0.0f);
    }
}

TEST(Advec, SamplesMoveWithTheirCellUntilTheyLeaveTheInterior)
{
    auto s = example_grid();
    for (int j = 1; j <= s->nj - 1; ++j)
        for (int i = 1; i <= 999; ++i) {
            s->vel(1, i, j) = 1.0f;  // 3 columns per step at dt = 0.01
            s->vel(2, i, j) = 0.5f;  // 0.8625 rows per step
        }
    struct Case {
        float col, row;
        bool moves;
    };
    const Case cases[] = {
        {500.0f, 0.0f, false},    {500.0f, 0.9f, false},    // row 0
        {1000.0f, 100.0f, false}, {1000.5f, 100.0f, false}, // column 1000
        {0.5f, 100.0f, false},                              // column 0
        {500.0f, 230.0f, false},                            // the base row
        {500.0f, 100.0f, true},   {1.0f, 1.0f, true},       {999.9f, 229.9f, true},
    };
    s->p.nsamp = 9;
    for (int k = 0; k < 9; ++k) {
        s->sample_col[k + 1] = cases[k].col;
        s->sample_row[k + 1] = cases[k].row;
    }
    s->dt = 0.01f;
    heatramp::ADVEC(*s, s->temp_adv, heatramp::ni, s->dx, s->dt, s->adv_coef);
    for (int k = 0; k < 9; ++k) {
        const Case& c = cases[k];
        EXPECT_FLOAT_EQ(s->sample_col[k + 1], c.moves ? c.col + 3.0f : c.col) << k;
        EXPECT_FLOAT_EQ(s->sample_row[k + 1], c.moves ? c.row + 0.8625f : c.row) << k;
    }
    // A sample that has left the interior (column 1002.9) stays there for good.
    for (int n = 0; n < 3; ++n) heatramp::ADVEC(*s, s->temp_adv, heatramp::ni, s->dx, s->dt, s->adv_coef);
    EXPECT_FLOAT_EQ(s->sample_col[9], 1002.9f);
    EXPECT_FLOAT_EQ(s->sample_row[9], 230.7625f);
}

// ------------------------------------------------------------ heat sources

TEST(HeatSources, RadiogenicHeatFromTheDatumDown)
{
    struct Case {
        float z, z0, a, h;
        double expected;
    };
    const Case cases[] = {{0.0f, 0.0f, 2.0f, 10.0f, 2.0},
                          {10.0f, 0.0f, 2.0f, 10.0f, 2.0 / std::exp(1.0)},
                          {5.0f, 5.0f, 2.0f, 10.0f, 2.0 / std::exp(1.0)},
                          {3.0f, 0.0f, 0.5f, 1.5f, 0.5 * std::exp(-2.0)}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(heatramp::AZ(c.z, c.z0, c.a, c.h), c.expected);

    auto s = example_grid();
    s->heat_prod_nd = 3.0f;
    s->p.heat_prod_depth = 10.0f;
    s->dt = 1.0e-4f;
    s->topo.fill(s->zsurf - 3.0f);  // a risen surface does not move the source
    heatramp::add_heat_sources(*s);
    for (int j : {1, 30, 56, 57}) EXPECT_EQ(s->temp_adv(500, j), 0.0f) << j;
    for (int j : {58, 100, 229}) {
        const double depth = j * 40.0 / 230.0 - s->zsurf;
        for (int i : {1, 500, 999})
            EXPECT_FLOAT_EQ(s->temp_adv(i, j), static_cast<float>(1.0e-4 * 3.0 * std::exp(-depth / 10.0)));
    }
    EXPECT_EQ(s->temp_adv(500, 230), 0.0f);
    EXPECT_EQ(s->temp_adv(0, 100), 0.0f);
    EXPECT_EQ(s->temp_adv(1000, 100), 0.0f);
}

TEST(HeatSources, FrictionalHeatInTheBandBelowTheDatum)
{
    // Fault through column 300 at row 0, ramp of 100 rows then a flat.  The
    // band is nband = INT(230 * (1 km / factor) / 40 km) rows either side:
    // 11 on the ramp (factor sin(dip_rad) = 0.498), 5 on the flat (factor 1).
    auto s = example_grid();
    s->ifault = 300;
    s->iphase = 3;
    s->h.flat_depth[3] = static_cast<float>(100 * 40.0 / 230.0);
    s->vel_max = 1.0f;
    s->shear_rate = 50.0f;
    s->dt = 1.0e-4f;
    s->heat_prod_nd = 0.0f;
    s->p.heat_prod_depth = 10.0f;
    heatramp::add_heat_sources(*s);
    const float q = 50.0f * 1.0e-4f;
    struct Case {
        int column;
        int first, last;  // heated rows; first > last: none
    };
    const Case cases[] = {
        {250, 1, 0},    {300, 1, 0},     // left of and at ifault
        {310, 1, 0},                     // ramp above the datum
        {360, 58, 71},                   // band 49..71 cut at the datum
        {380, 69, 91},                   // ramp, wholly below the datum
        {399, 88, 110},                  // last ramp column
        {400, 95, 105}, {900, 95, 105},  // the flat
    };
    for (const Case& c : cases)
        for (int j = 0; j <= s->nj; ++j) {
            const bool heated = c.first <= j && j <= c.last;
            ASSERT_EQ(s->temp_adv(c.column, j), heated ? q : 0.0f)
                << "column " << c.column << " row " << j;
        }

    // A row named by iphase with flat_depth 0 (the sentinel): no heat at all.
    auto t = example_grid();
    t->ifault = 300;
    t->iphase = 3;
    t->vel_max = 1.0f;
    t->shear_rate = 50.0f;
    t->dt = 1.0e-4f;
    t->p.heat_prod_depth = 10.0f;
    heatramp::add_heat_sources(*t);
    // ... and none while the blocks stand still.
    s->temp_adv.fill(0.0f);
    s->vel_max = 0.0f;
    heatramp::add_heat_sources(*s);
    for (int j = 0; j <= t->nj; ++j)
        for (int i = 0; i <= 1001; ++i) {
            ASSERT_EQ(t->temp_adv(i, j), 0.0f);
            ASSERT_EQ(s->temp_adv(i, j), 0.0f);
        }
}

// ------------------------------------------------------------ TRIDAG

TEST(Tridag, SmallSystems)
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
        heatramp::TRIDAG(a.data(), b.data(), cc.data(), r.data(), u.data(), n, gam.data());
        for (int m = 1; m <= n; ++m) EXPECT_NEAR(u[m], c.u[m - 1], 1e-6) << "n " << n << " m " << m;
    }
}

TEST(Tridag, AgreesWithADenseSolve)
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
        heatramp::TRIDAG(a.data(), b.data(), c.data(), r.data(), u.data(), n, gam.data());

        // Gaussian elimination with partial pivoting on the full matrix, in double.
        std::vector<double> A(static_cast<std::size_t>(n) * n, 0.0), x(n);
        auto at = [&](int row, int col) -> double& { return A[static_cast<std::size_t>(row) * n + col]; };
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
        for (int m = 1; m <= n; ++m) ASSERT_NEAR(u[m], x[m - 1], 2e-6 * scale) << "n " << n << " m " << m;
    }
}

TEST(TridagDeathTest, MoreThan1000EquationsStop)
{
    std::vector<float> a(1002, -0.5f), b(1002, 2.0f), r(1002, 1.0f), u(1002), gam(1002);
    EXPECT_EXIT(heatramp::TRIDAG(a.data(), b.data(), a.data(), r.data(), u.data(), 1001, gam.data()),
                testing::ExitedWithCode(1), "Grill too big");
}

// ------------------------------------------------------------ the heat step on the example grid

TEST(HeatStep, FlatSurfaceOnTheDatumIsHeldAt25)
{
    testing_support::ScratchDir dir;
    auto s = set_up(dir, param2(10.0, 60.0, 30.0), "0 2.0 -1.0 40.0 20.0\n20.0 0 0 40 20\n");
    heatramp::update_surface_rows(*s);
    for (int i = 1; i <= 999; ++i) ASSERT_EQ(s->jtop[i], s->jsurf) << i;
    begin_phase(*s);
    run_steps(*s, 20);
    const float t25 = static_cast<float>(25.0 / s->tbase);
    for (int i = 1; i <= 999; ++i) {
        for (int j = 0; j <= s->jsurf; ++j) ASSERT_EQ(s->temp(i, j), t25) << i << ", " << j;
        ASSERT_GT(s->temp(i, s->jsurf + 1), t25) << i;
    }
}

TEST(HeatStep, LinearGeothermWithoutSourcesIsSteady)
{
    // No radiogenic heat (equal heat flows), no motion: the linear geotherm with
    // gradient mantle_heat_flow / 2.25 solves the discrete equations exactly,
    // so only rounding moves it.
    testing_support::ScratchDir dir;
    auto s = set_up(dir, param2(10.0, 30.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    const heatramp::Array2<float> initial = s->temp;
    begin_phase(*s);
    EXPECT_FLOAT_EQ(s->dt * s->tscale, 0.02f);
    run_steps(*s, 200);
    double worst = 0.0;
    for (int j = 0; j <= s->nj; ++j)
        for (int i = 1; i <= 999; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(s->temp(i, j)) - initial(i, j)));
    // The stored float factors of the Thomas solves (rz = 37, rx = 112 here)
    // bias each solve by about 2e-6 of the value: 0.23 degC after 4 Myr.
    EXPECT_LT(worst * s->tbase, 0.5);  // degC
    EXPECT_EQ(s->fault_start, -1.0f);
}

TEST(HeatStep, SteadyGeothermWithRadiogenicHeatStaysPut)
{
    // Zero rates, surface heat flow 60, mantle 30.  With the solver's row
    // spacing in the length unit of tscale and heat_prod_nd (model_depth),
    // the initial geotherm is the steady state of the discrete equations but
    // for two terms of the scheme: the basal flux term carries the mantle
    // heat flow alone (the bottom slowly cools), and the source starts at the
    // first row below the datum.  Over 4 Myr the upper 10 km stay within
    // 1 degC and the whole column within 6 degC, while the radiogenic heat
    // alone warms the upper crust by about 40 degC per Myr.
    testing_support::ScratchDir dir;
    auto s = set_up(dir, param2(10.0, 60.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    begin_phase(*s);
    run_steps(*s, 200);
    double upper = 0.0, whole = 0.0;
    for (int j = s->jsurf; j <= s->nj; ++j) {
        const double depth = j * 40.0 / 230.0 - s->zsurf;
        const double expected = geotherm(depth, 60.0, 30.0);
        for (int i = 1; i <= 999; i += 7) {
            const double off = std::fabs(s->tbase * static_cast<double>(s->temp(i, j)) - expected);
            whole = std::max(whole, off);
            if (depth <= 10.0) upper = std::max(upper, off);
        }
    }
    EXPECT_LT(upper, 1.0);
    EXPECT_LT(whole, 6.0);
}

TEST(Advection, ATemperatureStepMovesWithTheRockThatCarriesIt)
{
    // Both blocks slide 3 km/Myr down the dip: the whole section moves as one
    // block.  A smooth step of the temperature (wide enough, 12 rows, for the
    // centred differences to carry it at the true speed), flat across the section, is
    // advected alone (no conduction) for 1000 steps; its 0.5 crossing must
    // follow the markers and the samples of the same rock, row for row.
    testing_support::ScratchDir dir;
    auto state = set_up(dir, param2(0.0, 60.0, 30.0, 1, "20.0 14.0\n"),
                        "0 3.0 3.0 40.0 20.0\n20.0 0 0 40 20\n");
    ModelState& s = *state;
    begin_phase(s);
    const int j0 = 100, col = 200;
    for (int j = 0; j <= s.nj; ++j)
        for (int i = 0; i <= 1001; ++i)
            s.temp(i, j) = static_cast<float>(0.5 * (1.0 + std::tanh((j - j0) / 12.0)));

    // Rows per step: the field's (2 uz adv_coef) against the marker's.
    const double tan_d = std::tan(static_cast<double>(s.dip_rad));
    const double field_rows = 2.0 * s.vel(2, col, j0) * static_cast<double>(s.adv_coef);
    const double marker_rows =
        static_cast<double>(s.vel(2, col, j0)) * s.dt * s.p.model_depth * tan_d / s.dx;
    EXPECT_NEAR(field_rows / marker_rows, 1.0, 1e-5);

    const float sample_row0 = s.sample_row[1];
    const int steps = 1000;
    for (int n = 0; n < steps; ++n) {
        heatramp::ADVEC(s, s.temp_adv, heatramp::ni, s.dx, s.dt, s.adv_coef);
        for (int j = 1; j <= s.nj - 1; ++j)
            for (int i = 1; i <= heatramp::ni - 1; ++i) s.temp(i, j) = s.temp_adv(i, j);
        heatramp::POS(s, s.topo, s.dx, s.dt, s.p.run_time);
    }
    // Row of the 0.5 crossing in the column, by linear interpolation.
    double crossing = -1.0;
    for (int j = 1; j < s.nj; ++j) {
        const double a = s.temp(col, j), b = s.temp(col, j + 1);
        if (a < 0.5 && b >= 0.5) crossing = j + (0.5 - a) / (b - a);
    }
    const double moved = crossing - j0;
    EXPECT_GT(moved, 15.0);  // about 17 rows
    EXPECT_NEAR(moved, s.marker(2, col, j0) - j0, 0.1);
    EXPECT_NEAR(moved, s.sample_row[1] - sample_row0, 0.1);
}

TEST(HeatStep, NoFrictionalHeatWithoutSlip)
{
    // Both blocks at 3 km/Myr: the field is the same whatever the shear stress.
    const char* vhist = "0 3.0 3.0 40.0 20.0\n20.0 0 0 40 20\n";
    std::unique_ptr<ModelState> runs[3];
    const double stresses[3] = {0.0, 10.0, 200.0};
    for (int k = 0; k < 3; ++k) {
        testing_support::ScratchDir dir;
        runs[k] = set_up(dir, param2(stresses[k], 60.0, 30.0), vhist);
        begin_phase(*runs[k]);
        run_steps(*runs[k], 25);
    }
    const ModelState& a = *runs[0];
    bool moved = false;
    for (int k = 1; k < 3; ++k)
        for (int j = 0; j <= a.nj; ++j)
            for (int i = 0; i <= 1001; ++i) ASSERT_EQ(runs[k]->temp(i, j), a.temp(i, j)) << i << ", " << j;
    // ... and the blocks did move the field.
    testing_support::ScratchDir dir;
    auto still = set_up(dir, param2(10.0, 60.0, 30.0), "0 0 0 40.0 20.0\n20.0 0 0 40 20\n");
    for (int j = a.jsurf + 1; j < a.nj && !moved; ++j) moved = a.temp(500, j) != still->temp(500, j);
    EXPECT_TRUE(moved);
}

TEST(HeatStep, SlipHeatsTheFaultZone)
{
    // With slip and a large shear stress the fault zone below the datum warms
    // more than it does without stress; the footwall far from it does not.
    const char* vhist = "0 0.0 5.0 40.0 20.0\n20.0 0 0 40 20\n";
    std::unique_ptr<ModelState> runs[2];
    const double stresses[2] = {0.0, 100.0};
    for (int k = 0; k < 2; ++k) {
        testing_support::ScratchDir dir;
        runs[k] = set_up(dir, param2(stresses[k], 60.0, 30.0), vhist);
        begin_phase(*runs[k]);
        run_steps(*runs[k], 40);
    }
    const ModelState& cold = *runs[0];
    const ModelState& hot = *runs[1];
    // Fault at column ifault + j in row j; sample a node on it 5 km below the datum.
    const int j = cold.jsurf + 29;
    const int i = cold.ifault + j;
    const double fault_gain = (hot.temp(i, j) - static_cast<double>(cold.temp(i, j))) * hot.tbase;
    const double far_gain = (hot.temp(50, j) - static_cast<double>(cold.temp(50, j))) * hot.tbase;
    EXPECT_GT(fault_gain, 0.1);
    EXPECT_LT(std::fabs(far_gain), 5e-3);
}

TEST(HeatStep, RisenSurfaceKeeps25DegreesDownToItsRow)
{
    testing_support::ScratchDir dir;
    auto s = set_up(dir, param2(10.0, 60.0, 30.0), "0 2.0 0.0 40.0 20.0\n20.0 0 0 40 20\n");
    for (int i = 100; i <= 200; ++i) s->topo[i] = s->zsurf - 2.0f;  // 2 km above the datum
    for (int i = 600; i <= 700; ++i) s->topo[i] = s->zsurf + 1.5f;  // 1.5 km below
    begin_phase(*s);
    run_steps(*s, 10);
    const float t25 = static_cast<float>(25.0 / s->tbase);
    struct Case {
        int column, jtop;
    };
    // INT(230 * topo / 40): 7.913 km -> 45.5, 11.413 km -> 65.6.
    const Case cases[] = {{150, 45}, {650, 65}, {400, 57}};
    for (const Case& c : cases) {
        EXPECT_EQ(s->jtop[c.column], c.jtop);
        for (int j = 0; j <= c.jtop; ++j) EXPECT_EQ(s->temp(c.column, j), t25) << c.column << ", " << j;
        EXPECT_GT(s->temp(c.column, c.jtop + 1), t25) << c.column;
    }
}

TEST(HeatStep, BatchedSweepsEqualThePerLineSolves)
{
    // A moving fault and an uneven surface, then one step's sweeps both ways.
    testing_support::ScratchDir dir;
    auto s = set_up(dir, param2(50.0, 60.0, 30.0), "0 -2.0 3.0 40.0 15.0\n20.0 0 0 40 20\n");
    for (int i = 0; i <= 1000; ++i)
        s->topo[i] = static_cast<float>(s->zsurf - 3.0 * std::sin(i * 0.01));
    begin_phase(*s);
    run_steps(*s, 5);
    // Edge columns: surface above the grid top (every node coupled), on the
    // last rows and below the base (every node decoupled).
    const double row = 40.0 / 230.0;
    for (int i = 300; i <= 305; ++i) s->topo[i] = -1.0f;
    s->topo[640] = static_cast<float>(227.5 * row);
    s->topo[641] = static_cast<float>(228.5 * row);
    s->topo[642] = static_cast<float>(229.5 * row);
    for (int i = 990; i <= 999; ++i) s->topo[i] = 45.0f;

    s->time = static_cast<float>(s->time + static_cast<double>(s->dt) * s->tscale);
    heatramp::ADVEC(*s, s->temp_adv, heatramp::ni, s->dx, s->dt, s->adv_coef);
    heatramp::update_surface_rows(*s);
    EXPECT_EQ(s->jtop[300], -1);
    EXPECT_EQ(s->jtop[640], 227);
    EXPECT_EQ(s->jtop[642], 229);
    EXPECT_EQ(s->jtop[995], 230);
    heatramp::add_heat_sources(*s);
    const heatramp::Array2<float> adv = s->temp_adv;
    const heatramp::Array2<float> before = s->temp;

    heatramp::horizontal_sweep_per_line(*s);
    const heatramp::Array2<float> half_ref = s->temp_half;
    heatramp::vertical_sweep_per_line(*s);
    const heatramp::Array2<float> temp_ref = s->temp;

    s->temp = before;
    s->temp_half.fill(0.0f);
    s->temp_adv = adv;
    heatramp::horizontal_sweep(*s);
    heatramp::vertical_sweep(*s);
    for (int j = 0; j <= s->nj; ++j)
        for (int i = 0; i <= 1001; ++i) {
            ASSERT_EQ(s->temp_half(i, j), half_ref(i, j)) << i << ", " << j;
            ASSERT_EQ(s->temp(i, j), temp_ref(i, j)) << i << ", " << j;
        }
}
