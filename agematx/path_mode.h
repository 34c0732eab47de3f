// agematx --path FILE: the forward model of one time-temperature path.
#pragma once

#include <string>

#include "ages/systems.h"
#include "ages/tt_path.h"
#include "agematx/options.h"

namespace agematx {

// Most points of a path file: each makes at least one step of the age
// models (ages::max_steps).
constexpr std::size_t max_path_points = 20000;

// Reads a path file: lines "age_Ma temperature_C", oldest first; blank lines
// and lines starting with '#' are ignored.  A missing file is a run-time error
// report; a malformed line or a path out of order or range stops (status 1).
ages::TTPath read_path_file(const std::string& name);

// Prints one line per system: name, age (Ma) and, for fission track, the
// mean track length (µm).
void run_path_mode(const Options& o, const ages::Settings& settings);

// The line printed for one result.
std::string result_line(const std::string& name, const ages::SystemResult& r);

}  // namespace agematx
