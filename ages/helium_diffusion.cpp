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
    : grid_(grid), implicit_above_(implicit_above), d_prime_(grid.nodes()), c_row_(grid.nodes())
{
}

void HeliumSolver::step(std::vector<double>& u, double d, double dt,
                        const std::vector<double>& source)
{
    prepare(&d, &dt, 1);
    step_prepared(0, u, source);
}

void HeliumSolver::prepare(const double* d, const double* dt, std::size_t m)
{
    const int n = grid_.nodes();
    const double dr = grid_.dr(), a = grid_.radius();
    m_ = m;
    kind_.resize(m);
    beta_.resize(m);
    c_.resize(static_cast<std::size_t>(n) * m);
    // Rows: u'_{k-1} - (2 + beta) u'_k + u'_{k+1} = rhs_k; the centre row has the
    // ghost node u_{-1} = -u_0 (diagonal -(3 + beta)), the outer row u_n = 0.
    // Crank-Nicolson: beta = 2 dr^2/(D dt); backward Euler: beta = dr^2/(D dt).
    for (std::size_t j = 0; j < m; ++j) {
        const double ddt = d[j] * dt[j];
        if (!(ddt > 1e-300 * dr * dr)) {  // no diffusion in this step
            kind_[j] = Kind::none;
            beta_[j] = 1.0;  // unused; keeps the factors finite
            continue;
        }
        kind_[j] = ddt / (a * a) > implicit_above_ ? Kind::implicit : Kind::crank_nicolson;
        beta_[j] = (kind_[j] == Kind::implicit ? 1.0 : 2.0) * dr * dr / ddt;
    }
    // Thomas factors: the sub- and super-diagonals are 1, so c'_0 = 1/b_0 and
    // c'_k = 1/(b - c'_{k-1}); the steps of the block side by side.
    double* c = c_.data();
    for (std::size_t j = 0; j < m; ++j) c[j] = 1.0 / -(3.0 + beta_[j]);
    for (int k = 1; k < n; ++k) {
        const double* prev = c + static_cast<std::size_t>(k - 1) * m;
        double* cur = c + static_cast<std::size_t>(k) * m;
        for (std::size_t j = 0; j < m; ++j) cur[j] = 1.0 / (-(2.0 + beta_[j]) - prev[j]);
    }
}

void HeliumSolver::step_prepared(std::size_t j, std::vector<double>& u,
                                 const std::vector<double>& source)
{
    const int n = grid_.nodes();
    if (kind_[j] == Kind::none) {
        for (int k = 0; k < n; ++k) u[k] += source[k];
        return;
    }
    const double beta = beta_[j];
    double* rhs = d_prime_.data();
    if (kind_[j] == Kind::implicit) {
        // rhs = -beta (u_k + r_k dHe_k)
        for (int k = 0; k < n; ++k) rhs[k] = -beta * (u[k] + source[k]);
    } else if (n == 1) {
        rhs[0] = (3.0 - beta) * u[0] - beta * source[0];
    } else {
        // rhs = -u_{k-1} + (2 - beta) u_k - u_{k+1} - beta r_k dHe_k
        rhs[0] = (3.0 - beta) * u[0] - u[1] - beta * source[0];
        for (int k = 1; k + 1 < n; ++k)
            rhs[k] = -u[k - 1] + (2.0 - beta) * u[k] - u[k + 1] - beta * source[k];
        rhs[n - 1] = -u[n - 2] + (2.0 - beta) * u[n - 1] - beta * source[n - 1];
    }
    // Forward sweep d_k = c_k (rhs_k - d_{k-1}) and back substitution
    // u_k = d_k - c_k u_{k+1}, each taken two rows at a time so that the
    // chain of dependent operations is half as long:
    //   d_{k+1} = (c_{k+1} rhs_{k+1} - c_{k+1} c_k rhs_k) + c_{k+1} c_k d_{k-1},
    //   u_{k-1} = (d_{k-1} - c_{k-1} d_k) + c_{k-1} c_k u_{k+1}.
    const double* cb = c_.data() + j;
    const std::size_t m = m_;
    double* c = c_row_.data();
    for (int k = 0; k < n; ++k) c[k] = cb[static_cast<std::size_t>(k) * m];
    for (int k = 0; k < n; ++k) rhs[k] *= c[k];  // a_k = c_k rhs_k
    double prev = rhs[0];                        // d_0
    int k = 1;
    for (; k + 1 < n; k += 2) {
        const double dk = rhs[k] - c[k] * prev;
        const double dk1 = (rhs[k + 1] - c[k + 1] * rhs[k]) + (c[k + 1] * c[k]) * prev;
        rhs[k] = dk;
        rhs[k + 1] = dk1;
        prev = dk1;
    }
    if (k < n) rhs[k] = rhs[k] - c[k] * prev;
    double next = rhs[n - 1];  // u_{n-1}
    u[n - 1] = next;
    k = n - 2;
    for (; k >= 1; k -= 2) {
        const double uk = rhs[k] - c[k] * next;
        const double uk1 = (rhs[k - 1] - c[k - 1] * rhs[k]) + (c[k - 1] * c[k]) * next;
        u[k] = uk;
        u[k - 1] = uk1;
        next = uk1;
    }
    if (k == 0) u[0] = rhs[0] - c[0] * next;
}

}  // namespace ages
