// Grid sizing tied to the fault dip, the nondimensional scales, the per-node
// bookkeeping and the initial steady geotherm with its table "geotherm.dat".
#include "heatramp/grid/model_setup.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace heatramp {

namespace {

// Grid top to model base (km): the model depth below the datum plus the air layer.
double full_depth(const RunParams& p)
{
    return static_cast<double>(p.model_depth) + static_cast<double>(air_layer);
}

// ---- grid sizing: the fault crosses one column per row, so a grid diagonal
// has the dip of the fault.
float column_spacing(const RunParams& p) { return static_cast<float>(p.model_length / 1000.0); }
float provisional_spacing(float dx, float dip_rad)
{
    return static_cast<float>(static_cast<double>(dx) / std::tan(static_cast<double>(dip_rad)));
}
double row_count(const RunParams& p, float spacing) { return full_depth(p) / spacing; }
float row_spacing(const RunParams& p, int nj) { return static_cast<float>(full_depth(p) / nj); }
int datum_row(const RunParams& p, int nj) { return rio::itrunc(nj * 10.0 / full_depth(p)); }
int window_end_row(const RunParams& p, int nj)
{
    return rio::itrunc(nj * (10.0 + 20.0) / full_depth(p));
}
float datum_depth(const RunParams& p, int nj, int jsurf)
{
    return static_cast<float>(jsurf * full_depth(p) / nj);
}

struct Grid {
    float dx = 0.0f;
    int nj = 0;
    float dz = 0.0f;
    int jsurf = 0;
    float zsurf = 0.0f;
};

// The grid of parameters that refuse_unusable_grid has accepted.
Grid size_grid(const RunParams& p, float dip_rad)
{
    Grid g;
    g.dx = column_spacing(p);
    const float spacing = provisional_spacing(g.dx, dip_rad);
    g.nj = rio::itrunc(row_count(p, spacing));
    g.dz = row_spacing(p, g.nj);
    g.jsurf = datum_row(p, g.nj);
    g.zsurf = datum_depth(p, g.nj, g.jsurf);
    return g;
}

// ---- the steady conductive geotherm: surface temperature 25 degC,
// conductivity 2.25, basal heat flow qm and a radiogenic heat production that
// falls off exponentially with e-folding depth hr (surface heat flow qs).

// Temperature (degC) at depth d (km) below the datum.
double geotherm(const RunParams& p, double d)
{
    const double qs = p.surface_heat_flow, qm = p.mantle_heat_flow, hr = p.heat_prod_depth;
    const double k = conductivity, t0 = surface_temp;
    return d * qm / k + t0 + (1.0 - std::exp(-d / hr)) * (qs - qm) * hr / k;
}
// Gradient (K/km) at depth d below the datum.
double geotherm_gradient(const RunParams& p, double d)
{
    const double qs = p.surface_heat_flow, qm = p.mantle_heat_flow, hr = p.heat_prod_depth;
    const double k = conductivity;
    return qm / k + (qs - qm) * std::exp(-d / hr) / k;
}
// Depth of the model base below the datum.
float base_depth(const RunParams& p, const Grid& g)
{
    return static_cast<float>(full_depth(p) - g.zsurf);
}
// Depth of row j below the datum.
float row_depth(const RunParams& p, const Grid& g, int j)
{
    return static_cast<float>(j * full_depth(p) / g.nj - g.zsurf);
}
// Nondimensional initial temperature of row j (every column alike), before
// it is stored: surface temperature in the air layer, the geotherm below.
double initial_temp(const RunParams& p, const Grid& g, float tbase, int j)
{
    if (j < g.jsurf) return static_cast<double>(surface_temp) / tbase;
    return geotherm(p, row_depth(p, g, j)) / tbase;
}

// ---- scales
double tbase_of(const RunParams& p, const Grid& g) { return geotherm(p, base_depth(p, g)); }
double base_grad_of(const RunParams& p, const Grid& g)
{
    return geotherm_gradient(p, base_depth(p, g));
}
// Diffusive time scale (Myr).
double tscale_of(const RunParams& p)
{
    const double h = static_cast<double>(p.model_depth) * 1000.0;
    return h * h / static_cast<double>(diffusivity) / static_cast<double>(sec_per_myr);
}
// Peclet number of 1 km/Myr.
double pe_unit_of(const RunParams& p)
{
    return static_cast<double>(p.model_depth) * static_cast<double>(1.0e12f) /
           static_cast<double>(sec_per_myr);
}
double shear_scale_of(const RunParams& p, float tbase)
{
    return static_cast<double>(p.model_depth) * static_cast<double>(heat_source_factor) /
           (static_cast<double>(tbase) * 2.0 * static_cast<double>(p.fault_halfwidth));
}
double heat_prod_nd_of(const RunParams& p, float tbase)
{
    const double qs = p.surface_heat_flow, qm = p.mantle_heat_flow, hr = p.heat_prod_depth;
    const double h = p.model_depth;
    return (qs - qm) * h * h / hr / static_cast<double>(conductivity) / tbase;
}
double bottom_flux_nd_of(const RunParams& p, const Grid& g, float tbase)
{
    return (static_cast<double>(p.mantle_heat_flow) / static_cast<double>(conductivity)) * g.dz /
           tbase;
}

// Row 10 km below the datum (start of the mean-gradient line).
int row_10km(const RunParams& p, const Grid& g)
{
    return rio::itrunc(g.nj * (static_cast<double>(g.zsurf) + 10.0) / full_depth(p));
}

// One "geotherm.dat" line for row j of a column holding col[0..nj], before
// its values are stored: depth below the datum, temperature and the gradient
// to the row below.  The base row has no row below it inside the grid: its
// third value is base_grad, the gradient the base is held at.
struct GeothermLine {
    double depth, temperature, gradient;
};
GeothermLine geotherm_line(const RunParams& p, const Grid& g, float tbase, float base_grad,
                           const float* col, int j)
{
    GeothermLine l;
    l.depth = row_depth(p, g, j);
    l.temperature = static_cast<double>(tbase) * col[j];
    l.gradient = j < g.nj
                     ? g.nj * (static_cast<double>(col[j + 1]) - col[j]) / full_depth(p) * tbase
                     : static_cast<double>(base_grad);
    return l;
}

// The console's mean gradient of the upper 10 km (K/km).
double upper_gradient(const RunParams& p, const Grid& g, float tbase, const float* col)
{
    return (static_cast<double>(tbase) * col[row_10km(p, g)] - 25.0) / 10.0;
}

// Column 10 of the temperature field, rows 0..nj: the column of the geotherm table.
std::vector<float> column10(const ModelState& s)
{
    std::vector<float> col(static_cast<std::size_t>(s.grid.nj) + 1);
    for (int j = 0; j <= s.grid.nj; ++j) col[static_cast<std::size_t>(j)] = s.fields.temp(10, j);
    return col;
}

// ---- refusals
bool fits_real(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

[[noreturn]] void refuse(const std::string& message) { rio::stop(message); }

void require_real(double v, const char* name)
{
    if (!fits_real(v))
        refuse(std::string("param2.in: set-up value ") + name + " = " + num(v) +
               " is not a finite real; check the run parameters");
}

}  // namespace

void refuse_unusable_grid(const ModelState& s)
{
    const RunParams& p = s.p;
    // At 90 degrees or more the fault has no horizontal extent per row.
    if (!(p.fault_dip < 90.0f)) refuse("param2.in: fault_dip must be < 90 degrees");
    if (!(p.model_length > 0.0f) || !(p.model_depth > 0.0f))
        refuse("param2.in: model_length and model_depth must be > 0");

    Grid g;
    g.dx = column_spacing(p);
    const float spacing = provisional_spacing(g.dx, s.grid.dip_rad);
    if (!(spacing > 0.0f) || !std::isfinite(spacing))
        refuse("param2.in: model_length " + num(p.model_length) + " and fault_dip " +
               num(p.fault_dip) + " give no usable row spacing");
    const double rows = row_count(p, spacing);
    if (!(rows < 2.0e9) || rio::itrunc(rows) > max_nj)
        refuse("fault angle too small, nj exceed dimensions");
    g.nj = rio::itrunc(rows);
    if (g.nj < 1)
        refuse("param2.in: the grid gets nj = 0 rows, at least 1 needed (row spacing " +
               num(spacing) + " km exceeds model_depth + 10 km)");
    g.dz = row_spacing(p, g.nj);
    g.jsurf = datum_row(p, g.nj);
    if (g.jsurf < 1)
        refuse("param2.in: the datum falls on row jsurf = 0, at least 1 needed (row spacing " +
               num(g.dz) + " km exceeds the 10 km air layer)");
    g.zsurf = datum_depth(p, g.nj, g.jsurf);

    // The tracked window: rows j1 = jsurf to j2, 20 km below the datum.
    const int j1 = g.jsurf, j2 = window_end_row(p, g.nj);
    if (j2 > g.nj)
        refuse("param2.in: model_depth must be at least 20 km: the tracked window ends on row " +
               std::to_string(j2) + ", below the base row nj = " + std::to_string(g.nj));
    if (j2 - j1 + 1 > max_window)
        refuse("param2.in: the tracked window (datum to 20 km below) holds " +
               std::to_string(j2 - j1 + 1) +
               " rows, at most 376 (use a larger fault_dip or "
               "model_length)");

    // Scales and the initial geotherm, as the set-up computes them.
    require_real(tbase_of(p, g), "tbase");
    const float tbase = static_cast<float>(tbase_of(p, g));
    if (tbase == 0.0f)
        refuse("param2.in: the base temperature tbase is 0, it scales every temperature");
    require_real(base_grad_of(p, g), "base_grad");
    const float base_grad = static_cast<float>(base_grad_of(p, g));
    require_real(tscale_of(p), "tscale");
    require_real(pe_unit_of(p), "pe_unit");
    const double shear_scale = shear_scale_of(p, tbase);
    require_real(shear_scale, "shear_scale");
    require_real(static_cast<double>(static_cast<float>(shear_scale)) * p.shear_stress,
                 "scaled shear_stress");
    require_real(heat_prod_nd_of(p, tbase), "heat_prod_nd");
    require_real(bottom_flux_nd_of(p, g, tbase), "bottom_flux_nd");

    std::vector<float> col(static_cast<std::size_t>(g.nj) + 1);
    for (int j = 0; j <= g.nj; ++j) {
        const double t = initial_temp(p, g, tbase, j);
        require_real(t, "initial temperature");
        col[static_cast<std::size_t>(j)] = static_cast<float>(t);
    }
    for (int j = g.jsurf + 1; j <= g.nj; ++j) {
        const GeothermLine l = geotherm_line(p, g, tbase, base_grad, col.data(), j);
        require_real(l.temperature, "geotherm.dat temperature");
        require_real(l.gradient, "geotherm.dat gradient");
    }
    require_real(upper_gradient(p, g, tbase, col.data()), "mean gradient of the upper 10 km");
}

void refuse_sample_off_grid(const ModelState& s, int k)
{
    const RunParams& p = s.p;
    const Grid g = size_grid(p, s.grid.dip_rad);
    const double c = static_cast<double>(p.sample_x[k]) * 1000.0 / p.model_length;
    if (!rio::int_convertible(c) || rio::itrunc(c) < 0 || rio::itrunc(c) > ni)
        refuse("param2.in: sample " + std::to_string(k) + " at x = " + num(p.sample_x[k]) +
               " km lies outside the grid columns 0..1000 (0 to model_length)");
    const double r = g.nj * static_cast<double>(p.sample_z[k]) / full_depth(p);
    if (!rio::int_convertible(r) || rio::itrunc(r) < 0 || rio::itrunc(r) > g.nj - 1)
        refuse("param2.in: sample " + std::to_string(k) + " at depth " +
               num(static_cast<double>(p.sample_z[k]) - air_layer) +
               " km lies outside the grid rows 0.." + std::to_string(g.nj - 1) +
               " (the air layer top to the row above the base)");
    // Truncation takes a depth a little above the grid top to row 0.
    if (p.sample_z[k] < 0.0f)
        refuse("param2.in: sample " + std::to_string(k) + " at depth " +
               num(static_cast<double>(p.sample_z[k]) - air_layer) +
               " km lies above the grid top (10 km above the datum)");
}

void set_up_model(ModelState& s)
{
    // Parameters that reach set_up_model without read_run_parameters get the same refusals.
    refuse_unusable_grid(s);
    for (int k = 1; k <= s.p.nsamp; ++k) refuse_sample_off_grid(s, k);
    RunParams& p = s.p;
    const double depth = full_depth(p);

    // The end of the history reading, which waits for "Denflex.in": the
    // footwall throw projected on the vertical of a fault dipping at fault_dip
    // (dip_rad is still the angle from the vertical of the dip read), and the
    // run-end row.
    s.h.throw_ = static_cast<float>(std::fabs(static_cast<double>(s.h.throw_)) *
                                    std::cos(static_cast<double>(s.grid.dip_rad)));
    s.h.phase_start[s.h.history_end] = p.run_time;

    // Grid sizing.
    const Grid g = size_grid(p, s.grid.dip_rad);
    s.grid.dx = g.dx;
    s.grid.nj = g.nj;
    s.grid.dz = g.dz;
    s.grid.jsurf = g.jsurf;
    s.grid.zsurf = g.zsurf;

    // Thermal-history samples of the run.
    s.grid.nage = static_cast<float>(static_cast<double>(p.run_time) / static_cast<double>(dtage));
    if (s.grid.nage > static_cast<float>(max_nage))
        rio::stop("param2.in: run_time = " + num(p.run_time) +
                  " Myr: the run is limited to 200 history samples of 0.1 Myr (run_time at most "
                  "20 Myr)\nt sampling step (dtage) too small");

    allocate_fields(s);

    // Per-node bookkeeping: no material has reached the surface yet; the rock
    // at and below the datum is marked with its own node, the air with -15.
    s.fields.surf_time.fill(static_cast<float>(static_cast<double>(p.run_time) + 1.0));
    for (int j = 1; j <= s.grid.nj; ++j) {
        if (j <= max_window) {
            float* ex = s.fields.exhum_step.row(j - 1) - s.fields.exhum_step.i0();
            for (int i = 1; i <= ni; ++i) ex[i] = s.grid.nage;
        }
        float* mc = s.fields.marker.comp(1).row(j) - s.fields.marker.comp(1).i0();
        float* mr = s.fields.marker.comp(2).row(j) - s.fields.marker.comp(2).i0();
        if (j < s.grid.jsurf) {
            for (int i = 1; i <= ni; ++i) {
                mc[i] = -15.0f;
                mr[i] = -15.0f;
            }
        } else {
            for (int i = 1; i <= ni; ++i) {
                mc[i] = static_cast<float>(i);
                mr[i] = static_cast<float>(j);
            }
        }
    }

    // The dip the grid represents.
    s.grid.dip_rad = static_cast<float>(std::atan(static_cast<double>(s.grid.dx) / s.grid.dz));
    if (s.record.console)
        rio::list_write(rio::console(),
                    {"Angle of the fault= ", 90.0 - static_cast<double>(s.grid.dip_rad) * 180.0 /
                                                        static_cast<double>(pi_f)});

    // Samples snapped to the node at or left of and above them.
    for (int k = 1; k <= p.nsamp; ++k) {
        const int c = rio::itrunc(static_cast<double>(p.sample_x[k]) * 1000.0 / p.model_length);
        p.sample_x[k] = static_cast<float>(c * static_cast<double>(p.model_length) / 1000.0);
        const int r = rio::itrunc(s.grid.nj * static_cast<double>(p.sample_z[k]) / depth);
        p.sample_z[k] = static_cast<float>(depth * r / s.grid.nj);
        s.samples.sample_col[k] =
            static_cast<float>(static_cast<double>(p.sample_x[k]) * 1000.0 / p.model_length);
        s.samples.sample_row[k] =
            static_cast<float>(s.grid.nj * static_cast<double>(p.sample_z[k]) / depth);
    }

    // Row spacing in the solver's unit of length, model_depth (as tscale,
    // pe_unit and heat_prod_nd).
    s.grid.dzn = static_cast<float>(static_cast<double>(s.grid.dz) / p.model_depth);

    // Base temperature and gradient of the steady geotherm.
    s.grid.tbase = static_cast<float>(tbase_of(p, g));
    s.grid.base_grad = static_cast<float>(base_grad_of(p, g));

    // Nondimensional scales; the stress becomes a heating rate per unit
    // nondimensional velocity difference across the fault zone.
    s.grid.tscale = static_cast<float>(tscale_of(p));
    s.grid.pe_unit = static_cast<float>(pe_unit_of(p));
    s.grid.shear_scale = static_cast<float>(shear_scale_of(p, s.grid.tbase));
    p.shear_stress = static_cast<float>(static_cast<double>(s.grid.shear_scale) *
                                        static_cast<double>(p.shear_stress));

    // Initial temperature and surface, identical in every column.
    for (int i = 0; i <= ni; ++i) s.surface.topo[i] = s.grid.zsurf;
    for (int j = 0; j <= s.grid.nj; ++j) {
        const float t = static_cast<float>(initial_temp(p, g, s.grid.tbase, j));
        float* row = s.fields.temp.row(j) - s.fields.temp.i0();
        for (int i = 0; i <= ni; ++i) row[i] = t;
    }

    if (s.record.console)
        rio::list_write(rio::console(), {"Avg grad first 10km = ",
                                     upper_gradient(p, g, s.grid.tbase, column10(s).data())});

    s.grid.heat_prod_nd = static_cast<float>(heat_prod_nd_of(p, s.grid.tbase));
    s.grid.bottom_flux_nd = static_cast<float>(bottom_flux_nd_of(p, g, s.grid.tbase));
}

void write_geotherm_table(const ModelState& s)
{
    const Grid g{s.grid.dx, s.grid.nj, s.grid.dz, s.grid.jsurf, s.grid.zsurf};
    const std::vector<float> col10 = column10(s);
    rio::OutputFile out("geotherm.dat");
    for (int j = s.grid.jsurf + 1; j <= s.grid.nj; ++j) {
        const GeothermLine l =
            geotherm_line(s.p, g, s.grid.tbase, s.grid.base_grad, col10.data(), j);
        rio::list_write(out, {l.depth, l.temperature, l.gradient});
    }
    out.close();
}

}  // namespace heatramp
