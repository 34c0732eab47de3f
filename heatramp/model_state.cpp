// The tracked window rows and the allocation of the per-node fields.
#include "heatramp/model_state.h"

#include "recordio/convert.h"

namespace heatramp {

WindowRows window_rows(const ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    // Rows count from the grid top, 10 km above the datum: nj = 600 and model_depth = 50 give rows
    // 100 and 300.
    return {rio::itrunc(s.grid.nj * 10.0 / depth), rio::itrunc(s.grid.nj * (10.0 + 20.0) / depth)};
}

// Needs s.grid.nj and s.p.model_depth set first, since both fix the array sizes.
void allocate_fields(ModelState& s)
{
    const int nj = s.grid.nj;
    s.fields.temp.allocate(0, ni + 1, 0, nj);
    s.fields.temp_adv.allocate(0, ni + 1, 0, nj);
    s.fields.temp_half.allocate(0, ni + 1, 0, nj);
    s.fields.surf_time.allocate(0, ni + 1, 0, nj);
    s.fields.marker.allocate(1, ni + 1, 1, nj);
    s.fields.vel.allocate(1, ni + 1, 1, nj);
    s.fields.exhum_step.allocate(0, ni + 1, 0, max_window - 1);
    const WindowRows w = window_rows(s);
    // Inclusive upper bound: window rows 100 to 300 give 200, and an inverted window still keeps
    // row 0.
    const int last = w.j2 - w.j1 < 0 ? 0 : w.j2 - w.j1;
    s.histories.thist_prev.allocate(0, ni + 1, 0, last);
    s.histories.thist_cur.allocate(0, ni + 1, 0, last);
}

} // namespace heatramp
