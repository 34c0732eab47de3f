// One step of the temperature solver as the time loop takes it (advection,
// heat sources, both ADI sweeps, surface reset) on the worked-example grid (1001 x 231 nodes) and on
// the largest grid (1001 x 751 nodes), the two sweeps on their own, the
// markers' step and the ground motion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"

using heatramp::ModelState;

namespace {

// A 100 km section, 30 km below the datum, with nj rows; a fault moving both
// blocks, an uneven land surface and the steady geotherm of 60/30 mW/m^2.
std::unique_ptr<ModelState> make_state(int nj)
{
    auto s = std::make_unique<ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    s->p.fault_halfwidth = 1.0f;
    s->p.shear_stress = 0.05f;
    s->p.heat_prod_depth = 10.0f;
    s->p.run_time = 20.0f;
    s->grid.dx = 0.1f;
    s->grid.nj = nj;
    s->grid.dz = static_cast<float>(40.0 / nj);
    s->grid.jsurf = nj / 4;
    s->grid.zsurf = static_cast<float>(s->grid.jsurf * 40.0 / nj);
    s->grid.dip_rad = static_cast<float>(std::atan(static_cast<double>(s->grid.dx) / s->grid.dz));
    s->grid.dzn = static_cast<float>(1.0 / nj);
    s->grid.tbase = 552.9f;
    s->grid.base_grad = 13.99f;
    s->grid.tscale = 28.52f;
    s->grid.pe_unit = 0.9506f;
    s->grid.heat_prod_nd = 2.17f;
    s->grid.bottom_flux_nd = static_cast<float>(30.0 / 2.25 * s->grid.dz / s->grid.tbase);
    heatramp::allocate_fields(*s);
    for (int j = 0; j <= nj; ++j) {
        const double d = std::max(0.0, j * 40.0 / nj - s->grid.zsurf);
        const double t = d * 30.0 / 2.25 + 25.0 + (1.0 - std::exp(-d / 10.0)) * 30.0 * 10.0 / 2.25;
        for (int i = 0; i <= 1000; ++i)
            s->fields.temp(i, j) = static_cast<float>(t / s->grid.tbase);
    }
    for (int i = 0; i <= 1000; ++i)
        s->surface.topo[i] = static_cast<float>(s->grid.zsurf - 2.0 * std::sin(i * 0.006));
    s->h.footwall_rate[1] = -2.0f;
    s->h.hanging_rate[1] = 3.0f;
    s->h.fault_x[1] = 40.0f;
    s->h.flat_depth[1] = 20.0f;
    s->h.flat_depth[2] = 20.0f;
    heatramp::set_fault_velocity_field(*s, 1, heatramp::ni, s->h);
    heatramp::set_time_step(*s);
    heatramp::set_shear_rate(*s, 1);
    s->clock.iphase = 2;
    heatramp::set_conduction_coefficients(*s);
    return s;
}

void BM_heat_step(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        heatramp::advance_samples(*s, heatramp::ni, s->grid.dx, s->clock.dt);
        heatramp::temperature_step(*s);
        heatramp::surface_reset(*s);
        benchmark::DoNotOptimize(s->fields.temp(500, s->grid.nj / 2));
    }
    state.SetItemsProcessed(state.iterations() * 1001 * (state.range(0) + 1));
}

// The same as most passes of the loop take it: the step and the reset in one
// parallel region, the rows above every column's surface not solved.
void BM_heat_step_skip_air(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        heatramp::advance_samples(*s, heatramp::ni, s->grid.dx, s->clock.dt);
        const heatramp::TemperaturePlan plan = heatramp::plan_temperature_step(*s);
#pragma omp parallel
        heatramp::temperature_blocks(*s, plan, true);
        benchmark::DoNotOptimize(s->fields.temp(500, s->grid.nj / 2));
    }
    state.SetItemsProcessed(state.iterations() * 1001 * (state.range(0) + 1));
}

void BM_horizontal_sweep(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                 s->phase.adv_coef);
    heatramp::update_surface_rows(*s);
    for (auto _ : state) {
        if (state.range(1)) heatramp::horizontal_sweep_per_line(*s);
        else heatramp::horizontal_sweep(*s);
        benchmark::DoNotOptimize(s->fields.temp_half(500, s->grid.nj / 2));
    }
}

void BM_vertical_sweep(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                 s->phase.adv_coef);
    heatramp::update_surface_rows(*s);
    heatramp::horizontal_sweep(*s);
    for (auto _ : state) {
        if (state.range(1)) heatramp::vertical_sweep_per_line(*s);
        else heatramp::vertical_sweep(*s);
        benchmark::DoNotOptimize(s->fields.temp(500, s->grid.nj / 2));
    }
}

// The other parts of a heat step on their own: the advection (with the
// samples), the heat sources (radiogenic and frictional) and the surface reset.
void BM_advection(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        heatramp::advect_temperature(*s, s->fields.temp_adv, heatramp::ni, s->grid.dx, s->clock.dt,
                                     s->phase.adv_coef);
        benchmark::DoNotOptimize(s->fields.temp_adv(500, s->grid.nj / 2));
    }
}

void BM_heat_sources(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    heatramp::update_surface_rows(*s);
    for (auto _ : state) {
        heatramp::add_heat_sources(*s);
        benchmark::DoNotOptimize(s->fields.temp_adv(500, s->grid.nj / 2));
    }
}

void BM_surface_reset(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    heatramp::update_surface_rows(*s);
    for (auto _ : state) {
        heatramp::surface_reset(*s);
        benchmark::DoNotOptimize(s->fields.temp(500, 1));
    }
}

// The markers of the tracked window (datum row to 20 km below it), every one
// still below the surface; a step of 1e-6 keeps them there however many
// iterations run.
void BM_markers(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    const int nj = s->grid.nj;
    s->fields.surf_time.fill(s->p.run_time + 1.0f);
    for (int j = 1; j <= nj; ++j)
        for (int i = 1; i <= 1001; ++i) {
            s->fields.marker(1, i, j) = static_cast<float>(i);
            s->fields.marker(2, i, j) = static_cast<float>(j);
        }
    const heatramp::WindowRows w = heatramp::window_rows(*s);
    for (auto _ : state) {
        heatramp::advance_markers(*s, s->surface.topo, s->grid.dx, 1e-6f, s->p.run_time);
        benchmark::DoNotOptimize(s->fields.marker(2, 500, w.j1));
    }
}

// The ground motion of every column at its land-surface row: serial in the
// loop, and once more per step in the rehearsal of the surface path.
void BM_ground_motion(benchmark::State& state)
{
    auto s = make_state(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        heatramp::ground_motion(*s, s->surface.topo, 1e-6f, s->surface.surf_uplift);
        benchmark::DoNotOptimize(s->surface.surf_uplift[500]);
    }
}

} // namespace

BENCHMARK(BM_heat_step)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heat_step_skip_air)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
// Second argument 1: the plain form with one solve_tridiagonal call per grid line.
BENCHMARK(BM_horizontal_sweep)->Args({230, 0})->Args({230, 1})->Args({750, 0})->Args({750, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vertical_sweep)->Args({230, 0})->Args({230, 1})->Args({750, 0})->Args({750, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_advection)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heat_sources)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_surface_reset)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ground_motion)->Arg(230)->Arg(750)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_markers)->Arg(230)->Arg(750)->Unit(benchmark::kMillisecond);
