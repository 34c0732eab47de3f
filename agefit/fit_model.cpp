// The model runs of a fit: heatramp's set-up, time loop, markers and
// temperature step, with the run recording of a fit (no table written).
#include "agefit/fit_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "heatramp/grid/model_setup.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/model_state.h"
#include "heatramp/output/run_tables.h"
#include "heatramp/time_loop.h"
#include "recordio/recordio.h"

namespace agefit {

using heatramp::ModelState;

// For example, 12.34567 comes back as 12.346. When the field cannot be parsed, v is returned as it
// was.
float printed_f103(float v)
{
    std::string field;
    rio::append_fixed_real(field, v, 10, 3);
    float x = 0.0f;
    if (!rio::parse_fixed_real(field, 3, x)) return v;
    return x;
}

namespace {

// A model state holding the inputs, set up for a run that writes no table.
std::unique_ptr<ModelState> set_up(const ModelInputs& in, bool heat)
{
    // Both passes of a fit start here, so they share the same inputs and differ only in what is
    // recorded. The inputs must be copied before set_up_model, which works on the state they fill.
    auto s = std::make_unique<ModelState>();
    s->p = in.p;
    s->h = in.h;
    s->grid.dip_rad = in.dip_rad;
    s->surface.surface_factor = in.surface_factor;
    s->record.tables = false;
    s->record.heat = heat;
    // Search mode applies to the temperature run alone; the pass that only moves rock ignores it.
    s->record.search_mode = heat && in.search_mode;
    s->record.console = false;
    s->quiet = true;
    s->threads = in.threads;
    heatramp::set_up_model(*s);
    return s;
}

// Goes through the printed text rather than multiplying by 1000, so the rounding is that of the
// table: 123.4567 prints as 123.457 and becomes 123457.
int32_t printed_milli(float v)
{
    std::string field;
    rio::append_fixed_real(field, v, 10, 3);
    int64_t m = 0;
    // A value too wide for ten characters is reported as an error instead of being stored.
    if (field.size() != 10 || !rio::field_milli(field.data(), m))
        rio::runtime_error("thermal history", "a temperature of " + field + " does not fit F10.3");
    return static_cast<int32_t>(m);
}

}  // namespace

ModelInputs read_model_inputs(const heatramp::InputOverrides& o)
{
    // A temporary state receives what heatramp's readers produce, and only the inputs are kept.
    // threads and search_mode keep their defaults for the caller to set.
    auto s = std::make_unique<ModelState>();
    heatramp::read_run_parameters(*s, o);
    heatramp::read_velocity_history(*s, o);
    heatramp::read_surface_factors(*s, o);
    ModelInputs in;
    in.p = s->p;
    in.h = s->h;
    in.dip_rad = s->grid.dip_rad;
    in.surface_factor = s->surface.surface_factor;
    return in;
}

RockPaths trace_rock(const ModelInputs& in)
{
    auto state = set_up(in, false);
    ModelState& s = *state;
    heatramp::check_before_loop(s);
    heatramp::run_passes(s);
    // The markers and the stored window are read only after this step, so the end positions
    // include it.
    heatramp::advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);

    const heatramp::StoredWindow w = heatramp::stored_window(s);
    RockPaths r;
    ages::RunHeader& h = r.header;
    // The header holds values rounded as printed, while dx, dz and zsurf below keep the model's
    // own precision. The two can differ in the last digits. The header must be complete before
    // rows() and last_tracked() are used.
    h.model_length = printed_f103(s.p.model_length);
    h.model_depth = printed_f103(s.p.model_depth);
    h.dip_rad = printed_f103(s.grid.dip_rad);
    h.run_time = printed_f103(s.p.run_time);
    h.start_age = printed_f103(s.p.start_age);
    h.tbase = printed_f103(s.grid.tbase);
    h.dtage = printed_f103(heatramp::dtage);
    h.samples = s.clock.iage - 1;
    h.j1 = w.j1;
    h.j2 = w.j2;
    h.j3 = w.j3;
    h.air_layer = printed_f103(heatramp::air_layer);
    r.dx = s.grid.dx;
    r.dz = s.grid.dz;
    r.zsurf = s.grid.zsurf;
    r.nj = s.grid.nj;
    r.fault_column = s.phase.ifault;
    r.halfwidth = s.p.fault_halfwidth;

    const double depth_scale = static_cast<double>(s.p.model_depth) + 10.0;
    const double start_age = s.p.start_age;
    const auto& mx = s.fields.marker.comp(1);
    const auto& mz = s.fields.marker.comp(2);
    r.row_start.assign(static_cast<std::size_t>(h.rows()), 0);
    for (int k = 0; k < h.rows(); ++k) {
        // The start of a row is the number of nodes stored before it. With 3 tracked columns in
        // row 0 and 2 in row 1 the starts are 0 and 3, and node_index(1, 2) is 4. All per-node
        // vectors are filled together in this order.
        r.row_start[static_cast<std::size_t>(k)] = static_cast<int>(r.node_row.size());
        const int j = w.j1 + k;
        for (int i = 1; i <= h.last_tracked(k); ++i) {
            r.node_row.push_back(k);
            r.node_col.push_back(i);
            // Marker positions are in grid units. With a depth scale of 60 km, 600 rows, z = 200
            // and a datum at 10 km, the rock lies 20 km down and its elevation is -10 km.
            const float c = mx(i, j), z = mz(i, j);
            r.underground.push_back(z >= 0.0f ? 1 : 0);
            r.end_x.push_back(static_cast<float>(c * static_cast<double>(s.grid.dx)));
            // posit.dat's depth below the datum, with the sign of an elevation.
            r.end_elevation.push_back(static_cast<float>(-(depth_scale * z / s.grid.nj -
                                                           static_cast<double>(s.grid.zsurf))));
            r.stime.push_back(
                printed_f103(static_cast<float>(start_age - s.fields.surf_time(i, j))));
        }
    }
    // Columns run from 0 to ni inclusive, hence the extra element.
    r.surface_elevation.resize(heatramp::ni + 1);
    for (int i = 0; i <= heatramp::ni; ++i)
        r.surface_elevation[static_cast<std::size_t>(i)] = static_cast<float>(
            static_cast<double>(s.grid.zsurf) - static_cast<double>(s.surface.topo[i]));
    return r;
}

NodeHistories run_thermal_model(const ModelInputs& in, const RockPaths& rock,
                                const std::vector<int>& nodes, bool depths)
{
    // Starts again from a fresh state, so `rock` must have been traced from the same inputs for
    // its node indices to mean the same rock here.
    auto state = set_up(in, true);
    ModelState& s = *state;
    s.record.node_depths = depths;
    // The nodes have to be registered before run_passes, as their histories are recorded during
    // the run. Their order, repeats included, becomes the order of the results.
    for (const int n : nodes) {
        s.record.node_col.push_back(rock.node_col[static_cast<std::size_t>(n)]);
        s.record.node_row.push_back(rock.node_row[static_cast<std::size_t>(n)]);
    }
    heatramp::run_passes(s);

    NodeHistories out;
    const std::size_t count = nodes.size();
    out.samples = s.record.samples;
    out.temps_milli.resize(count * static_cast<std::size_t>(out.samples));
    // The record is stored sample by sample, the result node by node. With 3 nodes and 4 samples,
    // node 2 at sample 1 moves from index 5 to index 9.
    for (int k = 0; k < out.samples; ++k)
        for (std::size_t n = 0; n < count; ++n)
            out.temps_milli[n * static_cast<std::size_t>(out.samples) + k] =
                printed_milli(s.record.node_temp[static_cast<std::size_t>(k) * count + n]);
    // Depths are copied unrounded, unlike the temperatures and the exhum values.
    if (depths) {
        out.depth_km.resize(count * static_cast<std::size_t>(out.samples));
        for (int k = 0; k < out.samples; ++k)
            for (std::size_t n = 0; n < count; ++n)
                out.depth_km[n * static_cast<std::size_t>(out.samples) + k] =
                    s.record.node_depth[static_cast<std::size_t>(k) * count + n];
    }
    out.exhum.resize(count);
    for (std::size_t n = 0; n < count; ++n) out.exhum[n] = printed_f103(s.record.node_exhum[n]);
    return out;
}

}  // namespace agefit
