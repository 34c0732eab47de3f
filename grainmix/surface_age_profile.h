// write_surface_age_profile: the land surface of the footwall at a deposition time, column by
// column, with the cooling age of the rock that lay on it.
#pragma once

#include "grainmix/window_table.h"

namespace grainmix {

// Rewrites "surfagedist.dat": for every column i = 0 ... j3 + K and every pair
// of footwall nodes (k, k + 1) of it whose surfacing ages enclose tdep
// (stime(i, k + 1) < tdep <= stime(i, k)), one line x (km), age (Ma), z (km
// below the datum row), interpolated between the two nodes; then the line
// " & time= " tdep.  K = j2 - j1 is recomputed from nj and model_depth; the
// caller guarantees that columns j3 + K and rows K lie within the table.
void write_surface_age_profile(float tdep, const WindowTable& w, int j3, int nj, float model_depth,
                               float model_length);

}  // namespace grainmix
