// Diffusion of helium in a spherical grain: the Crank-Nicolson scheme in the
// form u = r C (Ketcham 2005), on shells centred at r_k = (k + 1/2) dr with
// dr = a/(n + 1/2), so that u = 0 falls exactly on the surface r = a.
#pragma once

#include <vector>

namespace ages {

class SphereGrid {
public:
    SphereGrid(double radius_um, int nodes);
    int nodes() const { return n_; }
    double radius() const { return a_; }
    double dr() const { return dr_; }
    double r(int k) const { return r_[k]; }
    // Volume of shell k, from k dr to (k + 1) dr, in units of dr^3 (4 pi/3 dropped).
    double volume(int k) const { return v_[k]; }
    // The part of the grain whose production node k receives: its shell, and
    // for the outermost node also the half shell from n dr to a.
    double cell_lo(int k) const { return k * dr_; }
    double cell_hi(int k) const { return k + 1 == n_ ? a_ : (k + 1) * dr_; }
    double cell_volume(int k) const;
    // The whole grain, (n + 1/2)^3.
    double total_volume() const { return v_total_; }
    // Mean concentration of the grain: sum of C_k = u_k/r_k over the node
    // shells, divided by the whole grain.  With production lumped into the
    // cells this is exact without diffusion and second order with it (the
    // half shell next to the surface, where C falls to 0, holds O(dr^2)).
    double mean_concentration(const std::vector<double>& u) const;

private:
    int n_;
    double a_, dr_;
    std::vector<double> r_, v_;
    double v_total_ = 0.0;
};

// Fraction of the alphas born at radius x that stay in a sphere of radius a,
// for a stopping distance s (Farley et al. 1996): 1 up to a - s, then
// 1/2 + (a^2 - x^2 - s^2)/(4 x s), clamped at 0.
double retention_factor(double x, double a, double s);
// Volume mean of the retention factor over the shell lo <= x <= hi.
double shell_retention(double lo, double hi, double a, double s);

// One time step of u' from u: Crank-Nicolson, or backward Euler when the
// step is so long against the grain's diffusion time that Crank-Nicolson
// would ring (D dt/a^2 above `implicit_above`).  `source` holds r_k times the
// helium added in the step at node k (atoms/g, times µm); D in µm^2/Myr, dt
// in Myr.  `work` is scratch space of the grid's size (two vectors).
class HeliumSolver {
public:
    explicit HeliumSolver(const SphereGrid& grid, double implicit_above = 0.5);
    void step(std::vector<double>& u, double d_um2_myr, double dt_myr, const std::vector<double>& source);

private:
    const SphereGrid& grid_;
    double implicit_above_;
    std::vector<double> c_prime_, d_prime_;
};

} // namespace ages
