// The points of the predicted lines a fit figure draws (profiles.csv): the
// land surface along the whole section for each system of the bedrock rows,
// and each vertical profile (bedrock rows of one system at one x, at two or
// more elevations) from below its deepest sample up to the surface, each
// with the kinetic values of its first row.
#pragma once

#include <vector>

#include "agefit/column_interpolation.h"
#include "agefit/observations.h"
#include "agefit/predictions.h"

namespace agefit {

// Points along the surface: every column of the section, x = i * dx.
// Points of a vertical profile: this many, evenly from 5 % of the profile's
// span below its deepest sample to the surface.
constexpr int vertical_profile_points = 41;
// Vertical profiles drawn at most (the first by their first row): a figure
// shows no more, and the points stay bounded whatever the file holds.
constexpr int max_vertical_profiles = 64;

// The points with their rock (positions without tracked rock are left out),
// in the order surface lines (by the first row of each system) then vertical
// profiles (by their first row).
std::vector<ProfilePoint> profile_points(const Observations& obs,
                                         const std::vector<BedrockPrediction>& bedrock,
                                         const RockPaths& r, const RockColumns& c);

}  // namespace agefit
