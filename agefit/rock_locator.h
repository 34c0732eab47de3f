// The tracked rock at an observed present position: the nearest rock by
// its end position, and the weights that interpolate between them.
#pragma once

#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/observations.h"

namespace agefit {

// Rock within reach of a sample: up to four nodes (nearest first) and their
// inverse-square-distance weights (summing to 1; a node within 1 m takes
// the whole weight).
struct RockMatch {
    std::vector<int> nodes;
    std::vector<double> weights;
    double elevation_km = 0.0;  // the sample's elevation (the surface's when not given)
    double distance_km = 0.0;   // to the nearest node's end position
};

// How many nodes interpolate, and the reach: the nearest rock must end
// within one cell diagonal, sqrt(dx^2 + dz^2), of the sample.
constexpr int interpolation_nodes = 4;

// The match of bedrock row `o`.  Refuses (status 1, naming the file's line)
// a position above the final land surface (in the air), outside the section,
// or with no tracked rock within reach: in the hanging wall (right of the
// footwall edge of the fault zone at the sample's depth) or outside the
// tracked window.
RockMatch locate_rock(const RockPaths& r, const Observation& o, const std::string& file);

// The land surface (km above the datum) at x: the column the markers' own
// surface test reads, itrunc(x / dx) within 1..1000.
double surface_elevation_at(const RockPaths& r, double x_km);

}  // namespace agefit
