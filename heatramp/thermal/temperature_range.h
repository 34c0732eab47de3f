// The physical range of the temperature field, and the check that a field
// about to be recorded lies inside it.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Bounds (degC) that no node of a sound run leaves.  Below: the surface
// temperature less 1 degC (no heat sink; the isotherm tables mark nodes
// below 24 degC).  Above: the base temperature tbase plus every source of
// heat the run has, each taken at its largest over the whole run: the
// radiogenic heat at the datum, the frictional heat of each phase, and the
// heat carried in at the base by rock rising at the faster block's rate
// through the basal gradient (the bottom row is held at that gradient from
// the row above), plus 10 % and 10 degC for the discrete steps.
struct TemperatureRange {
    double low, high;
};
TemperatureRange temperature_range(const ModelState& s);

// A run-time error report naming `table` (the table about to receive the
// field) when a node of temp lies outside the range or is not a number.
void check_temperature_field(const ModelState& s, const char* table);

// The same for single temperatures (degC), e.g. the rock samples' values.
void check_temperatures(const ModelState& s, const float* values, int count, const char* table);

}  // namespace heatramp
