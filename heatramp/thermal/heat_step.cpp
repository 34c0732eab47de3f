// One temperature step: the land-surface row of every column, the advection,
// the heat sources, the two conduction sweeps; and the reset of the surface
// and air nodes to the surface temperature.
#include "heatramp/thermal/heat_step.h"

#include <omp.h>

#include <algorithm>

#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

void update_surface_rows(ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    // Shared out when called in a parallel region (no barrier: the caller
    // waits where it needs the rows).
#pragma omp for schedule(static) nowait
    for (int i = 1; i <= 999; ++i) {
        // Rows above -1 or below nj behave alike (all coupled / all air); the
        // clamp keeps the surface reset inside the grid.
        const double x = std::clamp(s.grid.nj * static_cast<double>(s.surface.topo[i]) / depth,
                                    -1.0, static_cast<double>(s.grid.nj));
        s.surface.jtop[i] = rio::itrunc(x);
    }
}

void heat_step(ModelState& s)
{
    update_surface_rows(s);
    add_heat_sources(s);
    horizontal_sweep(s);
    vertical_sweep(s);
}

// Columns i0..i1-1 of row j (t[i] is temp(i, j)) at and above the surface
// take t_surf; the others keep their value.
HEATRAMP_KERNEL
static void reset_row(float* t, const int* jtop, int j, int i0, int i1, float t_surf)
{
    int i = i0;
    for (; i + 3 < i1; i += 4) {
        const i4 above = splat(j) <= load4(jtop + i);
        store4(t + i, above ? splat(t_surf) : load4(t + i));
    }
    for (; i < i1; ++i)
        if (j <= jtop[i]) t[i] = t_surf;
}

// Rows 0..top of columns c (top: the highest surface row among them) at and
// above the surface take t_surf.
static void reset_columns(ModelState& s, ColumnRange c, float t_surf)
{
    const int* jtop = s.surface.jtop.data();
    if (c.count <= 0) return;
    const int top = *std::max_element(jtop + c.first, jtop + c.first + c.count);
    for (int j = 0; j <= top; ++j)
        reset_row(s.fields.temp.row(j) - s.fields.temp.i0(), jtop, j, c.first, c.first + c.count,
                  t_surf);
}


TemperaturePlan plan_temperature_step(ModelState& s)
{
    return {advection_step(s, ni, s.phase.adv_coef), plan_sweeps(s)};
}

// The first row a step solves when the surface reset follows.  Rows above
// every column's surface are air that the reset sets to the surface
// temperature, and the rows below do not read them: the first row solved is
// at or above the surface in every column, so its horizontal right-hand side
// is its own advected value, and a column's rows below its surface see the
// rows above only through products 0 * u, which for finite u change at most
// the sign of a zero.  So the field after the reset is that of the whole
// step, unless the air held a non-finite value (excluded by the input
// limits) or the highest surface node a right-hand side of exactly -0 (a
// temperature of 0 where the air is at the surface temperature).
static int first_row_below_air(const ModelState& s)
{
    const int* jtop = s.surface.jtop.data();
    return std::clamp(*std::min_element(jtop + 1, jtop + 1000), 1, s.grid.nj - 1);
}

int temperature_row_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface)
{
    // The surface rows end on the barrier of the side copies; the row sweep
    // on none.
    update_surface_rows(s);
    mirror_side_columns(s.fields.temp, ni, s.grid.nj);
    HeatSourceStep heat;  // every thread forms the step's heat sources for itself
    heat_source_step(s, heat);
    const int top = reset_surface ? first_row_below_air(s) : 1;
    advected_horizontal_blocks(s, plan.sweeps, plan.advection, heat, top);
    return top;
}

void temperature_column_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface,
                               int top)
{
    // temp_half complete.
#pragma omp barrier
    vertical_blocks(s, plan.sweeps, top);
    if (!reset_surface) return;
    // The same static cut as the vertical sweep's: each thread resets the
    // nodes it has just solved.
    const int nb = plan.sweeps.column_blocks;
    const float t_surf = surface_temp_nd(s);
#pragma omp for schedule(static) nowait
    for (int b = 0; b < nb; ++b) reset_columns(s, column_range(b, nb), t_surf);
}

void temperature_blocks(ModelState& s, const TemperaturePlan& plan, bool reset_surface)
{
    const int top = temperature_row_blocks(s, plan, reset_surface);
    temperature_column_blocks(s, plan, reset_surface, top);
}

void temperature_step(ModelState& s)
{
    const TemperaturePlan plan = plan_temperature_step(s);
    if (!plan.one_region()) {
        // Too few rows for a block: through temp_adv, one pass at a time.
        advect_field(s, s.fields.temp_adv, plan.advection);
        heat_step(s);
        return;
    }
#pragma omp parallel
    temperature_blocks(s, plan, false);
}

void surface_reset(ModelState& s)
{
    // The surface rows are those the step formed: the land surface has not
    // moved since.  By the vertical sweep's blocks of columns, each thread on
    // the nodes it has just solved; row by row within a block.
    const float t_surf = surface_temp_nd(s);
    const int nb = column_block_count(omp_get_max_threads());
#pragma omp parallel for schedule(static)
    for (int b = 0; b < nb; ++b) reset_columns(s, column_range(b, nb), t_surf);
}

}  // namespace heatramp
