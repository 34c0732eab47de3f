// The observation file of a fit: measured ages by sample, bedrock rows at a
// present position and detrital rows (grain ages of a sample deposited at a
// given age), in CSV with a header row whose columns are found by name.
#pragma once

#include <string>
#include <vector>

#include "ages/systems.h"

namespace agefit {

// One data row.  NaN marks an empty optional value.
struct Observation {
    long line = 0;  // line of the file
    std::string sample, system;
    bool detrital = false;
    double x_km = 0.0;           // bedrock: present distance from the left edge
    double elevation_km = 0.0;   // bedrock: present height above the datum; NaN: not given
    double depth_km = 0.0;       // bedrock: below the model's land surface at x; NaN: not given
    double age_ma = 0.0;         // NaN: a detrital row without a grain age
    double age_err_ma = 0.0;     // 1 sigma; NaN: not given (detrital rows only)
    double mtl_um = 0.0, mtl_err_um = 0.0;  // NaN when not given
    double deposition_age_ma = 0.0;         // detrital rows
    bool length = false;                    // a measured confined track length (aft)
    double length_um = 0.0;                 // NaN when not given
    std::vector<std::string> kinetics;      // agematx settings of the row ("ahe.radius=60")
    std::string corrected;                  // He rows: "yes", "no" or "" (not given)
};

// All grain rows of one detrital sample.
struct DetritalSample {
    std::string sample, system;
    double deposition_age_ma = 0.0;
    std::vector<int> rows;   // indices into Observations::rows with a grain age
    long first_line = 0;
};

// All track-length rows of one sample; its rock is that of the sample's
// first bedrock row.
struct LengthSample {
    std::string sample;
    std::vector<int> rows;  // indices into Observations::rows
    int bedrock_row = -1;   // index into Observations::rows
    long first_line = 0;
};

struct Observations {
    std::string file;
    std::vector<Observation> rows;
    std::vector<int> bedrock;  // indices of the bedrock rows
    std::vector<DetritalSample> detrital;
    std::vector<LengthSample> lengths;
};

// Most data rows and most grains of one sample a file may hold.
constexpr int max_observation_rows = 100000;

// The columns the reader knows, in the order of the documentation.
const std::vector<std::string>& observation_columns();

// Reads and checks `file` (kinetic values against the limits of `settings`,
// the systems against agematx's).  A file that cannot be read is a run-time
// error; every refusal (unknown or missing column, a value that is not a
// number, sigma <= 0, an unknown system, a kinetic value outside the limits,
// a detrital sample without grains, a track-length row that is not aft's,
// has an age or a position, or whose sample has no bedrock row, both
// elevation_km and depth_km, a negative depth, a `corrected` value other
// than yes or no or for a system without helium) stops with
// status 1 and a message naming the file, the line and the column.
Observations read_observations(const std::string& file, const ages::Settings& settings);

// The settings of one row: `base` with the row's kinetic values applied.
ages::Settings row_settings(const ages::Settings& base, const Observation& o);

}  // namespace agefit
