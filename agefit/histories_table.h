// agefit --histories FILE: the t-T path of every bedrock sample's rock as
// its ages were computed from it — the paths of the nodes the column
// interpolation gives its position, each with its weight — with the rock's
// depth below the land surface at each point.
#pragma once

#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/observations.h"
#include "agefit/predictions.h"

namespace agefit {

// The columns of the histories table, in order.
const std::vector<std::string>& history_columns();

// Writes `file` (a CSV table through the record layer, staged like the other
// tables): for each bedrock sample, and again for a later row of it that lies
// elsewhere, the path of each interpolated node, nearest first, with the
// node's weight in the sample's ages (age = sum of weight x the node path's
// age).  Depths are the rock's below the land surface above it, 0 from its
// surfacing on; a surfaced node ends at the depth of the position it would
// have reached (column_interpolation.h), negative when that lies above the
// land surface.  `p` must come from predict() with PredictOptions::depths.
void write_histories(const std::string& file, const Observations& obs, const Predictions& p,
                     const RockPaths& rock);

}  // namespace agefit
