// Speed of the table writers in fields per second: one thermal-history sample
// of the tracked window (rows of 1000 F10.3 fields into "thist.dat") and one
// temperature-field table (rows of 1001 fields into "isotN.dat"), on the
// example grid (1001 x 231 nodes), into a scratch folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "heatramp/model_state.h"
#include "heatramp/output/field_tables.h"
#include "heatramp/output/thermal_histories.h"

using heatramp::ModelState;

namespace {

// A 100 km section, 30 km below the datum, 230 rows; a geotherm of 25 to
// about 550 degC and every marker still at its node.
std::unique_ptr<ModelState> make_state()
{
    auto s = std::make_unique<ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    s->grid.nj = 230;
    s->grid.tbase = 552.9f;
    s->grid.nage = 20.0f;
    heatramp::allocate_fields(*s);
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 0; i <= heatramp::ni + 1; ++i)
            s->fields.temp(i, j) = static_cast<float>((25.0 + 525.0 * j / 230.0 + 0.01 * i) / 552.9);
    for (int j = 1; j <= s->grid.nj; ++j)
        for (int i = 1; i <= heatramp::ni + 1; ++i) {
            s->fields.marker(1, i, j) = static_cast<float>(i);
            s->fields.marker(2, i, j) = static_cast<float>(j);
        }
    return s;
}

// Works in a scratch folder of its own, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() / ("bench_writers_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder()
    {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }

private:
    std::filesystem::path path_, previous_;
};

void BM_thermal_histories(benchmark::State& state)
{
    ScratchFolder folder;
    auto s = make_state();
    s->tables.thist.open("thist.dat");
    const heatramp::WindowRows w = heatramp::window_rows(*s);
    heatramp::record_thermal_histories(*s, 1, s->grid.nage);
    for (auto _ : state) heatramp::record_thermal_histories(*s, 2, s->grid.nage);
    s->tables.thist.close();
    state.counters["fields/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * heatramp::ni * (w.j2 - w.j1 + 1),
        benchmark::Counter::kIsRate);
}

void BM_temperature_table(benchmark::State& state)
{
    ScratchFolder folder;
    auto s = make_state();
    for (auto _ : state) heatramp::write_temperature_field(*s, heatramp::ni, 1, 1, 1);
    state.counters["fields/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (heatramp::ni + 1) * (s->grid.nj + 1),
        benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_thermal_histories)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_temperature_table)->Unit(benchmark::kMillisecond)->UseRealTime();
