// agematx --lengths FILE: the predicted apatite track-length distribution of
// the path (path mode), or of the present-surface rock of each tracked column
// (run mode), as CSV tables.
#pragma once

#include <string>
#include <vector>

#include "ages/systems.h"
#include "ages/track_length_distribution.h"
#include "ages/tt_path.h"
#include "agematx/options.h"
#include "agematx/run_tables.h"

namespace agematx {

// Refuses (status 1, before any file is written) a --lengths request that
// cannot be met: aft.l0 beyond LengthDensity::max_l0_um, or a FILE that names the
// path file, one of the tables the run reads or writes, or any file of the
// run folder that a program reads or writes (the inputs, every program's
// tables, the run markers "<program>.run", "run.lock", the staged files).
void check_lengths_request(const Options& o, const ages::Settings& s);

// The records of one density: "length_um,density_per_um", then one per bin.
std::vector<std::string> density_records(const ages::LengthDensity& d);

// The rock at the present surface in one tracked column: window row `row`
// of the column, the deepest node of the column's first run of surfaced
// nodes that lies directly above a node that never surfaced.
struct SurfaceNode {
    int column;  // grid column, 1 ...
    int row;     // window row, 0 = the datum row
    int node;    // index into the tables' nodes
};
// In column order; a column whose tracked nodes all surfaced, or none, has
// no entry.
std::vector<SurfaceNode> present_surface_nodes(const RunTables& t);

// One row of the run-mode table, and its header.
std::string run_lengths_header();
std::string run_lengths_record(const RunTables& t, const SurfaceNode& s, double aft_age_ma,
                               const ages::LengthDensity& d);

// Path mode: writes the density `d` of the path to o.lengths_file and prints
// its moments on the console.
void write_path_lengths(const Options& o, const ages::LengthDensity& d);
// Run mode: computes the rock of present_surface_nodes on `threads` threads
// (the same bytes at any count) and writes o.lengths_file.
void write_run_lengths(const Options& o, const RunTables& t, const ages::Settings& s, int threads);

}  // namespace agematx
