// Temperature histories of the tracked footwall rock.
//
// Each call samples, for every node of the tracked window, the temperature at
// the current position of the rock that started there, and appends one line
// per window row to "thist.dat".  Rock that has reached the surface (marker
// row flagged negative) keeps the temperature of the sample before.
//
// Memory: a store of every sample (1002 x 376 x 200 reals, about 300 MB) is
// not needed.  Within a run the only value ever read back is the previous
// sample of the same node, and each sample is written to "thist.dat" as soon
// as it is taken; exhum_step is the only other result.  So two planes, the
// previous and the current sample, give the same values, the same lines and
// the same exhum_step as the full store, provided the samples come in order
// (iage = 1, 2, 3, ...), which is how the driver calls record_thermal_histories.  The 201st sample
// of a run with nage = 200 needs no extra room either.
#include "heatramp/output/thermal_histories.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "recordio/convert.h"

namespace heatramp {

namespace {

void check_window(const ModelState& s, const WindowRows& w)
{
    const int rows = w.j2 - w.j1;
    // The planes must start at column 0 and row 0 (their row pointers are used directly).
    if (w.j1 < 1 || w.j2 > s.grid.nj || rows > max_window - 1 || s.fields.marker.comp(1).empty() ||
        s.fields.marker.comp(1).i1() < ni || rows > s.histories.thist_cur.j1() ||
        rows > s.histories.thist_prev.j1() || s.histories.thist_cur.i0() != 0 ||
        s.histories.thist_prev.i0() != 0 || s.fields.exhum_step.i0() != 0 ||
        s.histories.thist_cur.i1() < ni || s.fields.exhum_step.j0() != 0 ||
        s.histories.thist_cur.j0() != 0) {
        char msg[200];
        std::snprintf(msg, sizeof msg,
                      "tracked rows %d..%d do not fit the grid rows 1..%d or the %d stored rows",
                      w.j1, w.j2, s.grid.nj, max_window);
        rio::stop(msg);
    }
}

// Sample `step` of one tracked node whose rock is at column `col`, row `row`
// of the markers: the field node (icc, jrc) whose temperature it reads, or,
// for rock at the surface (a negative marker), false (the sample before is
// kept) and the step of the first such sample into `exhum` (which holds
// nage until then).
inline bool sampled_node(const ModelState& s, float col, float row, float& exhum, float step,
                         float nage, int& icc, int& jrc)
{
    const int ic = rio::itrunc(col);
    const int jr = rio::itrunc(row);
    if (jr < 0 || ic < 0) {
        if (exhum == nage) exhum = step;
        return false;
    }
    // Rock carried past the last grid column or the model base reads the
    // nearest edge node: column 1001 of temp never holds a temperature and
    // row nj is the last row.
    icc = std::min(ic, ni);
    jrc = std::min(jr, s.grid.nj);
    return true;
}

// The sample's temperature (degC), or `prev` for rock at the surface.
inline float node_sample(const ModelState& s, float col, float row, float prev, float& exhum,
                         float step, float nage)
{
    int icc = 0, jrc = 0;
    if (!sampled_node(s, col, row, exhum, step, nage, icc, jrc)) return prev;
    return static_cast<float>(static_cast<double>(s.grid.tbase) * s.fields.temp(icc, jrc));
}

}  // namespace

void record_thermal_histories(ModelState& s, int iage, float nage)
{
    static const rio::Layout layout = rio::Layout::parse("1001F10.3");

    const WindowRows w = window_rows(s);
    if (w.j2 < w.j1) return;
    check_window(s, w);

    // Sample 0 does not exist: rock that is at the surface before the first
    // sample keeps the surface temperature as its history.
    if (iage == 1) s.histories.thist_prev.fill(surface_temp);

    const float step = static_cast<float>(iage);
    const Array2<float>& mcol = s.fields.marker.comp(1);
    const Array2<float>& mrow = s.fields.marker.comp(2);
    const int mi0 = mcol.i0();
    // Rows are sampled and formatted in parallel, each into its own buffer,
    // then written in row order.
    std::vector<rio::RecordBuffer>& lines = s.histories.lines;
    if (lines.size() < static_cast<std::size_t>(w.j2 - w.j1 + 1))
        lines.resize(static_cast<std::size_t>(w.j2 - w.j1 + 1));
#pragma omp parallel for schedule(dynamic, 4)
    for (int j = w.j1; j <= w.j2; ++j) {
        const int r = j - w.j1;
        // Row pointers: xc[i - mi0] = marker(1, i, j); the other planes start at column 0.
        const float* xc = mcol.row(j);
        const float* xr = mrow.row(j);
        const float* prev = s.histories.thist_prev.row(r);
        float* cur = s.histories.thist_cur.row(r);
        float* ex = s.fields.exhum_step.row(r);
        for (int i = 1; i <= ni; ++i)
            cur[i] = node_sample(s, xc[i - mi0], xr[i - mi0], prev[i], ex[i], step, nage);
        rio::RecordBuffer& line = lines[static_cast<std::size_t>(r)];
        line.clear();
        rio::write_fixed(line, layout, std::span<const float>(cur + 1, ni));
    }
    for (int r = 0; r <= w.j2 - w.j1; ++r) lines[static_cast<std::size_t>(r)].replay(s.tables.thist);
    std::swap(s.histories.thist_prev, s.histories.thist_cur);
}

float depth_below_surface(const ModelState& s, float col, float row)
{
    if (rio::itrunc(row) < 0 || rio::itrunc(col) < 0) return 0.0f;
    // The rows span model_depth + 10 km; topo is the land surface's depth
    // below the grid top, read at the column of the markers' surface test.
    const double depth = static_cast<double>(s.p.model_depth) + 10.0;
    int ic = rio::itrunc(std::min(static_cast<double>(col), 1000.0));
    if (ic < 1) ic = 1;
    return static_cast<float>(depth * row / s.grid.nj -
                              static_cast<double>(s.surface.topo[static_cast<std::size_t>(ic)]));
}

void record_node_histories(ModelState& s, int iage, float nage)
{
    RunRecording& rec = s.record;
    const std::size_t n = rec.node_col.size();
    const WindowRows w = window_rows(s);
    if (iage == 1) {
        rec.node_temp.clear();
        rec.node_depth.clear();
        rec.node_exhum.assign(n, nage);
        rec.samples = 0;
    }
    const std::size_t base = rec.node_temp.size();
    rec.node_temp.resize(base + n);
    if (rec.node_depths) rec.node_depth.resize(base + n);
    const float step = static_cast<float>(iage);
    if (s.grouping.pending > 0) {
        // The field is behind by the passes waiting for their step; the
        // rock's place (and so its depth) is the pass's own.
        HeatGrouping& g = s.grouping;
        g.waiting.push_back({base, g.pending});
        for (std::size_t k = 0; k < n; ++k) {
            const int i = rec.node_col[k];
            const int j = w.j1 + rec.node_row[k];
            const float col = s.fields.marker.comp(1)(i, j), row = s.fields.marker.comp(2)(i, j);
            int icc = -1, jrc = -1;
            const bool read = sampled_node(s, col, row, rec.node_exhum[k], step, nage, icc, jrc);
            if (rec.node_depths) rec.node_depth[base + k] = depth_below_surface(s, col, row);
            g.waiting_col.push_back(read ? icc : -1);
            g.waiting_row.push_back(jrc);
            g.waiting_before.push_back(read ? s.fields.temp(icc, jrc) : 0.0f);
        }
        ++rec.samples;
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const int i = rec.node_col[k];
        const int j = w.j1 + rec.node_row[k];
        const float col = s.fields.marker.comp(1)(i, j), row = s.fields.marker.comp(2)(i, j);
        // Before the first sample, rock at the surface has the surface temperature.
        const float prev = iage == 1 ? surface_temp : rec.node_temp[base - n + k];
        rec.node_temp[base + k] = node_sample(s, col, row, prev, rec.node_exhum[k], step, nage);
        if (rec.node_depths) rec.node_depth[base + k] = depth_below_surface(s, col, row);
    }
    ++rec.samples;
}

void complete_waiting_samples(ModelState& s, int passes)
{
    HeatGrouping& g = s.grouping;
    RunRecording& rec = s.record;
    const std::size_t n = rec.node_col.size();
    const double tbase = s.grid.tbase;
    for (std::size_t w = 0; w < g.waiting.size(); ++w) {
        const std::size_t first = g.waiting[w].first;
        const double share = static_cast<double>(g.waiting[w].passes) / passes;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t e = w * n + k;
            float& v = rec.node_temp[first + k];
            if (g.waiting_col[e] < 0) {
                // Sample 0 does not exist: rock at the surface before the first keeps 25 degC.
                v = first == 0 ? surface_temp : rec.node_temp[first - n + k];
                continue;
            }
            const double after = s.fields.temp(g.waiting_col[e], g.waiting_row[e]);
            const double before = g.waiting_before[e];
            const double t = g.waiting[w].passes == passes ? after : before + (after - before) * share;
            v = static_cast<float>(tbase * t);
        }
    }
    g.waiting.clear();
    g.waiting_col.clear();
    g.waiting_row.clear();
    g.waiting_before.clear();
}

}  // namespace heatramp
