// Markers of the tracked footwall window and their arrival at the surface.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// One step of every marker still below the land surface.
void advance_markers(ModelState& s, const std::array<float, ni + 1>& topo, float dx, float dt,
                     float run_time);

// advance_markers in two parts, for a pass that opens one parallel region for
// more work: the fixed values of the step (one thread), then the rows, shared
// out by an omp for without its barrier.
struct MarkerStep {
    float dx, dt, run_time, tan_d, time;
    double mdepth;
    double half_row;  // km, half a row spacing
    double depth;     // km, grid top to base
    int nj;
    float deep_row;  // no marker at or below this row is above the land surface
    int j1, j2;      // rows of the tracked window
    int imax0;       // last tracked column of the window's first row
};
MarkerStep marker_step(const ModelState& s, const std::array<float, ni + 1>& topo, float dx,
                       float dt, float run_time);
void advance_marker_rows(ModelState& s, const std::array<float, ni + 1>& topo, const MarkerStep& k);

// The same step for the markers of the nodes s.record follows alone (a fit's
// model pass, whose histories read no other rock), each with the values
// advance_marker_rows gives it.
void advance_followed_markers(ModelState& s, const std::array<float, ni + 1>& topo,
                              const MarkerStep& k);

}  // namespace heatramp
