// The Crank-Nicolson sphere against analytic solutions; ejection factors.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ages/helium.h"
#include "ages/helium_diffusion.h"

using namespace ages;

namespace {

// Fraction of an initially uniform sphere lost after a dimensionless time
// tau = D t/a^2 (Crank 1975, eq. 6.20).
double lost_fraction(double tau)
{
    const double pi2 = std::numbers::pi * std::numbers::pi;
    double s = 0.0;
    for (int n = 1; n < 2000; ++n) s += std::exp(-n * n * pi2 * tau) / (n * n);
    return 1.0 - 6.0 / pi2 * s;
}

}  // namespace

TEST(HeliumDiffusion, LossFromAUniformSphere)
{
    const double a = 60.0;
    const SphereGrid grid(a, 128);
    HeliumSolver solver(grid);
    for (double tau : {0.002, 0.01, 0.05, 0.2}) {
        // C = 1 in the whole grain, the half shell beyond the outer node lumped
        // into it as the production is.
        std::vector<double> u(grid.nodes()), src(grid.nodes(), 0.0);
        for (int k = 0; k < grid.nodes(); ++k)
            u[k] = grid.r(k) * grid.cell_volume(k) / grid.volume(k);
        const double d = 100.0;  // µm^2/Myr
        const double t = tau * a * a / d;
        const int steps = 2000;
        for (int s = 0; s < steps; ++s) solver.step(u, d, t / steps, src);
        const double retained = grid.mean_concentration(u);
        EXPECT_NEAR(1.0 - retained, lost_fraction(tau), 0.01 * lost_fraction(tau)) << tau;
    }
}

TEST(HeliumDiffusion, SteadyStateWithProduction)
{
    // Constant production P and D: C = P (a^2 - r^2)/(6 D), mean P a^2/(15 D).
    const double a = 50.0, d = 20.0, p = 1.0;  // per Myr
    const SphereGrid grid(a, 128);
    HeliumSolver solver(grid);
    std::vector<double> u(grid.nodes(), 0.0), src(grid.nodes());
    const double dt = 1.0;
    for (int k = 0; k < grid.nodes(); ++k)
        src[k] = grid.r(k) * p * dt * grid.cell_volume(k) / grid.volume(k);
    for (int s = 0; s < 3000; ++s) solver.step(u, d, dt, src);
    EXPECT_NEAR(grid.mean_concentration(u), p * a * a / (15.0 * d), 0.003 * p * a * a / (15.0 * d));
    for (int k = 0; k < grid.nodes() - 1; k += 16) {
        const double r = grid.r(k);
        EXPECT_NEAR(u[k] / r, p * (a * a - r * r) / (6.0 * d), 0.003 * p * a * a / (6.0 * d)) << k;
    }
}

TEST(HeliumDiffusion, NoDiffusionKeepsEverything)
{
    // With D = 0 every atom made stays: the mean is exactly what was made,
    // including the half shell between the outer node and the surface.
    const SphereGrid grid(60.0, 64);
    HeliumSolver solver(grid);
    std::vector<double> u(grid.nodes(), 0.0), src(grid.nodes());
    for (int k = 0; k < grid.nodes(); ++k)
        src[k] = grid.r(k) * 2.5 * grid.cell_volume(k) / grid.volume(k);
    for (int s = 0; s < 10; ++s) solver.step(u, 0.0, 1.0, src);
    EXPECT_NEAR(grid.mean_concentration(u), 25.0, 1e-12);
}

TEST(HeliumDiffusion, RetentionFactorAndFT)
{
    const double a = 60.0, s = 20.0;
    EXPECT_EQ(retention_factor(10.0, a, s), 1.0);
    EXPECT_EQ(retention_factor(a - s, a, s), 1.0);
    EXPECT_NEAR(retention_factor(a, a, s), 0.5 - s / (4.0 * a), 1e-15);
    // The volume mean of the retention factor over the grain is Farley's F_T.
    double sum = 0.0, vol = 0.0;
    const SphereGrid grid(a, 128);
    for (int k = 0; k < grid.nodes(); ++k) {
        sum += shell_retention(grid.cell_lo(k), grid.cell_hi(k), a, s) * grid.cell_volume(k);
        vol += grid.cell_volume(k);
    }
    EXPECT_NEAR(vol, grid.total_volume(), 1e-9);
    EXPECT_NEAR(sum / vol, sphere_ft(a, s), 1e-7);
    EXPECT_NEAR(sphere_ft(a, s), 1.0 - 0.25 + 8000.0 / (16.0 * 216000.0), 1e-15);
}
