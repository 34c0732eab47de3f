// Thermal histories of the tracked window ("thist.dat") and exhum_step.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Records sample iage of every tracked node (window rows j1..j2, columns
// 1..1000) into s.histories.thist_cur, flags in s.fields.exhum_step the rock found at the
// surface, writes one "thist.dat" line per window row, and then makes the
// sample the previous one (s.histories.thist_prev) for the next call.  The driver calls
// it with iage = 1, 2, 3, ... in turn (201 is accepted when nage is 200).
void record_thermal_histories(ModelState& s, int iage, float nage);

// The same sample for the nodes of s.record alone (no table, no exhum_step):
// appends one value per node to s.record.node_temp (the value the node's
// "thist.dat" field would hold) and sets s.record.node_exhum as "par-tkt.dat"
// would.  Called with iage = 1, 2, 3, ... in turn.  With s.record.node_depths
// also the depth of each node's rock below the land surface above it
// (s.record.node_depth, the same layout).
void record_node_histories(ModelState& s, int iage, float nage);

// The depth (km) of rock at marker column `col`, row `row` below the land
// surface of the column the markers' surface test reads; 0 for rock at the
// surface (a negative marker).  Rock within half a row above the surface
// (which that test still counts as buried) has a small negative depth.
float depth_below_surface(const ModelState& s, float col, float row);

// Search mode (heatramp/thermal/grouped_heat_step.h): a sample taken while
// s.grouping.pending passes wait for their temperature step reads the field
// as it was before them; record_node_histories keeps it waiting (exhum set
// as usual).  When the step of all `passes` of the group has been taken,
// each waiting sample gets the value between the field before and after
// the step at its place in the group (linear in time; the value after the
// step, as the exact model reads it, when it lies at the group's end).
void complete_waiting_samples(ModelState& s, int passes);

}  // namespace heatramp
