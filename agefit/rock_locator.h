// The tracked rock at an observed present position: the sample's elevation
// (given, from a depth below the land surface, or the surface's), and the
// nodes and weights that interpolate the rock there (column_interpolation.h).
#pragma once

#include <string>
#include <vector>

#include "agefit/column_interpolation.h"
#include "agefit/fit_model.h"
#include "agefit/observations.h"

namespace agefit {

// Rock at a sample: up to four nodes (nearest first) and their weights
// (summing to 1).
struct RockMatch {
    std::vector<int> nodes;
    std::vector<double> weights;
    double elevation_km = 0.0;  // the sample's elevation as used
    double surface_km = 0.0;    // the model's land surface at the sample's x
    double shift_km = 0.0;      // how far the given elevation was lowered onto the surface
    double distance_km = 0.0;   // to the nearest node's end position
    // The end position of the nearest node's rock (for surfaced rock, the
    // position it would have reached; column_interpolation.h).
    double end_x_km = 0.0, end_elevation_km = 0.0;
};

// The match of bedrock row `o`.  A sample above the land surface by at most
// `surface_tolerance` km (and half a metre for the printed digits) is taken
// at the surface, the shift reported.  Refuses (status 1, naming the file's
// line) a position above the surface by more (in the air), outside the
// section, or with no tracked rock to interpolate: in the hanging wall (right
// of the footwall edge of the fault zone at the sample's depth) or outside
// the tracked window.
RockMatch locate_rock(const RockColumns& columns, const RockPaths& r, const Observation& o,
                      const std::string& file, double surface_tolerance);

// The land surface (km above the datum) at x: the column the markers' own
// surface test reads, itrunc(x / dx) within 1..1000.
double surface_elevation_at(const RockPaths& r, double x_km);

}  // namespace agefit
