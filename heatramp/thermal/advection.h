// Advection of the temperature field by the fault's velocity field, and the
// advance of the rock samples.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Advection of temp into temp_adv (with the side mirror copies of temp), then
// the sample advance.
void advect_temperature(ModelState& s, Array2<float>& temp_adv, int ni, float dx, float dt,
                        float adv_coef);

// The parts of advect_temperature, for a step that forms the advected rows
// where it uses them: the side mirror copies of temp (rows 0..nj), the
// values a step's rows share, one advected row, and the sample advance.
struct AdvectionStep {
    int ni;
    double tan_dip;   // tan(dip_rad) as a 4-byte real
    double adv_coef;  // the phase's coefficient
};
void mirror_side_columns(Array2<float>& temp, int ni, int nj);  // an omp for in a parallel region
AdvectionStep advection_step(const ModelState& s, int ni, float adv_coef);
// Row j (1..nj-1) of the advected field into out[1..ni-1]; reads rows j-1..j+1
// of temp, side copies made.  With heated, each advected value then takes the
// row's heat of the step (rounded once more), as a source added afterwards would.
void advect_row(const ModelState& s, const AdvectionStep& a, int j, float* out,
                bool heated = false, double heat = 0.0);
// advect_temperature without the samples.
void advect_field(ModelState& s, Array2<float>& temp_adv, const AdvectionStep& a);
void advance_samples(ModelState& s, int ni, float dx, float dt);
// Sample k lies above a land surface at depth topo (km below the grid top) by
// the surfacing test of the tracked rock: more than half a row above it.
bool sample_above_surface(const ModelState& s, int k, float topo);

}  // namespace heatramp
