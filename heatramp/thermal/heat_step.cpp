// One temperature step after the advection: the land-surface row of every
// column, the heat sources, the two conduction sweeps; and the reset of the
// surface and air nodes to the surface temperature.
#include "heatramp/thermal/heat_step.h"

#include <algorithm>

#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/simd.h"
#include "recordio/convert.h"

namespace heatramp {

using namespace lanes;

void update_surface_rows(ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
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

void surface_reset(ModelState& s)
{
    update_surface_rows(s);
    const float t_surf = f32(static_cast<double>(surface_temp) / s.grid.tbase);
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= 999; ++i)
        for (int j = s.surface.jtop[i]; j >= 0; --j) s.fields.temp(i, j) = t_surf;
}

}  // namespace heatramp
