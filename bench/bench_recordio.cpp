// Formatting speed of the table writers: a 1001-field F10.3 line (one row of
// a temperature-history table) and a list-style line of five reals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "recordio/recordio.h"

namespace {

// A sink that only looks at the record, so that formatting is what is timed.
class NullSink final : public rio::RecordSink {
public:
    void write_record(std::string_view text) override
    {
        benchmark::DoNotOptimize(text.data());
        bytes += text.size();
    }
    std::size_t bytes = 0;
};

// Temperatures of a column through the crust, 25 to 1300 degrees C, and a few
// below zero (markers outside the grid are written as -1).
std::vector<float> temperature_row(int n)
{
    std::vector<float> v(n);
    for (int k = 0; k < n; ++k)
        v[k] = (k % 97 == 0) ? -1.0f : 25.0f + 1275.0f * static_cast<float>(std::sin(0.0015 * k));
    return v;
}

void BM_fixed_F10_3_line(benchmark::State& state)
{
    const rio::Layout layout = rio::Layout::parse("1001F10.3");
    const std::vector<float> v = temperature_row(1001);
    NullSink sink;
    for (auto _ : state) rio::write_fixed(sink, layout, v);
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1001, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
}
BENCHMARK(BM_fixed_F10_3_line);

// The same line through a real file (stdio buffer and CR LF included).
void BM_fixed_F10_3_line_to_file(benchmark::State& state)
{
    const rio::Layout layout = rio::Layout::parse("1001F10.3");
    const std::vector<float> v = temperature_row(1001);
    rio::OutputFile out("/dev/null");
    for (auto _ : state) rio::write_fixed(out, layout, v);
    out.close();
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1001, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_fixed_F10_3_line_to_file);

void BM_list_five_reals(benchmark::State& state)
{
    // Time (Myr), depth (km), temperature (C), gradient, a small rate: both forms.
    const float a = 12.5f, b = 7.3125f, c = 412.87f, d = 0.0273f, e = 3.2e-5f;
    NullSink sink;
    for (auto _ : state) rio::list_write(sink, {a, b, c, d, e});
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 5, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_list_five_reals);

// Reading a row back: 1000 F10.3 fields of a line written by the writer.
void BM_parse_F10_3_fields(benchmark::State& state)
{
    const std::vector<float> v = temperature_row(1000);
    std::string line;
    for (float x : v) rio::append_fixed_real(line, x, 10, 3);
    float sum = 0.0f;
    for (auto _ : state) {
        for (std::size_t k = 0; k < 1000; ++k) {
            float x = 0.0f;
            rio::parse_fixed_real(std::string_view(line).substr(10 * k, 10), 3, x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_parse_F10_3_fields);

} // namespace
