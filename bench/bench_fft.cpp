// The complex FFT at the flexure's profile length, and the filter build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "heatramp/flexure/fft.h"
#include "heatramp/flexure/flexural_response.h"

namespace {

void BM_FOUR1_pair(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The n complex values take 2n reals in slots 1 to 2n, so the vector has one extra element and
    // slot 0 stays unused.
    std::vector<float> a(2 * n + 1);
    for (int e = 1; e <= 2 * n; ++e)
        a[e] = static_cast<float>(std::sin(0.001 * e));
    for (auto _ : state) {
        heatramp::fft_in_place(a.data(), n, +1);
        heatramp::fft_in_place(a.data(), n, -1);
        // A forward and a backward transform together multiply the data by n. Dividing here
        // restores the starting values; without it they would grow n-fold per iteration and soon
        // overflow. The division is part of the measured time.
        for (int e = 1; e <= 2 * n; ++e) a[e] /= static_cast<float>(n);
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_FOUR1_pair)->Arg(1024)->Arg(8192);

void BM_flexural_filter(benchmark::State& state)
{
    std::vector<float> f(heatramp::nfft + 1);
    const float p = heatramp::flexural_parameters(50.0f).p_crust;
    for (auto _ : state) {
        heatramp::flexural_filter(f.data(), heatramp::nfft / 2, p);
        benchmark::DoNotOptimize(f.data());
    }
}
BENCHMARK(BM_flexural_filter);

} // namespace
