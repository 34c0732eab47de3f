#include "heatramp/model_state.h"

#include "recordio/convert.h"

namespace heatramp {

WindowRows window_rows(const ModelState& s)
{
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    return {rio::itrunc(s.nj * 10.0 / depth), rio::itrunc(s.nj * (10.0 + 20.0) / depth)};
}

void allocate_fields(ModelState& s)
{
    const int nj = s.nj;
    s.temp.allocate(0, ni + 1, 0, nj);
    s.temp_adv.allocate(0, ni + 1, 0, nj);
    s.temp_half.allocate(0, ni + 1, 0, nj);
    s.surf_time.allocate(0, ni + 1, 0, nj);
    s.marker.allocate(1, ni + 1, 1, nj);
    s.vel.allocate(1, ni + 1, 1, nj);
    s.exhum_step.allocate(0, ni + 1, 0, max_window - 1);
    const WindowRows w = window_rows(s);
    const int last = w.j2 - w.j1 < 0 ? 0 : w.j2 - w.j1;
    s.thist_prev.allocate(0, ni + 1, 0, last);
    s.thist_cur.allocate(0, ni + 1, 0, last);
}

} // namespace heatramp
