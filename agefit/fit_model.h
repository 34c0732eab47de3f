// The thermal model of a run folder's inputs, run in memory for a fit: a
// pass that only moves the surface and the rock finds where every tracked
// node's rock ends and when it surfaced, then the full model keeps the
// thermal histories of the nodes the observations need and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ages/recorded_history.h"
#include "heatramp/input/run_inputs.h"
#include "runtime/thread_policy.h"

namespace agefit {

// The rock of the tracked window at the end of the run, node by node in the
// order of the run tables (window row by row, columns 1 .. last_tracked(r)).
struct RockPaths {
    ages::RunHeader header;  // the values "param.dat" would hold, as printed
    double dx = 0, dz = 0;      // km, column and row spacing
    double zsurf = 0;           // km, datum below the grid top
    int nj = 0;
    int fault_column = 0;       // where the fault of the last phase meets row 0
    double halfwidth = 0;       // km, fault-zone half-width
    std::vector<int> node_row, node_col;
    std::vector<float> end_x;          // km from the left edge
    std::vector<float> end_elevation;  // km above the datum
    std::vector<char> underground;     // still below the land surface at the end
    std::vector<float> stime;          // the "stime.dat" value of the node, as printed
    std::vector<float> surface_elevation;  // km above the datum, columns 0..1000 (unflexed)
    int node_index(int r, int i) const { return row_start[r] + (i - 1); }
    std::vector<int> row_start;
};

// The three inputs of the working directory as read, with the values of `o`
// in place of the files' (every check and refusal of heatramp's reading).
struct ModelInputs {
    heatramp::RunParams p;
    heatramp::VelocityHistory h;
    float dip_rad = 0.0f;
    std::array<float, heatramp::ni + 1> surface_factor{};
    runtime::ThreadPolicy threads;  // the count of the model's parallel regions, retuned as it runs
    bool search_mode = false;       // the thermal model's search mode (--search-mode)
};
ModelInputs read_model_inputs(const heatramp::InputOverrides& o);

// Sets up the model with every refusal heatramp makes before its loop, and
// moves the surface and the rock through the run (no temperature step),
// with the last marker step heatramp makes after the loop.
RockPaths trace_rock(const ModelInputs& in);

// The thermal histories of the chosen nodes (indices into RockPaths), each
// as "thist.dat" would hold it, in m°C, sample after sample, with the
// "par-tkt.dat" value of each node; with `depths`, also each sample's depth
// of the node's rock below the land surface (km, 0 at the surface).
struct NodeHistories {
    int samples = 0;
    std::vector<int32_t> temps_milli;  // node k sample s at k * samples + s
    std::vector<float> exhum;
    std::vector<float> depth_km;       // as temps_milli; empty without depths
};
NodeHistories run_thermal_model(const ModelInputs& in, const RockPaths& rock,
                                const std::vector<int>& nodes, bool depths = false);

// A real as an F10.3 field writes it, read back (what a reader of the
// tables gets).
float printed_f103(float v);

}  // namespace agefit
