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

void temperature_step(ModelState& s)
{
    const AdvectionStep advection = advection_step(s, ni, s.phase.adv_coef);
    const SweepPlan plan = plan_sweeps(s);
    if (plan.rows_per_block == 0) {
        // Too few rows for a block: through temp_adv, one pass at a time.
        advect_field(s, s.fields.temp_adv, advection);
        heat_step(s);
        return;
    }
    // One parallel region for the step; each worksharing loop ends on a
    // barrier (the surface rows on that of the side copies).
#pragma omp parallel
    {
        update_surface_rows(s);
        mirror_side_columns(s.fields.temp, ni, s.grid.nj);
        HeatSourceStep heat;  // every thread forms the step's heat sources for itself
        heat_source_step(s, heat);
        advected_horizontal_blocks(s, plan, advection, heat);
        vertical_blocks(s, plan);
    }
}

void surface_reset(ModelState& s)
{
    // The surface rows are those the step formed: the land surface has not
    // moved since.
    const float t_surf = f32(static_cast<double>(surface_temp) / s.grid.tbase);
    const int* jtop = s.surface.jtop.data();
    const int top = *std::max_element(jtop + 1, jtop + 1000);
    // By the vertical sweep's blocks of columns, each thread on the nodes it
    // has just solved; row by row within a block.
    const int nb = column_block_count(omp_get_max_threads());
#pragma omp parallel for schedule(static)
    for (int b = 0; b < nb; ++b) {
        const ColumnRange c = column_range(b, nb);
        for (int j = 0; j <= top; ++j)
            reset_row(s.fields.temp.row(j) - s.fields.temp.i0(), jtop, j, c.first,
                      c.first + c.count, t_surf);
    }
}

}  // namespace heatramp
