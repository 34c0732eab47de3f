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
        v_sum_ += v_[k];
    }
}

double SphereGrid::mean_concentration(const std::vector<double>& u) const
{
    double s = 0.0;
    for (int k = 0; k < n_; ++k) s += u[k] / r_[k] * v_[k];
    return s / v_sum_;
}

double SphereGrid::mean(const std::vector<double>& f) const
{
    double s = 0.0;
    for (int k = 0; k < n_; ++k) s += f[k] * v_[k];
    return s / v_sum_;
}

double retention_factor(double x, double a, double s)
{
    if (x <= a - s) return 1.0;
    const double f = 0.5 + (a * a - x * x - s * s) / (4.0 * x * s);
    return f > 0.0 ? f : 0.0;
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
    // ghost node u_{-1} = -u_0, the outer row u_n = 0.
    // Crank-Nicolson: beta = 2 dr^2/(D dt), rhs = -u_{k-1} + (2 - beta) u_k - u_{k+1} - beta r_k dHe_k.
    // Backward Euler: beta = dr^2/(D dt), rhs = -beta (u_k + r_k dHe_k).
    const double beta = (implicit ? 1.0 : 2.0) * dr * dr / (d * dt);
    auto rhs = [&](int k) {
        if (implicit) return -beta * (u[k] + source[k]);
        const double left = k == 0 ? -u[0] : u[k - 1];
        const double right = k + 1 < n ? u[k + 1] : 0.0;
        return -left + (2.0 - beta) * u[k] - right - beta * source[k];
    };
    // Thomas algorithm; sub- and super-diagonals are 1.
    double diag = -(3.0 + beta);
    c_prime_[0] = 1.0 / diag;
    d_prime_[0] = rhs(0) / diag;
    for (int k = 1; k < n; ++k) {
        diag = -(2.0 + beta) - c_prime_[k - 1];
        c_prime_[k] = 1.0 / diag;
        d_prime_[k] = (rhs(k) - d_prime_[k - 1]) / diag;
    }
    u[n - 1] = d_prime_[n - 1];
    for (int k = n - 1; k-- > 0;) u[k] = d_prime_[k] - c_prime_[k] * u[k + 1];
}

} // namespace ages
