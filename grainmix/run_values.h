// read_run_values: the grid window of a heatramp run, rebuilt from its parameter files.
#pragma once

namespace grainmix {

// At most 100 rows of "vhist2.in" are read.
constexpr int max_history_rows = 100;
// Rock samples of "param2.in" (read and dropped here).
constexpr int max_samples = 9;

// The run values of a heatramp run that grainmix needs, in read_run_values's order.
struct RunValues {
    float model_length = 0.0f;  // km
    float model_depth = 0.0f;   // km below the datum
    float run_time = 0.0f;      // Myr
    float start_age = 0.0f;     // Ma of model time 0
    float air_layer = 0.0f;     // km, always 10.0
    int nj = 0;                 // grid row intervals
    int j1 = 0;                 // first window row (the datum row)
    int j2 = 0;                 // last window row, 20 km below the datum
    int j3 = 0;                 // last footwall column of the window's first row
};

// Reads "param2.in" and "vhist2.in" from the working directory and derives the
// window.  A value that cannot be read stops with "Error reading"; an end of
// file in "param2.in" or a malformed sample count is a run-time error report;
// more than 9 samples stops with "too many samples, max = 9, try again".
// Parameters whose grid arithmetic is undefined (no row spacing, no rows, a
// window position beyond the integers) are refused with a message.
RunValues read_run_values();

}  // namespace grainmix
