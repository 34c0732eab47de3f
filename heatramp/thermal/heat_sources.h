// Radiogenic and frictional heat sources of a temperature step.
#pragma once

#include <array>

#include "heatramp/model_state.h"

namespace heatramp {

// Radiogenic heat production a*exp(-(z+z0)/h).
float radiogenic_source(float z, float z0, float a, float h);

// Radiogenic heat below the datum; frictional heat about the fault while it moves.
void add_heat_sources(ModelState& s);

// The parts of add_heat_sources, for a step that heats the advected rows
// where it forms them: what the step's rows share (the frictional band of
// each column), the radiogenic heat of a row, and the frictional heat of a
// run of rows, added after the radiogenic heat.
struct HeatSourceStep {
    int first_row = 0;      // jsurf + 1: heat in rows first_row..nj-1
    int last_row = 0;       // nj - 1
    double friction = 0.0;  // frictional heat of a step in a band row
    // Band rows of columns 1..999 (none: first > last), and the columns and
    // rows any band reaches.
    std::array<int, 1001> band_first{}, band_last{};
    int band_columns[2] = {1, 0};
    int band_rows[2] = {1, 0};
};
void heat_source_step(const ModelState& s, HeatSourceStep& h);
// True, with the heat of a step, for the rows radiogenic heat reaches.
bool radiogenic_row_heat(const ModelState& s, const HeatSourceStep& h, int j, double& heat);
// Frictional heat into rows j0..j1 (rows[j - j0][i] is node (i, j)).
void add_frictional_heat(const HeatSourceStep& h, int j0, int j1, float* const* rows);

}  // namespace heatramp
