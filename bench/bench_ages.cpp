// Time per node of each age system on a path like those of a heatramp run:
// 5 Myr in samples of 0.1 Myr, from 280 °C at depth to the surface; and the
// apatite track-length distribution of a path of 50 such samples.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ages/systems.h"
#include "ages/track_length_distribution.h"

namespace {

ages::TTPath heatramp_like_path()
{
    std::vector<ages::PathPoint> pts = {{10.0, 280.0}};
    for (int k = 1; k <= 40; ++k) {
        const double f = k / 40.0;  // exhumed over 4 Myr, faster at first
        pts.push_back({10.0 - 0.1 * k, 25.0 + 255.0 * (1.0 - std::sqrt(f))});
    }
    pts.push_back({5.0, 25.0});
    return ages::TTPath(pts);
}

void system_per_node(benchmark::State& state, const char* name)
{
    const ages::Settings settings;
    const auto system = ages::AgeSystem::make(name, settings);
    const ages::TTPath path = heatramp_like_path();
    for (auto _ : state) benchmark::DoNotOptimize(system->compute(path).age_ma);
}

// 50 thermal-history samples of 0.1 Myr: from 280 °C to the surface at
// sample 45, then at the surface.
ages::TTPath fifty_sample_path()
{
    std::vector<ages::PathPoint> pts = {{10.0, 280.0}};
    for (int k = 1; k <= 50; ++k) {
        const double f = k < 45 ? k / 45.0 : 1.0;
        pts.push_back({10.0 - 0.1 * k, 25.0 + 255.0 * (1.0 - std::sqrt(f))});
    }
    return ages::TTPath(pts);
}

// The whole distribution of one path: refinement, populations, density.
void BM_aft_length_density(benchmark::State& state)
{
    const ages::ApatiteFT p;
    const ages::TTPath path = fifty_sample_path();
    for (auto _ : state) benchmark::DoNotOptimize(ages::aft_length_density(path, p).mean_um);
}

}  // namespace

BENCHMARK(BM_aft_length_density)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, ahe, "ahe")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, ahe_farley, "ahe-farley")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, zhe, "zhe")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, zhe_reiners, "zhe-reiners")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, aft, "aft")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, zft, "zft")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(system_per_node, dodson_ahe, "dodson-ahe")->Unit(benchmark::kMicrosecond);
