// Crank-Nicolson diffusion in a sphere in the u = r C form, Thomas algorithm.
#include "ages/helium_diffusion.h"

#include <cmath>

namespace ages {

SphereGrid::SphereGrid(double radius_um, int nodes) : n_(nodes), a_(radius_um)
{
    dr_ = a_ / (n_ + 0.5);
    r_.resize(n_);
    v_.resize(n_);
    for (int k = 0; k < n_; ++k) {
        r_[k] = (k + 0.5) * dr_;
        const double lo = k, hi = k + 1.0;
        v_[k] = hi * hi * hi - lo * lo * lo;
    }
    const double m = n_ + 0.5;
    v_total_ = m * m * m;
}

double SphereGrid::cell_volume(int k) const
{
    if (k + 1 < n_) return v_[k];
    const double m = n_ + 0.5, lo = n_ - 1.0;
    return m * m * m - lo * lo * lo;
}

double SphereGrid::mean_concentration(const std::vector<double>& u) const
{
    double s = 0.0;
    for (int k = 0; k < n_; ++k) s += u[k] / r_[k] * v_[k];
    return s / v_total_;
}

double retention_factor(double x, double a, double s)
{
    if (x <= a - s) return 1.0;
    const double f = 0.5 + (a * a - x * x - s * s) / (4.0 * x * s);
    return f > 0.0 ? f : 0.0;
}

double shell_retention(double lo, double hi, double a, double s)
{
    // Composite Simpson in x^2 f(x) on each side of the kink at a - s.
    auto integral = [&](double x0, double x1) {
        if (x1 <= x0) return 0.0;
        constexpr int m = 16;
        const double h = (x1 - x0) / m;
        double sum = 0.0;
        for (int j = 0; j <= m; ++j) {
            const double x = x0 + j * h;
            const double w = (j == 0 || j == m) ? 1.0 : (j % 2 ? 4.0 : 2.0);
            sum += w * x * x * retention_factor(x, a, s);
        }
        return sum * h / 3.0;
    };
    const double kink = a - s;
    double total = 0.0;
    if (kink > lo && kink < hi)
        total = integral(lo, kink) + integral(kink, hi);
    else
        total = integral(lo, hi);
    return total * 3.0 / (hi * hi * hi - lo * lo * lo);
}

HeliumSolver::HeliumSolver(const SphereGrid& grid, double implicit_above)
    : grid_(grid), implicit_above_(implicit_above), c_prime_(grid.nodes()), d_prime_(grid.nodes())
{
}

void HeliumSolver::step(std::vector<double>& u, double d, double dt, const std::vector<double>& source)
{
    const int n = grid_.nodes();
    const double dr = grid_.dr();
    const double a = grid_.radius();
    if (!(d * dt > 1e-300 * dr * dr)) { // no diffusion in this step
        for (int k = 0; k < n; ++k) u[k] += source[k];
        return;
    }
    const bool implicit = d * dt / (a * a) > implicit_above_;
    // Rows: u'_{k-1} - (2 + beta) u'_k + u'_{k+1} = rhs_k; the centre row has the
    // ghost node u_{-1} = -u_0 (diagonal -(3 + beta)), the outer row u_n = 0.
    // Crank-Nicolson: beta = 2 dr^2/(D dt), rhs = -u_{k-1} + (2 - beta) u_k - u_{k+1} - beta r_k dHe_k.
    // Backward Euler: beta = dr^2/(D dt), rhs = -beta (u_k + r_k dHe_k).
    const double beta = (implicit ? 1.0 : 2.0) * dr * dr / (d * dt);
    double* rhs = d_prime_.data();
    if (implicit) {
        for (int k = 0; k < n; ++k) rhs[k] = -beta * (u[k] + source[k]);
    } else if (n == 1) {
        rhs[0] = (3.0 - beta) * u[0] - beta * source[0];
    } else {
        rhs[0] = (3.0 - beta) * u[0] - u[1] - beta * source[0];
        for (int k = 1; k + 1 < n; ++k) rhs[k] = -u[k - 1] + (2.0 - beta) * u[k] - u[k + 1] - beta * source[k];
        rhs[n - 1] = -u[n - 2] + (2.0 - beta) * u[n - 1] - beta * source[n - 1];
    }
    // Thomas algorithm; sub- and super-diagonals are 1, so c'_k = 1/(b_k - c'_{k-1}).
    // In the interior rows c' tends to a fixed point; once it repeats exactly
    // it is kept, which saves the chain of divisions.
    double* cp = c_prime_.data();
    cp[0] = 1.0 / -(3.0 + beta);
    rhs[0] *= cp[0];
    const double b = -(2.0 + beta);
    bool fixed = false;
    for (int k = 1; k < n; ++k) {
        if (!fixed) {
            cp[k] = 1.0 / (b - cp[k - 1]);
            fixed = cp[k] == cp[k - 1];
        } else {
            cp[k] = cp[k - 1];
        }
        rhs[k] = (rhs[k] - rhs[k - 1]) * cp[k];
    }
    u[n - 1] = rhs[n - 1];
    for (int k = n - 1; k-- > 0;) u[k] = rhs[k] - cp[k] * u[k + 1];
}

} // namespace ages
