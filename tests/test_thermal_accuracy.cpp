// Whole runs of heatramp against independent references: a uniformly
// exhuming block far from the fault against a fine-grid 1-D solve of the same
// equation, and a rock sample that reaches the land surface and stays there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bin;
using testing_support::crlf_lines;
using testing_support::run_program;
using testing_support::ScratchDir;
using testing_support::write_file;

constexpr double kappa = 1.0e-6 * 3.15576e13 / 1.0e6;  // km^2/Myr
constexpr double conductivity = 2.25;

struct Column {
    double qs, qm, hr;  // heat flows (mW/m2), e-folding depth (km)
    double geotherm(double z) const
    {
        return z * qm / conductivity + 25.0 + (1.0 - std::exp(-z / hr)) * (qs - qm) * hr / conductivity;
    }
    double gradient(double z) const
    {
        return qm / conductivity + (qs - qm) * std::exp(-z / hr) / conductivity;
    }
};

// Temperature (degC) at depth z (km below the datum) after `time` Myr of
// rock rising at `rise` km/Myr through a land surface held at 25 degC on the
// datum, from the steady geotherm: dT/dt = kappa T'' + rise T' + kappa A / k,
// A = (qs - qm) / hr exp(-z / hr), the gradient at the base (depth L) held at
// its initial value.  Crank-Nicolson on nodes 0.005 km apart, steps of
// 0.001 Myr: far finer than the model's 0.15 km and 0.0012 Myr.
std::vector<double> exhumed_column(const Column& c, double L, double rise, double time,
                                   double& h)
{
    const int n = static_cast<int>(std::lround(L / 0.005));
    h = L / n;
    const double dt = 0.001;
    const int steps = static_cast<int>(std::lround(time / dt));
    std::vector<double> T(static_cast<std::size_t>(n) + 1), src(T.size());
    for (int i = 0; i <= n; ++i) {
        T[static_cast<std::size_t>(i)] = c.geotherm(i * h);
        src[static_cast<std::size_t>(i)] =
            kappa * (c.qs - c.qm) / c.hr / conductivity * std::exp(-i * h / c.hr);
    }
    const double g = c.gradient(L);
    // L T(i) = lo T(i-1) + di T(i) + up T(i+1); the ghost node below the base
    // is T(n-1) + 2 h g.
    const double a = kappa / (h * h), b = -rise / (2.0 * h);
    const double lo = a + b, di = -2.0 * a, up = a - b;
    const auto op = [&](int i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double below = i < n ? T[k + 1] : T[k - 1] + 2.0 * h * g;
        return lo * T[k - 1] + di * T[k] + up * below;
    };
    std::vector<double> rhs(T.size()), cp(T.size());
    for (int s = 0; s < steps; ++s) {
        for (int i = 1; i <= n; ++i)
            rhs[static_cast<std::size_t>(i)] =
                T[static_cast<std::size_t>(i)] + 0.5 * dt * op(i) + dt * src[static_cast<std::size_t>(i)];
        rhs[1] += 0.5 * dt * lo * 25.0;
        rhs[static_cast<std::size_t>(n)] += 0.5 * dt * up * 2.0 * h * g;
        // (1 - dt/2 L) T_new = rhs, Thomas algorithm.
        const double sub = -0.5 * dt * lo, diag = 1.0 - 0.5 * dt * di, sup = -0.5 * dt * up;
        double beta = diag;
        T[1] = rhs[1] / beta;
        for (int i = 2; i <= n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            const double s_i = i == n ? sub + sup : sub;
            cp[k] = sup / beta;
            beta = diag - s_i * cp[k];
            T[k] = (rhs[k] - s_i * T[k - 1]) / beta;
        }
        for (int i = n - 1; i >= 1; --i)
            T[static_cast<std::size_t>(i)] -= cp[static_cast<std::size_t>(i) + 1] * T[static_cast<std::size_t>(i) + 1];
    }
    return T;
}

// Field i (0-based) of width w of a record.
double field(const std::string& line, std::size_t i, std::size_t w)
{
    return std::stod(line.substr(i * w, w));
}

}  // namespace

TEST(ThermalAccuracy, UniformlyExhumingBlockFollowsAFineOneDimensionalSolve)
{
    // A 150 km section, dip 45 degrees, the footwall rising up the fault at
    // 2.5 km/Myr, no hanging-wall motion, no shear heating, no relief (shape
    // factor 1 everywhere) for 8 Myr.  Far from the fault (x = 30 km, the
    // fault at 120 km) the block rises uniformly at 2.5 cos(dip_rad) km/Myr
    // through the land surface on the datum.
    ScratchDir dir;
    write_file(dir.path() / "param2.in",
               "150.\n30.\n45.\n0.\n0.\n0.5\n0.\n0.\n4.4\n60.\n30.\n10.\n0\n8.0\n10.0\n");
    write_file(dir.path() / "vhist2.in", "0.0 -2.5 0.0 120.0 25.0\n8.0 0.0 0.0 120.0 25.0\n");
    std::string denflex;
    for (int i = 0; i <= 1000; ++i) denflex += std::to_string(0.15 * i) + " 1.0\n";
    write_file(dir.path() / "Denflex.in", denflex);
    const auto run = run_program(bin("heatramp"), dir.path(), "", {"--quiet", "--threads", "2"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The grid: nj rows over 40 km; the datum row and the base's depth below
    // it from the first and last lines of geotherm.dat; the represented dip
    // from the console line of a run with messages (45.0717 degrees).
    const std::vector<std::string> geo = crlf_lines(dir.path() / "geotherm.dat");
    const std::vector<std::string> field_rows = crlf_lines(dir.path() / "isot2.dat");
    const int nj = static_cast<int>(field_rows.size()) - 1;
    const int datum = nj - static_cast<int>(geo.size());
    const double dz = 40.0 / nj;
    const double L = std::stod(geo.back().substr(0, 15));
    const double dip_from_vertical = std::atan(0.15 / dz);
    const double rise = 2.5 * std::cos(dip_from_vertical);
    ASSERT_NEAR(90.0 - dip_from_vertical * 180.0 / M_PI, 45.07, 0.01);

    const Column c{60.0, 30.0, 10.0};
    double h = 0.0;
    const std::vector<double> ref = exhumed_column(c, L, rise, 8.0, h);
    double worst_upper = 0.0, worst = 0.0;
    for (int j = datum + 1; j <= nj; ++j) {
        const double z = (j - datum) * dz;
        const double x = z / h;
        const std::size_t k = std::min(static_cast<std::size_t>(x), ref.size() - 2);
        const double t_ref = ref[k] + (x - k) * (ref[k + 1] - ref[k]);
        const double off = std::fabs(field(field_rows[static_cast<std::size_t>(j)], 200, 10) - t_ref);
        worst = std::max(worst, off);
        if (z <= 20.0) worst_upper = std::max(worst_upper, off);
    }
    // Warmed by the rising rock: at 20 km about 600 degC, 190 above the start.
    EXPECT_GT(ref[static_cast<std::size_t>(std::lround(20.0 / h))], c.geotherm(20.0) + 150.0);
    EXPECT_LT(worst_upper, 0.5);  // degC, upper 20 km
    EXPECT_LT(worst, 1.0);        // degC, down to the base
}

TEST(ThermalAccuracy, SampleThatReachesTheSurfaceStaysThereAt25Degrees)
{
    // The bundled example: sample 1 (40 km, 4 km below the datum) is lifted
    // by the footwall and reaches the land surface during the second phase.
    ScratchDir dir;
    const fs::path examples = fs::path(FAULTHEAT_SOURCE_DIR) / "examples";
    for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(examples / f, dir.path() / f);
    const auto run = run_program(bin("heatramp"), dir.path(), "", {"--threads", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = "Sample 1 reached the surface at ";
    const std::size_t at = run.out.find(line);
    ASSERT_NE(at, std::string::npos) << run.out;
    const double surfaced = std::stod(run.out.substr(at + line.size()));
    EXPECT_EQ(run.out.find("Sample 2 reached"), std::string::npos);
    EXPECT_EQ(run.out.find("Sample 3 reached"), std::string::npos);

    const std::vector<std::string> chist = crlf_lines(dir.path() / "chist2.dat");
    const std::vector<std::string> pos = crlf_lines(dir.path() / "samp-pos2.dat");
    ASSERT_EQ(chist.size(), pos.size());
    const double start_age = 10.0;
    std::size_t after = 0;  // records at or after the surfacing
    for (std::size_t r = 0; r < chist.size(); ++r) {
        const double age = field(chist[r], 0, 8);
        const double temp = field(chist[r], 1, 8);
        if (age > start_age - surfaced + 1e-9) {
            EXPECT_GT(temp, 25.0) << chist[r];  // rock below the surface
            continue;
        }
        ++after;
        EXPECT_EQ(chist[r].substr(8, 8), "   25.00") << chist[r];
        EXPECT_EQ(chist[r].substr(16, 8), chist.back().substr(16, 8));
        EXPECT_EQ(pos[r].substr(0, 14), pos.back().substr(0, 14));
    }
    EXPECT_GT(after, 10u);
    // It rests where it surfaced (1.39 km above the datum), not above the
    // final land surface of its column (2.14 km; the relief grows after), and
    // not miles up in the air: elevation = 10 km - its depth below the grid top.
    const double elevation = 10.0 - std::stod(pos.back().substr(7, 6));
    const std::vector<std::string> surface = crlf_lines(dir.path() / "surface.dat");
    const double x = std::stod(pos.back().substr(0, 6));
    const std::size_t col = static_cast<std::size_t>(std::lround(x / 0.1));
    const double relief = std::stod(surface[col].substr(15, 15));
    EXPECT_GT(elevation, 1.0);
    EXPECT_LT(elevation, relief);
}
