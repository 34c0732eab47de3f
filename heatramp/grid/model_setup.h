// Grid sizing tied to the fault dip, scales, per-node state, the initial
// steady geotherm, "geotherm.dat" and the two console lines.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Called once after read_surface_factors.  In order: throw_ scaled to its
// vertical component |throw| * cos(dip_rad) with the provisional dip_rad and
// the history sentinel phase_start(history_end) = run_time (the last step of
// the history reading); grid (dx, nj, dz, jsurf, zsurf),
// nage with its check "t sampling step (dtage) too small", allocate_fields,
// the per-node bookkeeping, dip_rad = atan(dx/dz) and the console line
// "Angle of the fault= ", sample snapping, dzn, tbase and base_grad, tscale,
// pe_unit, shear_scale (shear_stress scaled in place), the initial
// temperatures and topo, the console line
// "Avg grad first 10km = ", heat_prod_nd and bottom_flux_nd.
// surf_time is filled with run_time + 1 over its whole declared array
// (column 1001 included).
// Creates no file: "geotherm.dat" waits until every refusal has been made.
void set_up_model(ModelState& s);

// "geotherm.dat": the initial geotherm of column 10 below the datum (depth,
// temperature, gradient to the row below), from the state set_up_model left.
void write_geotherm_table(const ModelState& s);

// Refusals of run parameters the set-up cannot turn into a grid inside the
// fixed arrays, each a stop (status 1) with a one-line message naming the
// value and the limit: fault_dip >= 90; nj > 750 ("fault angle too small, nj
// exceed dimensions") or nj < 1; a datum row jsurf < 1; a tracked window
// (rows j1..j2, the datum to 20 km below it) reaching below the base row or
// holding more than 376 rows; and a base temperature tbase of 0 or any
// set-up value (scales, initial temperatures, "geotherm.dat" values, the
// console gradient) that is not a finite real.  Needs read values 1 to 12
// and the provisional dip_rad; read_run_parameters calls it right after the
// dip check, set_up_model again on entry.
void refuse_unusable_grid(const ModelState& s);

// Refuses sample k (1..nsamp, depth already measured from the grid top) when
// its snapped node lies outside columns 0..1000 or rows 0..nj-1 (the sample
// temperature interpolates toward the node one column right and one row
// down).  Needs the same values as refuse_unusable_grid.
void refuse_sample_off_grid(const ModelState& s, int k);

}  // namespace heatramp
