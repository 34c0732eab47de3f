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

// Time steps of u = r C: Crank-Nicolson, or backward Euler for a step so
// long against the grain's diffusion time that Crank-Nicolson would ring
// (D dt/a^2 above `implicit_above`).  `source` holds r_k times the helium
// added in the step at node k (atoms/g times µm); D in µm^2/Myr, dt in Myr.
//
// The Thomas factors of a step depend on D dt only, so prepare() computes
// those of a block of steps at once (their chains of divisions side by side),
// and step_prepared() then takes each step of the block with multiplications.
class HeliumSolver {
public:
    explicit HeliumSolver(const SphereGrid& grid, double implicit_above = 0.5);
    // One step on its own.
    void step(std::vector<double>& u, double d_um2_myr, double dt_myr,
              const std::vector<double>& source);
    // Factors of the steps with diffusivities d[0..m) and lengths dt[0..m).
    void prepare(const double* d_um2_myr, const double* dt_myr, std::size_t m);
    // Step j of the prepared block.
    void step_prepared(std::size_t j, std::vector<double>& u, const std::vector<double>& source);

private:
    enum class Kind { none, crank_nicolson, implicit };
    const SphereGrid& grid_;
    double implicit_above_;
    std::size_t m_ = 0;
    std::vector<Kind> kind_;
    std::vector<double> beta_;
    std::vector<double> c_;  // c'_k of step j at c_[k m + j]
    std::vector<double> d_prime_;
    std::vector<double> c_row_;  // the factors of the step being taken
};

}  // namespace ages
