// The main time loop: each pass begins a phase when its start is reached,
// records the thermal histories when due, advances the model time, and
// (unless the run time is reached) moves the surface, the rock and the
// temperature field by one step and records the samples when due.  At the
// end the final relief is flexed and the driver's tables are written.
#include "heatramp/time_loop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "heatramp/flexure/flexural_response.h"
#include "heatramp/grid/model_setup.h"
#include "heatramp/input/run_inputs.h"
#include "heatramp/kinematics/begun_phases.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/output/field_tables.h"
#include "heatramp/output/recording_schedule.h"
#include "heatramp/output/run_tables.h"
#include "heatramp/output/sample_tables.h"
#include "heatramp/output/thermal_histories.h"
#include "heatramp/surface/denudation_surface.h"
#include "heatramp/surface/load_profile.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/grouped_heat_step.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"
#include "heatramp/thermal/temperature_range.h"
#include "recordio/convert.h"

namespace heatramp {

namespace {

// Step length of the current phase in Myr.
double step_myr(const ModelState& s) { return static_cast<double>(s.clock.dt) * s.grid.tscale; }

// One updating line on standard error showing the model time reached and the
// share of the run done, when standard error is a terminal; nothing at all
// otherwise.  The clock is read every 64 passes and the line rewritten at
// most every half second.
class ProgressLine {
public:
    ProgressLine(float run_time, bool quiet) : on_(!quiet && isatty(2) == 1), run_time_(run_time) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { erase(); }

    void tick(float time)
    {
        if (!on_ || (++passes_ & 63u) != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(500)) return;
        last_ = now;
        const double done = run_time_ > 0.0f ? 100.0 * time / run_time_ : 100.0;
        const int n = std::snprintf(text_, sizeof text_, "\rheatramp: %.3f of %.3f Myr, %3d %%",
                                    static_cast<double>(time), static_cast<double>(run_time_),
                                    static_cast<int>(done));
        if (n <= 0) return;
        width_ = std::strlen(text_) - 1;
        std::fputs(text_, stderr);
        std::fflush(stderr);
        shown_ = true;
    }

    // "\r", blanks over the line, "\r": the terminal line is left empty.
    void erase()
    {
        if (!shown_) return;
        std::fputc('\r', stderr);
        for (std::size_t k = 0; k < width_; ++k) std::fputc(' ', stderr);
        std::fputc('\r', stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    float run_time_;
    unsigned passes_ = 0;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point last_{};
    char text_[96] = {};
};

// Phase change: velocity field, time step, temperature table of the phase,
// frictional heating rate, next phase, conduction coefficients.
void begin_phase(ModelState& s)
{
    const int row = s.clock.iphase;
    set_fault_velocity_field(s, row, ni, s.h);
    set_time_step(s);
    if (s.record.tables) {
        check_temperature_field(s, isotherm_file_name(row).c_str());
        write_temperature_field(s, ni, row, 1, 1);
    }
    set_shear_rate(s, row);
    ++s.clock.iphase;
    set_conduction_coefficients(s);
    set_heat_group(s);
}

// The model time must grow in every pass up to run_time, or the loop would
// never end: the step of every phase the loop may begin has to reach one unit
// in the last place of a 4-byte real at run_time.  Only rates of about 10^5
// km/Myr and more come near; the step is the time-step rule's own.
void refuse_stalled_time(const ModelState& s)
{
    const float rt = s.p.run_time;
    const double ulp = static_cast<double>(std::nextafter(rt, INFINITY)) - rt;
    const int last = std::min(s.h.history_end - 1, max_history);
    float latest_start = 0.0f;
    for (int k = 1; k <= last; ++k) {
        latest_start = std::max(latest_start, s.h.phase_start[k]);
        if (k > 1 && !(latest_start < rt)) break;
        const float vel_max = phase_vel_max(s.h, k, s.grid.pe_unit);
        if (vel_max == 0.0f) continue;  // keeps the step before it, or the 0.02 Myr cap
        const double step = static_cast<double>(moving_phase_step(s.grid, vel_max)) * s.grid.tscale;
        if (step >= ulp) continue;
        char msg[240];
        std::snprintf(msg, sizeof msg,
                      "vhist2.in: the time step of phase %d (%g Myr) is too small to advance "
                      "the model time to run_time %g",
                      k, step, static_cast<double>(rt));
        rio::stop(msg);
    }
}

// The work of a run is bounded: the time-step rule of each phase the loop
// begins, over its time up to run_time, may ask for at most max_steps passes.
// A step is 0.02 dz / rate Myr; with rates of at most 100 km/Myr (refused
// beyond as read) and rows of at least 20/376 km (the window), a 20 Myr run
// needs at most 1.9 million, a sensible one (20 km/Myr) under 400 000.
void refuse_excess_steps(const ModelState& s)
{
    const double cap = static_cast<double>(step_fraction) / s.grid.tscale;
    double steps = 0.0, dt = 0.0;
    bool moved = false;
    for_each_begun_phase(s, [&](const BegunPhase& ph) {
        const float vel_max = phase_vel_max(s.h, ph.k, s.grid.pe_unit);
        // As set_time_step: a phase without motion keeps the step of the one
        // before once a block has moved, and takes the cap before.
        if (vel_max != 0.0f) {
            dt = moving_phase_step(s.grid, vel_max);
            moved = true;
        } else if (!moved) {
            dt = cap;
        }
        const double step = dt * s.grid.tscale;
        if (step > 0.0) steps += ph.duration() / step;
        if (steps > max_steps) {
            char msg[300];
            std::snprintf(msg, sizeof msg,
                          "vhist2.in: the run needs more than %.0f time steps (%.3g by phase %d, "
                          "whose rates give steps of %g Myr); a run may take at most %d",
                          static_cast<double>(max_steps), steps, ph.k, step, max_steps);
            rio::stop(msg);
        }
    });
}

// "samp-pos2.dat" writes a sample's x and depth below the grid top in six
// columns with two decimals, so neither may exceed 999.99 km.  A sample moves
// with the rock, in each phase the loop begins at most at the faster block's
// rate (km/Myr) over the phase's time up to run_time, and stops once it has
// left the columns 1..ni-1 and rows 1..nj-1; a step moves it by at most 0.02
// row spacings.
void refuse_samples_beyond_their_fields(const ModelState& s)
{
    if (s.p.nsamp <= 0) return;
    double reach = 0.0;  // km
    for_each_begun_phase(
        s, [&](const BegunPhase& ph) { reach += ph.rate * ph.duration(); });
    const double step = static_cast<double>(step_fraction) * s.grid.dz;
    const double length = s.p.model_length;
    const double depth = static_cast<double>(s.p.model_depth) + air_layer;
    const double widest = max_sample_position;
    for (int k = 1; k <= s.p.nsamp; ++k) {
        const double x = length * s.samples.sample_col[k] / ni;
        const double z = depth * s.samples.sample_row[k] / s.grid.nj;
        const int ic = rio::itrunc(s.samples.sample_col[k]);
        const int jr = rio::itrunc(s.samples.sample_row[k]);
        const bool moves = 1 <= ic && ic <= ni - 1 && 1 <= jr && jr <= s.grid.nj - 1;
        const double x_max = moves ? std::min(x + reach, length + step) : x;
        const double z_max = moves ? std::min(z + reach, depth + step) : z;
        if (x_max <= widest && z_max <= widest) continue;
        const bool across = x_max > widest;
        char msg[320];
        std::snprintf(msg, sizeof msg,
                      "param2.in: sample %d may reach %s %.2f km (from %.2f km, with at most "
                      "%.2f km of motion in the run); samp-pos2.dat holds positions up to %.2f km",
                      k, across ? "x =" : "a depth below the grid top of", across ? x_max : z_max,
                      across ? x : z, reach, widest);
        rio::stop(msg);
    }
}

// The grid ends zsurf (about 10 km, the air layer) above the datum: a land
// surface above it is outside the model (its rock has no top boundary).
void refuse_surface_above_grid(const ModelState& s)
{
    const float* topo = s.surface.topo.data();
    const float* highest = std::min_element(topo + 1, topo + 1000);
    if (*highest >= 0.0f) return;
    char msg[300];
    std::snprintf(msg, sizeof msg,
                  "the land surface rises above the top of the grid at model time %.4f Myr "
                  "(column %d, %.3f km above the datum; the grid ends %.3f km above it)",
                  static_cast<double>(s.clock.time), static_cast<int>(highest - topo),
                  static_cast<double>(s.grid.zsurf) - *highest, static_cast<double>(s.grid.zsurf));
    rio::stop(msg);
}

// The relief rule is formed in every step from the ground motion of column 1
// up to denud_end, and a step whose rule is undefined (a tau that is not
// positive, say, when the throw counts slip the footwall makes only after
// denud_end, or a fault far outside the section) would stop the run half
// way.  So the surface path of the loop is rehearsed here, before any table
// exists: the same phase changes, time steps, ground motion and denudation
// surface, by the same functions, on a copy of the few parts they touch.  The
// rule and its refusals read the ground motion of column 1 alone, so only
// that column is moved and built, and the surface of every column only in
// the steps where it could reach the top of the grid (to refuse relief
// above it).  The rehearsal stops with the loop's own message; the loop then
// never does.
void rehearse_surface_path(const ModelState& s)
{
    if (!(s.clock.time <= denud_end)) return;
    auto r = std::make_unique<ModelState>();
    r->p = s.p;
    r->h = s.h;
    r->grid = s.grid;
    r->surface = s.surface;
    r->clock = s.clock;
    r->phase = s.phase;
    r->fields.vel = s.fields.vel;
    const double share = largest_relief_share(r->surface.surface_factor);
    for (;;) {
        if (r->clock.time >= r->h.phase_start[r->clock.iphase]) {
            set_fault_velocity_field(*r, r->clock.iphase, ni, r->h);
            set_time_step(*r);
            ++r->clock.iphase;
        }
        r->clock.time = static_cast<float>(static_cast<double>(r->clock.time) + step_myr(*r));
        if (r->clock.time >= r->h.phase_start[r->h.history_end]) return;
        // After denud_end the surface stays as built.
        if (r->clock.time > denud_end) return;
        ground_motion(*r, r->surface.topo, r->clock.dt, r->surface.surf_uplift, 1);
        const bool may_reach_top =
            highest_possible_relief(share, r->surface.surf_uplift[1]) >=
            r->grid.zsurf;
        update_denudation_surface(*r, r->surface.topo, r->surface.surface_factor, r->p.run_time,
                                  r->surface.surf_uplift, r->h.throw_, r->surface.topo_centre,
                                  r->clock.fault_start, denud_end, may_reach_top ? ni : 1);
        if (may_reach_top) refuse_surface_above_grid(*r);
    }
}

// The markers, the temperature step and (with reset_surface) the surface
// reset in one parallel region: the markers read the velocity and the land
// surface and write only their own fields, which the temperature step does
// not touch, so their rows are shared out (dynamically, without a barrier)
// beside the row sweep, to the threads as they finish their rows.
//
// A fit's model pass (tables off) moves only the markers of the nodes it
// follows, whose histories it keeps; its temperature step (reset included)
// then takes a parallel region of its own, or in search mode waits for the
// pass that completes its group.
void move_rock_and_heat(ModelState& s, bool reset_surface)
{
    if (!s.record.heat) {
        advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
        return;
    }
    const MarkerStep markers =
        marker_step(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
    if (!s.record.tables) {
        advance_followed_markers(s, s.surface.topo, markers);
        if (grouped_heat(s)) {
            count_moved_pass(s);
            return;
        }
        const TemperaturePlan heat = plan_temperature_step(s);
        if (!heat.one_region()) {
            temperature_step(s);
            if (reset_surface) surface_reset(s);
            return;
        }
#pragma omp parallel
        temperature_blocks(s, heat, reset_surface);
        return;
    }
    const TemperaturePlan heat = plan_temperature_step(s);
    if (!heat.one_region()) {
#pragma omp parallel
        advance_marker_rows(s, s.surface.topo, markers);
        temperature_step(s);
        if (reset_surface) surface_reset(s);
        return;
    }
#pragma omp parallel
    {
        const int top = temperature_row_blocks(s, heat, reset_surface);
        advance_marker_rows(s, s.surface.topo, markers);
        temperature_column_blocks(s, heat, reset_surface, top);
    }
}

// "Sample k reached the surface at t Myr (age Ma)" for each sample eroded
// during the run.
void report_surfaced_samples(const ModelState& s)
{
    for (int k = 1; k <= s.p.nsamp; ++k) {
        const float t = s.samples.surf_time[k];
        if (!(t > 0.0f)) continue;
        char line[120];
        std::snprintf(line, sizeof line, "Sample %d reached the surface at %.3f Myr (%.3f Ma)", k,
                      static_cast<double>(t),
                      static_cast<double>(s.p.start_age) - static_cast<double>(t));
        rio::console().write_record(line);
    }
}

} // namespace

void check_before_loop(const ModelState& s)
{
    refuse_samples_beyond_their_fields(s);
    check_relief_rule(s);
    refuse_stime_overflow(s);
    refuse_stalled_time(s);
    refuse_excess_steps(s);
    rehearse_surface_path(s);
}

void start_run(ModelState& s)
{
    read_run_parameters(s);
    read_velocity_history(s);
    read_surface_factors(s);
    set_up_model(s);
    check_before_loop(s);
    write_geotherm_table(s);
    open_run_tables(s);
}

bool run_pass(ModelState& s)
{
    // Search mode: the passes whose temperature step waits are stepped before
    // a phase changes the velocity field and the time step.
    if (heat_due_before_pass(s)) take_pending_heat_step(s);

    // 1. Phase change: at most one per pass, equality admitted.
    if (s.clock.time >= s.h.phase_start[s.clock.iphase]) begin_phase(s);

    // 2. Thermal-history samples: one for each multiple of dtage the pass has
    // reached, and the last pass before the end.
    const double step = step_myr(s);
    const double time = s.clock.time;
    const int due_samples = history_samples_due(time, step, s.p.run_time, s.clock.iage);
    if (due_samples > 0 && s.record.heat)
        check_temperature_field(s, s.record.tables ? "thist.dat" : "thermal history");
    for (int due = due_samples; due > 0; --due) {
        if (s.record.tables)
            record_thermal_histories(s, s.clock.iage, s.grid.nage);
        else if (s.record.heat)
            record_node_histories(s, s.clock.iage, s.grid.nage);
        ++s.clock.iage;
    }

    // 3. Time advance; 4. end test.
    s.clock.time = static_cast<float>(time + step);
    if (s.clock.time >= s.h.phase_start[s.h.history_end]) return false;

    // 5.-6. Ground motion and the land surface it builds.
    ground_motion(s, s.surface.topo, s.clock.dt, s.surface.surf_uplift);
    update_denudation_surface(s, s.surface.topo, s.surface.surface_factor, s.p.run_time,
                              s.surface.surf_uplift, s.h.throw_, s.surface.topo_centre,
                              s.clock.fault_start, denud_end);

    // 7. Relief snapshot, once: the first pass at or past topo_snap_time less
    // half a step.
    const double now = s.clock.time;
    if (s.record.tables && relief_snapshot_due(now, step, s.clock.snapshot_written)) {
        write_relief_snapshot(s);
        s.clock.snapshot_written = true;
    }

    // 8.-10. The rock samples, the tracked rock and the temperature field
    // (advection, heat sources, conduction), and 12. the surface and air
    // nodes back to 25 degC, unless 11. the samples are recorded in between.
    const bool samples_due =
        s.record.tables &&
        s.clock.isampout * (static_cast<double>(s.p.start_age) / sample_divisions) <= now;
    if (s.record.tables) advance_samples(s, ni, s.grid.dx, s.clock.dt);
    move_rock_and_heat(s, !samples_due);

    // 11. Sample output, at most one per pass; then 12.
    if (samples_due) {
        ++s.clock.isampout;
        record_samples(s, ni, s.p.start_age);
        check_temperatures(s, s.samples.sample_temp.data() + 1, s.p.nsamp, "chist2.dat");
        surface_reset(s);
    }
    return true;
}

void run_passes(ModelState& s)
{
    ProgressLine progress(s.p.run_time, s.quiet);
    while (run_pass(s)) {
        progress.tick(s.clock.time);
        runtime::retune_threads(s.threads);
    }
    progress.erase();
    finish_heat_groups(s);
    check_history_samples(s);
}

void finish_run(ModelState& s)
{
    // No operation writes the sample and history tables after the loop.
    s.tables.chist2.close();
    s.tables.samp_pos2.close();
    s.tables.thist.close();

    // 1. Shift of the stretching zone (m): columns between topo_centre and the
    // middle column, an integer expression, times the column spacing in m.
    s.surface.zone_offset = static_cast<float>(((1000 - 2 * s.surface.topo_centre) / 2) *
                                               static_cast<double>(s.grid.dx) * 1000.0);
    // 2.-4. Load profile, flexure with the column spacing in metres, flexed
    // surface (column 0 from column 1).  s.grid.dx itself stays in km: no callee
    // reads it during the flexure.
    pack_load_profile(s.surface.topo, s.surface.load_profile, ni, nfft, s.surface.ref_level);
    const float dx_m = static_cast<float>(static_cast<double>(s.grid.dx) * 1000.0);
    flexural_response(s.surface.load_profile, s.surface.flexed_profile, nfft, s.surface.zone_offset,
                      dx_m);
    unpack_load_profile(s.surface.flex, s.surface.flexed_profile, ni, nfft, s.surface.ref_level);
    s.surface.flex[0] = s.surface.flex[1];

    // 5. Final relief; 6. last temperature-field table, iphase as the loop
    // left it.
    write_surface_table(s);
    check_temperature_field(s, isotherm_file_name(s.clock.iphase).c_str());
    write_temperature_field(s, ni, s.clock.iphase, 1, 1);

    // 7. Stored window, run header, "param.dat" and "par-tkt.dat".
    const StoredWindow w = stored_window(s);
    store_run_header(s, w);
    write_header_tables(s, w);

    // 8. One more step for the tracked rock, with the last dt and the final time.
    advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);

    // 9. "posit.dat" and "stime.dat"; 10. the normal end, after a line for
    // each sample whose rock reached the land surface.
    write_position_tables(s, w);
    if (!s.quiet) report_surfaced_samples(s);
    rio::stop_normal(s.quiet ? "" : "END without AGE Matrix Calculation");
}

void run_time_loop(ModelState& s)
{
    run_passes(s);
    finish_run(s);
}

} // namespace heatramp
