// Run mode: read the run tables, compute each system over the nodes in
// parallel, then write the tables (staged by the record layer: renamed into
// place together at the normal end, so a failure leaves earlier tables as
// they were).
#include "agematx/run_mode.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "agematx/length_tables.h"
#include "recordio/recordio.h"
#include "runtime/thread_policy.h"

namespace agematx {

std::string table_name(const std::string& system) { return "ages-" + system + ".dat"; }

std::vector<std::vector<float>> table_rows(const RunTables& t, const std::vector<double>& v)
{
    const ages::RunHeader& h = t.header();
    std::vector<std::vector<float>> rows(h.rows(), std::vector<float>(h.fields()));
    for (int r = 0; r < h.rows(); ++r) {
        const int last = h.last_tracked(r);
        for (int i = 0; i < h.fields(); ++i) {
            if (i >= 1 && i <= last)
                rows[r][i] = static_cast<float>(v[t.node_index(r, i)]);
            else if (i == 0 && last >= 1)
                rows[r][i] = static_cast<float>(v[t.node_index(r, 1)]);
            else
                rows[r][i] = t.stime(r, i);
        }
    }
    return rows;
}

std::vector<double> node_ages(const RunTables& t, const ages::AgeSystem& system, double prehistory,
                              int threads)
{
    const int n = t.nodes();
    std::vector<double> out(n, 0.0);
    std::string failure;
    std::mutex lock;
    const int nt = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 8) num_threads(nt)
    for (int k = 0; k < n; ++k) {
        try {
            const ages::TTPath path(t.node_path(k, prehistory));
            out[k] = system.compute(path).age_ma;
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> g(lock);
            if (failure.empty())
                failure = "node of window row " + std::to_string(t.node_row(k) + 1) + ", column " +
                          std::to_string(t.node_column(k)) + ": " + e.what();
        }
    }
    if (!failure.empty()) rio::stop("agematx: " + system.name() + ": " + failure);
    return out;
}

void run_run_mode(const Options& o, const ages::Settings& settings)
{
    RunTables tables;
    tables.read();

    // The systems to compute: those listed, and the one for grainmix.
    std::vector<std::string> names = o.systems;
    bool grainmix_listed = false;
    for (const auto& s : names) grainmix_listed = grainmix_listed || s == o.for_grainmix;
    if (!grainmix_listed) names.push_back(o.for_grainmix);

    // Nodes are independent and shared out dynamically: every core the
    // process may use (see the thread policy).
    const int threads = runtime::start_threads(o.common.threads, runtime::Work::independent).threads;
    const int n = tables.nodes();
    {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "agematx: %d tracked nodes, %d samples of %.3f Myr, %d threads", n,
                      tables.header().samples, tables.header().dtage, threads);
        rio::console().write_record(buf);
    }
    std::vector<std::vector<std::vector<float>>> tables_out;
    for (const auto& name : names) {
        const auto system = ages::AgeSystem::make(name, settings);
        const double t0 = omp_get_wtime();
        const std::vector<double> a = node_ages(tables, *system, o.prehistory, threads);
        const double wall = omp_get_wtime() - t0;
        tables_out.push_back(table_rows(tables, a));
        for (const auto& row : tables_out.back())
            for (float v : row)
                if (!(v >= -9999.999f && v <= 99999.999f))
                    rio::stop("agematx: " + name + ": an age of " + std::to_string(v) +
                              " Ma does not fit the tables (-9999.999 to 99999.999)");
        {
            char buf[200];
            std::snprintf(buf, sizeof buf, "  %-12s %8.3f s, %8.4f ms per node on one thread",
                          name.c_str(), wall, n > 0 ? wall * threads / n * 1e3 : 0.0);
            rio::console().write_record(buf);
        }
    }

    // Every table complete in memory.  The record layer stages them under
    // temporary names and renames them into place at the normal end.
    const rio::Layout layout = rio::Layout::parse("1001F10.3");
    std::vector<std::string> written;
    auto write_table = [&](const std::string& name, const std::vector<std::vector<float>>& rows) {
        rio::OutputFile out(name);
        for (const auto& row : rows) rio::write_fixed(out, layout, std::span<const float>(row));
        out.close();
        written.push_back(name);
    };
    for (std::size_t s = 0; s < names.size(); ++s) {
        if (s < o.systems.size()) write_table(table_name(names[s]), tables_out[s]);
        if (names[s] == o.for_grainmix) write_table("agematx_new.dat", tables_out[s]);
    }
    if (!o.lengths_file.empty()) {
        write_run_lengths(o, tables, settings, threads);
        written.push_back(o.lengths_file);
    }
    std::string msg = "agematx: wrote";
    for (const auto& n : written) msg += " " + n;
    rio::console().write_record(msg);
}

}  // namespace agematx
