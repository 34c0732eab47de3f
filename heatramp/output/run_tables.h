// Tables the driver writes itself: the relief snapshot "surft2.dat", the
// final relief "surface.dat", the run header with "param.dat" and
// "par-tkt.dat", and the fate of the footwall rock, "posit.dat" and
// "stime.dat" (the surfacing ages that grainmix reads back).
//
// Every table goes through rio::OutputFile and is closed explicitly, so that a
// write or close that fails (a full disk, a folder that cannot be written)
// ends the run with a run-time error report naming the file (status 2).
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// The stored window: rows j1 (the datum) to j2 (20 km below it), and in row
// j1 + r the tracked columns up to j3 + r.
struct StoredWindow {
    int j1;
    int j2;
    int j3;
};

// Most values a "stime.dat" line may hold: grainmix reads back at most 1000.
// (The line's last column, j3 + j2 - j1, then stays inside surf_time's
// columns 0..1001.)
constexpr int max_stime_fields = 1000;

// Column at which the fault of history row `row` meets row 0 of the grid,
// as the velocity field of that phase places it.  `ok` is false when the
// column lies 1e9 or more columns from the grid (the velocity field refuses
// such a phase).
int phase_fault_column(const ModelState& s, int row, bool& ok);

// j3 for a fault meeting row 0 at column `ifault`: the footwall edge of the
// fault zone in the datum row (the grid's dip_rad, truncation of the sum).
int last_tracked_column(const ModelState& s, int ifault);

// j1, j2 and j3 with the ifault of the last phase begun (s.phase.ifault).
StoredWindow stored_window(const ModelState& s);

// Fields of every "stime.dat" line: j3 + j2 - j1 + 1 (none when that is
// below 1).
int stime_fields(const StoredWindow& w);

// Before the time loop: refuses (status 1) a run whose "stime.dat" lines
// would need more than max_stime_fields values for the fault of any history
// row the loop may begin (row 1, and every later row before the sentinel that
// starts, like all rows before it, before run_time), naming the phase, its
// fault_x and the limit.  Taking the largest j3 over these rows covers the
// phase that is begun last, whichever it turns out to be.
void refuse_stime_overflow(const ModelState& s);

// "surft2.dat": per column 1..1000 the position (km), topo and |surf_uplift|,
// then a line holding "&".
void write_relief_snapshot(const ModelState& s);

// "surface.dat": per column 0..1000 the position, the elevations above the
// datum before and after the flexural response, and their difference.
void write_surface_table(const ModelState& s);

// The thirteen run-header values in exhum_step column 0, rows 0..12; rows
// 13 and beyond of column 0 set to 0.0.
void store_run_header(ModelState& s, const StoredWindow& w);

// "param.dat" (the header values of window rows 0..min(12, j2 - j1)) and
// "par-tkt.dat" (exhum_step columns 0..1000 of every window row), written
// interleaved to the run tables opened at start and then closed.
void write_header_tables(ModelState& s, const StoredWindow& w);

// surf_time column 0 from column 1, then "posit.dat" (rows 1..nj: the
// -15/-10 flags or the present depth below the datum of the rock of each
// node) and "stime.dat" (window rows: start_age - surf_time), interleaved;
// "posit.dat" is closed first.
void write_position_tables(ModelState& s, const StoredWindow& w);

// Opens, in order, "chist2.dat", "samp-pos2.dat", "thist.dat", "par-tkt.dat", "param.dat".
void open_run_tables(ModelState& s);

}  // namespace heatramp
