// Tables the driver writes itself.  Values are formed in double and rounded
// to the 4-byte real that is written.
#include "heatramp/output/run_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "heatramp/kinematics/fault_velocity.h"
#include "recordio/convert.h"
#include "runtime/run_markers.h"

namespace heatramp {

namespace {

// The function-local static is parsed once, on the first call, and its initialization is
// thread-safe. Both table writers below take their reference before they format any rows.
const rio::Layout& f10_3_layout()
{
    static const rio::Layout layout = rio::Layout::parse("1001F10.3");
    return layout;
}

}  // namespace

// The range test comes before the truncation, so the column is converted to int only when its
// magnitude is below 1e9. A NaN column also fails the comparison. On failure the result is 0,
// which is a real column number, so callers must test `ok` first.
int phase_fault_column(const ModelState& s, int row, bool& ok)
{
    // The column set_fault_velocity_field gives the phase.
    const double xcol = fault_column(s, ni, s.h.fault_x[row]);
    ok = std::fabs(xcol) < 1.0e9;
    return ok ? rio::itrunc(xcol) : 0;
}

// The factor 1000/length turns km into columns, and the sum is truncated once, at the end. With
// ifault 400, half-width 1, length 100, zsurf 10 and a dip of 45 degrees, it is 400 - 14.14 + 100
// = 485.86, which gives 485.
int last_tracked_column(const ModelState& s, int ifault)
{
    const double dip = s.grid.dip_rad;
    const double length = s.p.model_length;
    return rio::itrunc(
        ifault - (static_cast<double>(s.p.fault_halfwidth) * 1000.0 / length) / std::cos(dip) +
        std::tan(dip) * s.grid.zsurf * 1000.0 / length);
}

// j3 follows whichever phase is current at the time of the call, so a window taken before the time
// loop ends can differ from the final one.
StoredWindow stored_window(const ModelState& s)
{
    const WindowRows w = window_rows(s);
    return {w.j1, w.j2, last_tracked_column(s, s.phase.ifault)};
}

int stime_fields(const StoredWindow& w)
{
    // Column 0 counts as a field, hence the + 1: j1 = 100, j2 = 300, j3 = 500 gives 701. The cap
    // keeps the cast to int in range while still exceeding max_stime_fields, so the guard in
    // write_position_tables still trips.
    const long n = static_cast<long>(w.j3) + (w.j2 - w.j1) + 1;
    return n < 1 ? 0 : static_cast<int>(std::min<long>(n, 1L << 30));
}

void refuse_stime_overflow(const ModelState& s)
{
    const WindowRows rows = window_rows(s);
    const int last = std::min(s.h.history_end - 1, max_history);
    float latest_start = 0.0f;
    for (int k = 1; k <= last; ++k) {
        // Phases begin in row order, at most one per pass and only while the
        // model time is below run_time; row 1 always begins in the first pass.
        latest_start = std::max(latest_start, s.h.phase_start[k]);
        // The test uses the running maximum because a row cannot begin before the rows ahead of
        // it. With starts 0, 5, 3 and run_time 4 the loop stops at row 2, and row 3 is not checked
        // although 3 < 4.
        if (k > 1 && !(latest_start < s.p.run_time)) break;
        bool ok = false;
        const int ifault = phase_fault_column(s, k, ok);
        char msg[300];
        if (!ok) {
            std::snprintf(msg, sizeof msg,
                          "vhist2.in: fault_x %g of phase %d puts the fault more than 1e9 "
                          "columns from the grid",
                          static_cast<double>(s.h.fault_x[k]), k);
            rio::stop(msg);
        }
        const StoredWindow w{rows.j1, rows.j2, last_tracked_column(s, ifault)};
        const long fields = static_cast<long>(w.j3) + (w.j2 - w.j1) + 1;
        if (fields > max_stime_fields) {
            std::snprintf(msg, sizeof msg,
                          "vhist2.in: fault_x %g of phase %d needs %ld values per line of "
                          "stime.dat (tracked columns up to %ld), more than the %d that can be "
                          "stored and read back",
                          static_cast<double>(s.h.fault_x[k]), k, fields, fields - 1,
                          max_stime_fields);
            rio::stop(msg);
        }
    }
}

void write_relief_snapshot(const ModelState& s)
{
    rio::OutputFile out("surft2.dat");
    const double length = s.p.model_length;
    for (int i = 1; i <= ni; ++i)
        rio::list_write(
            out, {i * length / 1000.0, s.surface.topo[i], std::fabs(s.surface.surf_uplift[i])});
    rio::list_write(out, {"&"});
    out.close();
}

// topo and flex are measured downward from row 0, so subtracting them from zsurf gives elevations.
// The last value, topo - flex, is the second elevation minus the first: positive where the
// flexural response raises the surface.
void write_surface_table(const ModelState& s)
{
    rio::OutputFile out("surface.dat");
    const double dx = s.grid.dx;
    const double zsurf = s.grid.zsurf;
    for (int i = 0; i <= ni; ++i) {
        const double topo = s.surface.topo[i];
        const double flex = s.surface.flex[i];
        rio::list_write(out, {i * dx, zsurf - topo, zsurf - flex, topo - flex});
    }
    out.close();
}

// Overwrites column 0 of exhum_step, so it must run before write_header_tables, which reads the
// values back from there. iage is the index of the next sample, hence iage - 1 for the number
// recorded.
void store_run_header(ModelState& s, const StoredWindow& w)
{
    const std::array<float, 13> header = {
        static_cast<float>(ni),
        s.p.model_length,
        s.p.model_depth,
        s.grid.dip_rad,
        s.p.run_time,
        s.p.start_age,
        s.grid.tbase,
        dtage,
        static_cast<float>(s.clock.iage - 1),
        static_cast<float>(w.j2),
        static_cast<float>(w.j3),
        static_cast<float>(w.j1),
        air_layer,
    };
    Array2<float>& e = s.fields.exhum_step;
    for (int r = e.j0(); r <= e.j1(); ++r) e(0, r) = r < 13 ? header[r] : 0.0f;
    // The whole header, exactly, in the run marker: a window of fewer than 13
    // rows writes only its first lines to "param.dat".
    std::string line = "header";
    for (const float v : header) {
        char buf[32];
        // Nine significant digits are enough to recover any 4-byte real exactly.
        std::snprintf(buf, sizeof buf, " %.9g", static_cast<double>(v));
        line += buf;
    }
    runtime::record_in_run_marker(line);
}

void write_header_tables(ModelState& s, const StoredWindow& w)
{
    const rio::Layout& layout = f10_3_layout();
    const Array2<float>& e = s.fields.exhum_step;
    // A window with j1 = 100 and j2 = 105 gives six lines in each table, so "param.dat" then holds
    // only the first six header values.
    for (int r = 0; r <= w.j2 - w.j1; ++r) {
        if (r <= 12) {
            const float v = e(0, r);
            rio::write_fixed(s.tables.param, layout, std::span<const float>(&v, 1));
        }
        rio::write_fixed(s.tables.par_tkt, layout, std::span<const float>(e.row(r), ni + 1));
    }
    s.tables.param.close();
    s.tables.par_tkt.close();
}

void write_position_tables(ModelState& s, const StoredWindow& w)
{
    Array2<float>& st = s.fields.surf_time;
    // Column 0 is the first field of every "stime.dat" line, so it must be filled before any row
    // is formatted.
    for (int j = 1; j <= s.grid.nj; ++j) st(0, j) = st(1, j);

    const rio::Layout& layout = f10_3_layout();
    const int nfields = stime_fields(w);
    if (nfields > max_stime_fields) {
        // Refused before the time loop (refuse_stime_overflow); kept as a guard
        // so that no row is ever read beyond surf_time's columns.
        rio::stop("stime.dat: more than 1000 values per line");
    }
    rio::OutputFile posit("posit.dat");
    rio::OutputFile stime("stime.dat");
    const double depth_scale = (static_cast<double>(s.p.model_depth) + 10.0);
    const double zsurf = s.grid.zsurf;
    const double start_age = s.p.start_age;
    const Array2<float>& mz = s.fields.marker.comp(2);
    const int nj = s.grid.nj;
    // Rows are formatted in parallel, a chunk at a time, each into its own
    // buffers, and written in row order.
    constexpr int chunk = 64;
    std::vector<rio::RecordBuffer> posit_lines(chunk), stime_lines(chunk);
    for (int j0 = 1; j0 <= nj; j0 += chunk) {
        const int j1 = std::min(j0 + chunk - 1, nj);
#pragma omp parallel for schedule(dynamic, 2)
        for (int j = j0; j <= j1; ++j) {
            std::array<float, ni + 1> line;
            const float* m = mz.row(j) - mz.i0();  // m[i] is marker(2, i, j)
            for (int i = 1; i <= ni; ++i) {
                const float v = m[i];
                // Negative markers are flags and pass through unscaled. Others are row positions
                // turned into depth: with model_depth 30, nj 400, zsurf 10 and v = 150, 40 * 150 /
                // 400 - 10 = 5.
                line[i - 1] = v < 0.0f ? v : static_cast<float>(depth_scale * v / nj - zsurf);
            }
            rio::RecordBuffer& p = posit_lines[static_cast<std::size_t>(j - j0)];
            p.clear();
            rio::write_fixed(p, layout, std::span<const float>(line.data(), ni));

            // Rows outside the window leave their stime buffer untouched, possibly with text from
            // an earlier chunk. The replay loop below must therefore apply the same condition.
            if (w.j1 <= j && j <= w.j2) {
                const float* t = st.row(j) - st.i0();  // t[i] is surf_time(i, j)
                for (int i = 0; i < nfields; ++i) line[i] = static_cast<float>(start_age - t[i]);
                rio::RecordBuffer& r = stime_lines[static_cast<std::size_t>(j - j0)];
                r.clear();
                // With no fields an empty record is still written, so the file keeps one line per
                // window row.
                if (nfields > 0)
                    rio::write_fixed(r, layout, std::span<const float>(line.data(), nfields));
                else
                    r.write_record({});
            }
        }
        // Runs after the parallel loop's implicit barrier, so every buffer of the chunk is
        // complete; this serial pass fixes the row order.
        for (int j = j0; j <= j1; ++j) {
            posit_lines[static_cast<std::size_t>(j - j0)].replay(posit);
            if (w.j1 <= j && j <= w.j2) stime_lines[static_cast<std::size_t>(j - j0)].replay(stime);
        }
    }
    posit.close();
    stime.close();
}

// These tables stay open in `s` across calls: record_samples appends to the first two, and
// write_header_tables fills and closes the last two.
void open_run_tables(ModelState& s)
{
    s.tables.chist2.open("chist2.dat");
    s.tables.samp_pos2.open("samp-pos2.dat");
    s.tables.thist.open("thist.dat");
    s.tables.par_tkt.open("par-tkt.dat");
    s.tables.param.open("param.dat");
}

}  // namespace heatramp
