// Temperature solver: the time-step rule and conduction coefficients of a
// phase, advection by the fault's velocity field, radiogenic and frictional
// heat, Peaceman-Rachford ADI conduction and the boundary conditions.
//
// Temperatures are nondimensional (temp = T / tbase).  Every formula is
// evaluated in double and rounded to float when it is stored.
#include "heatramp/solver.h"

#include <algorithm>
#include <cmath>

#include "heatramp/fpos.h"
#include "recordio/convert.h"

namespace heatramp {

namespace {

inline float f32(double x) { return static_cast<float>(x); }

} // namespace

// ------------------------------------------------------------ phase change

void set_time_step(ModelState& s)
{
    const double frac = step_fraction;  // 0.02: Courant fraction and cap in Myr
    if (s.vel_max != 0.0f) {
        if (s.fault_start < 0.0f) s.fault_start = s.time;
        s.dt = f32(s.dzn * frac / s.vel_max);
        if (frac / s.tscale < s.dt) s.dt = f32(frac / s.tscale);
    } else if (s.fault_start < 0.0f) {
        s.dt = f32(frac / s.tscale);
    }
    // No motion after motion has begun: dt keeps the value of the phase before.
}

void set_shear_rate(ModelState& s, int iphase)
{
    s.shear_rate = f32(std::fabs(static_cast<double>(s.h.footwall_rate[iphase]) -
                                 s.h.hanging_rate[iphase]) *
                       s.p.shear_stress * s.pe_unit);
}

void set_conduction_coefficients(ModelState& s)
{
    const double t = std::tan(static_cast<double>(s.dip_rad));
    s.adv_coef = f32((static_cast<double>(s.dt) / 2.0) / s.dzn);
    s.rz = f32(s.dt / (static_cast<double>(s.dzn) * s.dzn));
    s.rx = f32(s.rz / (t * t));
    s.one_minus_rz = f32(1.0 - s.rz);
    s.half_rz = f32(s.rz * 0.5);
    s.one_minus_rx = f32(1.0 - s.rx);
    s.half_rx = f32(s.rx * 0.5);

    for (int m = 1; m <= 999; ++m) {
        s.diag_x[m] = f32(s.rx + 1.0);
        s.off_x[m] = f32(-(s.rx * 0.5));
    }
    // No flux through the sides: the mirror neighbour folds into the diagonal.
    s.diag_x[1] = f32(s.diag_x[1] - s.rx * 0.5);
    s.diag_x[999] = f32(s.diag_x[999] - s.rx * 0.5);
    for (int m = 1; m <= s.nj - 1; ++m) {
        s.diag_z[m] = f32(s.rz + 1.0);
        s.off_z[m] = f32(-(s.rz * 0.5));
    }
    // Fixed basal gradient: the row below folds into the last diagonal.
    if (s.nj - 1 >= 1) s.diag_z[s.nj - 1] = f32(s.diag_z[s.nj - 1] - s.rz * 0.5);
}

// ------------------------------------------------------------ advection

void ADVEC(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt, float adv_coef)
{
    Array2<float>& temp = s.temp;
    const Array2<float>& vx = s.vel.comp(1);
    const Array2<float>& vz = s.vel.comp(2);
    const float t = f32(std::tan(static_cast<double>(s.dip_rad)));
    const int nj = s.nj;

    for (int j = 1; j <= nj - 1; ++j) {
        // Mirror copies: no flux through the sides.
        temp(0, j) = temp(1, j);
        temp(ni, j) = temp(ni - 1, j);
        const float* tm = temp.row(j - 1) - temp.i0();  // tm[i] is temp(i, j - 1)
        const float* tc = temp.row(j) - temp.i0();
        const float* tp = temp.row(j + 1) - temp.i0();
        const float* ux = vx.row(j) - vx.i0();
        const float* uz = vz.row(j) - vz.i0();
        float* out = temp_adv.row(j) - temp_adv.i0();
        for (int i = 1; i <= ni - 1; ++i) {
            out[i] = f32(tc[i] - ((static_cast<double>(ux[i]) / t) *
                                      (static_cast<double>(tc[i + 1]) - tc[i - 1]) +
                                  static_cast<double>(uz[i]) *
                                      (static_cast<double>(tp[i]) - tm[i])) *
                                     adv_coef);
        }
    }
    temp(0, 0) = temp(1, 0);
    temp(0, nj) = temp(1, nj);
    temp(ni, 0) = temp(ni - 1, 0);
    temp(ni, nj) = temp(ni - 1, nj);

    // Samples move with the velocity of the cell they are in now; once outside
    // rows 1..nj-1 or columns 1..ni-1 they stay where they are.
    const double tan_dip = std::tan(static_cast<double>(s.dip_rad));
    const double mdepth = s.p.model_depth;
    for (int k = 1; k <= s.p.nsamp; ++k) {
        const int ic = rio::itrunc(s.sample_col[k]);
        const int jr = rio::itrunc(s.sample_row[k]);
        if (1 <= jr && jr <= nj - 1 && 1 <= ic && ic <= ni - 1) {
            s.sample_col[k] = f32(s.sample_col[k] + static_cast<double>(vx(ic, jr)) * dt * mdepth / dx);
            s.sample_row[k] =
                f32(s.sample_row[k] + static_cast<double>(vz(ic, jr)) * dt * mdepth * tan_dip / dx);
        }
    }
}

// ------------------------------------------------------------ heat sources

float AZ(float z, float z0, float a, float h)
{
    return f32(a * std::exp(-(static_cast<double>(z) + z0) / h));
}

void update_surface_rows(ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    for (int i = 1; i <= 999; ++i) {
        // Rows above -1 or below nj behave alike (all coupled / all air); the
        // clamp keeps the surface reset inside the grid.
        const double x = std::clamp(s.nj * static_cast<double>(s.topo[i]) / depth, -1.0,
                                    static_cast<double>(s.nj));
        s.jtop[i] = rio::itrunc(x);
    }
}

void add_heat_sources(ModelState& s)
{
    const int nj = s.nj;
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;

    // Radiogenic heat, decreasing exponentially with depth below the datum;
    // nothing at or above the datum row.
    for (int j = s.jsurf + 1; j <= nj - 1; ++j) {
        const float zz = f32(j * depth / nj - s.zsurf);
        const float a = AZ(zz, 0.0f, s.heat_prod_nd, s.p.heat_prod_depth);
        const double q = static_cast<double>(s.dt) * a;
        float* ta = s.temp_adv.row(j) - s.temp_adv.i0();
        for (int i = 1; i <= 999; ++i) ta[i] = f32(ta[i] + q);
    }

    // Frictional heat in a band about the fault, only while the blocks move.
    // s.iphase already names the next history row (advanced at the phase change).
    if (s.vel_max == 0.0f) return;
    const double q = static_cast<double>(s.shear_rate) * s.dt;
    for (int i = 1; i <= 999; ++i) {
        int fault_row = 0;
        float fault_factor = 0.0f;
        FPOS(s, s.iphase, ni, s.h, i, fault_row, fault_factor);
        if (fault_row <= 0) continue;
        const int nband = rio::itrunc(
            nj * (static_cast<double>(s.p.fault_halfwidth) / fault_factor) / depth);
        const long long jlo = std::max<long long>(static_cast<long long>(fault_row) - nband, 1);
        const long long jhi = std::min<long long>(static_cast<long long>(fault_row) + nband, nj - 1);
        for (long long j = std::max<long long>(jlo, s.jsurf + 1); j <= jhi; ++j) {
            float& ta = s.temp_adv(i, static_cast<int>(j));
            ta = f32(ta + q);
        }
    }
}

// ------------------------------------------------------------ conduction sweeps

// Right-hand side of the horizontal sweep for row j into rhs(1..999):
// explicit along columns below the surface, the advected value at and above it.
static void horizontal_rhs(const ModelState& s, int j, float* rhs)
{
    const float* ta = s.temp_adv.row(j) - s.temp_adv.i0();
    const float* tm = s.temp_adv.row(j - 1) - s.temp_adv.i0();
    const float* tp = s.temp_adv.row(j + 1) - s.temp_adv.i0();
    const double a = s.one_minus_rz;
    const double b = s.half_rz;
    for (int i = 1; i <= 999; ++i) {
        if (j > s.jtop[i])
            rhs[i] = f32(a * ta[i] + b * (static_cast<double>(tm[i]) + tp[i]));
        else
            rhs[i] = ta[i];
    }
    if (j == s.nj - 1) {
        // temp_adv(., nj) is 0: the bottom row of the previous step stands in.
        const float* tb = s.temp.row(s.nj) - s.temp.i0();
        for (int i = 1; i <= 999; ++i) rhs[i] = f32(rhs[i] + b * tb[i]);
    }
}

// Right-hand side and matrix of the vertical sweep for column i into
// rhs/diag/off(1..nj-1).  Nodes at or above the surface are decoupled.
static void vertical_system(const ModelState& s, int i, float* rhs, float* diag, float* off)
{
    const int nj = s.nj;
    const double a = s.one_minus_rx;
    const double b = s.half_rx;
    const int jt = s.jtop[i];
    for (int j = 1; j <= nj - 1; ++j) {
        const float th = s.temp_half(i, j);
        rhs[j] = f32(a * th + b * (static_cast<double>(s.temp_half(i - 1, j)) + s.temp_half(i + 1, j)));
        // Columns 0 and 1000 of temp_half are 0: the side term replaces the
        // missing neighbour, so no heat flows through the sides.
        if (i == 1 || i == 999) rhs[j] = f32(rhs[j] + b * th);
        if (j == nj - 1) rhs[j] = f32(rhs[j] + static_cast<double>(s.bottom_flux_nd) * s.half_rz);
        if (j > jt) {
            diag[j] = s.diag_z[j];
            off[j] = s.off_z[j];
        } else {
            diag[j] = 1.0f;
            off[j] = 0.0f;
        }
    }
}

void horizontal_sweep_per_line(ModelState& s)
{
    for (int j = 1; j <= s.nj - 1; ++j) {
        horizontal_rhs(s, j, s.rhs.data());
        TRIDAG(s.off_x.data(), s.diag_x.data(), s.off_x.data(), s.rhs.data(), s.sol.data(), 999,
               s.tridag_gam.data());
        float* th = s.temp_half.row(j) - s.temp_half.i0();
        for (int i = 1; i <= 999; ++i) th[i] = s.sol[i];
    }
}

void vertical_sweep_per_line(ModelState& s)
{
    const int nj = s.nj;
    const double bottom_step = static_cast<double>(s.base_grad) * s.dz / s.tbase;
    for (int i = 1; i <= 999; ++i) {
        vertical_system(s, i, s.rhs.data(), s.diag_col.data(), s.off_col.data());
        TRIDAG(s.off_col.data(), s.diag_col.data(), s.off_col.data(), s.rhs.data(), s.sol.data(),
               nj - 1, s.tridag_gam.data());
        for (int j = 1; j <= nj - 1; ++j) s.temp(i, j) = s.sol[j];
        // Fixed basal gradient.
        s.temp(i, nj) = f32(s.temp(i, nj - 1) + bottom_step);
    }
}

void horizontal_sweep(ModelState& s) { horizontal_sweep_per_line(s); }

void vertical_sweep(ModelState& s) { vertical_sweep_per_line(s); }

void heat_step(ModelState& s)
{
    update_surface_rows(s);
    add_heat_sources(s);
    horizontal_sweep(s);
    vertical_sweep(s);
}

void surface_reset(ModelState& s)
{
    update_surface_rows(s);
    const float t_surf = f32(static_cast<double>(surface_temp) / s.tbase);
    for (int i = 1; i <= 999; ++i)
        for (int j = s.jtop[i]; j >= 0; --j) s.temp(i, j) = t_surf;
}

// ------------------------------------------------------------ Thomas algorithm

void TRIDAG(const float* a, const float* b, const float* c, const float* r, float* u, int n,
            float* gam)
{
    if (n > 1000) rio::stop("Grill too big");
    if (n < 1) return;
    if (b[1] == 0.0f) rio::pause();
    float bet = b[1];
    u[1] = f32(static_cast<double>(r[1]) / bet);
    for (int m = 2; m <= n; ++m) {
        gam[m] = f32(static_cast<double>(c[m - 1]) / bet);
        bet = f32(b[m] - static_cast<double>(a[m]) * gam[m]);
        if (bet == 0.0f) rio::pause("bet = 0");
        u[m] = f32((r[m] - static_cast<double>(a[m]) * u[m - 1]) / bet);
    }
    for (int m = n - 1; m >= 1; --m) u[m] = f32(u[m] - static_cast<double>(gam[m + 1]) * u[m + 1]);
}

} // namespace heatramp
