// Search mode: the temperature step of a group of passes, with the land
// surface node that the exact step's first pass would give each column.
#include "heatramp/thermal/grouped_heat_step.h"

#include <omp.h>

#include <algorithm>

#include "heatramp/output/thermal_histories.h"
#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"
#include "heatramp/thermal/simd.h"
#include "heatramp/thermal/temperature_range.h"
#include "recordio/convert.h"

namespace heatramp {

using lanes::f32;

int heat_group(const ModelState& s)
{
    if (!batched_sweeps(s)) return 1;
    const double rz = s.phase.rz, rx = s.phase.rx;
    double k = max_group;
    if (rz > 0.0) k = std::min({k, max_group_rz / rz, max_group_rz2 / (rz * rz)});
    if (rx > 0.0) k = std::min(k, max_group_rx / rx);
    return std::max(1, rio::itrunc(k));
}

bool grouped_heat(const ModelState& s)
{
    return s.record.search_mode && !s.record.tables && s.record.heat;
}

void set_heat_group(ModelState& s)
{
    if (grouped_heat(s)) s.grouping.group = heat_group(s);
}

bool heat_due_before_pass(const ModelState& s)
{
    return grouped_heat(s) && s.grouping.pending > 0 &&
           s.clock.time >= s.h.phase_start[s.clock.iphase];
}

void count_moved_pass(ModelState& s)
{
    if (++s.grouping.pending >= s.grouping.group) take_pending_heat_step(s);
}

namespace {

// The value of the land-surface node of every column in the exact step of
// the group's first pass: the row sweep of that pass (one pass's
// coefficients, advection and heat, from the field as it stands) on the
// rows that hold a surface node with rock below it, then the column sweep's
// explicit half there.  In a parallel region.
void first_pass_surface(ModelState& s, const SweepPlan& rows, const AdvectionStep& advection)
{
    update_surface_rows(s);
    mirror_side_columns(s.fields.temp, ni, s.grid.nj);  // ends on a barrier: jtop complete
    HeatSourceStep heat;
    heat_source_step(s, heat);
    const int* jtop = s.surface.jtop.data();
    // Surface rows whose column has a coupled node below (row 0 above a
    // surface in the top row is the surface temperature already).
    int lo = s.grid.nj, hi = 0;
    for (int i = 1; i <= 999; ++i)
        if (jtop[i] >= 1 && jtop[i] <= s.grid.nj - 2) {
            lo = std::min(lo, jtop[i]);
            hi = std::max(hi, jtop[i]);
        }
    Array2<float>& half = s.grouping.first_pass_half;
    if (lo <= hi) advected_horizontal_rows(s, rows, advection, heat, lo, hi, half);
#pragma omp barrier
#pragma omp for schedule(static)
    for (int i = 1; i <= 999; ++i) {
        const int j = jtop[i];
        s.grouping.surface_values[static_cast<std::size_t>(i)] =
            j >= 1 && j <= s.grid.nj - 2 ? vertical_rhs(s, half, i, j) : 0.0f;
    }
}

}  // namespace

void take_pending_heat_step(ModelState& s)
{
    const int passes = s.grouping.pending;
    if (passes == 0) return;
    s.grouping.pending = 0;
    if (passes > 1 && batched_sweeps(s)) {
        take_grouped_heat_step(s, passes);
    } else {
        // One pass (a phase of groups of one, or a group cut short): the
        // exact step, which the grouped step of one pass is bit for bit; a
        // grid with too few rows has groups of one.
        const TemperaturePlan plan = plan_temperature_step(s);
        if (plan.one_region()) {
#pragma omp parallel
            temperature_blocks(s, plan, true);
        } else {
            temperature_step(s);
            surface_reset(s);
        }
    }
    if (!s.grouping.waiting.empty()) {
        check_temperature_field(s, "thermal history");
        complete_waiting_samples(s, passes);
    }
}

void take_grouped_heat_step(ModelState& s, int passes)
{
    Array2<float>& half = s.grouping.first_pass_half;
    if (half.empty()) half.allocate(0, ni + 1, 0, s.grid.nj);
    const SweepPlan rows = plan_row_sweep(s);
    const AdvectionStep advection = advection_step(s, ni, s.phase.adv_coef);
#pragma omp parallel
    first_pass_surface(s, rows, advection);

    // The step of all the passes: their time step, its coefficients and
    // heat, the surface nodes of the first pass; then the phase's own again.
    const float dt = s.clock.dt;
    const PhaseValues one_pass = s.phase;
    s.clock.dt = f32(static_cast<double>(dt) * passes);
    set_conduction_coefficients(s);
    TemperaturePlan plan = plan_temperature_step(s);
    plan.sweeps.surface_values = s.grouping.surface_values.data();
#pragma omp parallel
    temperature_blocks(s, plan, true);
    s.phase = one_pass;
    s.clock.dt = dt;
}

void finish_heat_groups(ModelState& s)
{
    if (grouped_heat(s)) take_pending_heat_step(s);
}

}  // namespace heatramp
