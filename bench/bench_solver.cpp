// One step of the temperature solver as the time loop takes it (advection,
// heat sources, both ADI sweeps, surface reset) on the worked-example grid
// (1001 x 231 nodes) and on the largest grid (1001 x 751 nodes), the two
// sweeps on their own, the markers' step and the ground motion; the floors of
// the step's arithmetic, and what a parallel region and a barrier cost.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/thermal/adi_sweeps.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"
#include "heatramp/thermal/simd.h"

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

// Floors of the heat step on one thread, measured on data in the L1 cache
// with no recurrence between nodes, four nodes at a time:
// - the float-double conversions a node below the land surface needs, and
//   next to nothing else: 25 widenings of float lanes to double and 8
//   roundings back to float (advection 8 and 2, the horizontal sweep 7 and 3,
//   the vertical 10 and 3), combined by bitwise ORs only;
// - the whole arithmetic of such a node: those conversions and the node
//   formulas of the advection, the radiogenic heat and both sweeps' right-hand
//   sides, forward and back steps (3 divisions, 11 products, 13 sums).
// The arithmetic fixes these operations, so the second is a floor of the
// step's time however its loops and memory are arranged.
constexpr int floor_nodes = 128;  // nodes per pass: at most 16.5 KB of data
constexpr int floor_margin = 4;   // nodes left out at each end: neighbours, not nodes
constexpr int conversions_in = 25;
constexpr int conversions_out = 8;

HEATRAMP_KERNEL
void convert_lanes(const float* in, float* out, int n)
{
    using namespace heatramp::lanes;
    typedef long long l4 __attribute__((vector_size(32)));
    for (int i = floor_margin; i < n - floor_margin; i += 4) {
        l4 acc[conversions_out];
#pragma GCC unroll 32
        for (int k = 0; k < conversions_out; ++k)
            acc[k] = reinterpret_cast<l4>(wide4(in + k * n + i));
#pragma GCC unroll 32
        for (int k = conversions_out; k < conversions_in; ++k)
            acc[k % conversions_out] |= reinterpret_cast<l4>(wide4(in + k * n + i));
#pragma GCC unroll 32
        for (int k = 0; k < conversions_out; ++k)
            store4(out + k * n + i, narrow(reinterpret_cast<d4>(acc[k])));
    }
}

// in[k * n + i]: input k of node i (k = 0 .. 22), out[k * n + i]: result k
// (0 .. 6).
HEATRAMP_KERNEL
void node_arithmetic(const float* in, float* out, int n)
{
    using namespace heatramp::lanes;
    const auto at = [&](int k, int i) __attribute__((always_inline)) {
        return wide4(in + k * n + i);
    };
    const double keep = 0.9, share = 0.05, tan_dip = 0.577, adv = 0.01, heat = 1e-4;
    const d4 a = splat(-0.05), b = splat(1.1), g = splat(-0.04);
    for (int i = floor_margin; i < n - floor_margin; i += 4) {
        const d4 tc = at(0, i);
        const f4 t_adv =
            narrow(tc - ((at(5, i) / tan_dip) * (wide4(in + i + 1) - wide4(in + i - 1)) +
                         at(6, i) * (at(4, i) - at(3, i))) *
                            adv);
        store4(out + i, narrow(wide(t_adv) + heat));
        store4(out + n + i, narrow(explicit_part(at(7, i), at(8, i), at(9, i), keep, share)));
        store4(out + 2 * n + i, narrow(thomas_forward(at(10, i), a, at(11, i), b)));
        store4(out + 3 * n + i, narrow(thomas_back(at(12, i), g, at(13, i))));
        store4(out + 4 * n + i, narrow(explicit_part(at(14, i), wide4(in + 14 * n + i - 1),
                                                     wide4(in + 14 * n + i + 1), keep, share)));
        store4(out + 5 * n + i, narrow(thomas_forward(at(17, i), at(18, i), at(19, i), at(20, i))));
        store4(out + 6 * n + i, narrow(thomas_back(at(21, i), at(22, i), at(15, i))));
    }
}

template <void (*kernel)(const float*, float*, int)>
void BM_floor(benchmark::State& state)
{
    const int n = floor_nodes;
    std::vector<float> in(static_cast<std::size_t>(conversions_in * n));
    std::vector<float> out(static_cast<std::size_t>(conversions_out * n));
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = 0.5f + 1e-4f * static_cast<float>(k % 997);
    for (auto _ : state) {
        kernel(in.data(), out.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (n - 2 * floor_margin));
}

// The fixed costs a pass pays for its threads: an empty parallel region (a
// pass opens one, a pass that records samples or histories more), and a
// barrier among the threads (a pass waits at three inside its region).
void BM_parallel_region(benchmark::State& state)
{
    for (auto _ : state) {
        int threads = 0;
#pragma omp parallel
        {
#pragma omp master
            threads = omp_get_num_threads();
        }
        benchmark::DoNotOptimize(threads);
    }
}

void BM_barrier(benchmark::State& state)
{
    constexpr int barriers = 1000;
    for (auto _ : state) {
#pragma omp parallel
        for (int k = 0; k < barriers; ++k) {
#pragma omp barrier
        }
    }
    state.SetItemsProcessed(state.iterations() * barriers);
}

} // namespace

BENCHMARK(BM_parallel_region)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_barrier)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_floor<convert_lanes>)->Name("BM_floor_conversions");
BENCHMARK(BM_floor<node_arithmetic>)->Name("BM_floor_node_arithmetic");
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
