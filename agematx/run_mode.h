// agematx on a heatramp run folder: the ages of every tracked node for each
// system, written in the layout of "stime.dat".
#pragma once

#include <string>
#include <vector>

#include "ages/systems.h"
#include "agematx/options.h"
#include "agematx/run_tables.h"

namespace agematx {

// The name of the table of one system: "ages-<system>.dat".
std::string table_name(const std::string& system);

// The rows of a table of per-node values in the layout of "stime.dat": the
// node values in the tracked columns, column 0 the value of column 1 (as in
// "stime.dat"), the "stime.dat" value elsewhere.
std::vector<std::vector<float>> table_rows(const RunTables& t,
                                           const std::vector<double>& node_values);

// Ages (Ma) of every tracked node for one system, on `threads` threads (0:
// the runtime's default); the same bytes at any thread count.
std::vector<double> node_ages(const RunTables& t, const ages::AgeSystem& system, double prehistory,
                              int threads);

void run_run_mode(const Options& o, const ages::Settings& settings);

}  // namespace agematx
