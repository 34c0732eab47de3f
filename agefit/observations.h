// The observation file of a fit: measured ages by sample, bedrock rows at a
// present position and detrital rows (grain ages of a sample deposited at a
// given age), in CSV with a header row whose columns are found by name.
#pragma once

#include <string>
#include <string_view>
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
    double age_ma = 0.0;         // NaN: a track-length row (no age)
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
    std::vector<int> rows;   // indices into Observations::rows (one grain age each)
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

// Bounds of the measured values, so that every residual and total stays a
// finite number: ages within the age of the Earth (either sign, as the
// runs' start_age), a sigma from 1e-6 (a year, or 1e-6 um) to 4600 Ma (30 um
// for a mean track length), mean track lengths in (0, 30] um.
constexpr double max_age_ma = 4600.0;
constexpr double min_sigma = 1e-6;
constexpr double max_mtl_um = 30.0;

// The columns the reader knows, in the order of the documentation.
const std::vector<std::string>& observation_columns();

// The length in bytes of the UTF-8 character at t[k] (k < t.size()); 0 when
// the bytes there are no UTF-8 character.
std::size_t utf8_length_at(std::string_view t, std::size_t k);

// Reads and checks `file` (kinetic values against the limits of `settings`,
// the systems against agematx's).  A file that cannot be read is a run-time
// error; every refusal (text that is not UTF-8, a quoted field without its
// closing quote, an unknown or missing column, a value that is not a number
// or lies outside its bounds, an unknown system, a kinetic value outside the
// limits, a detrital row without its grain age, a detrital sample without
// grains, a track-length row that is not aft's, has an age or a position, or
// whose sample has no bedrock row, both elevation_km and depth_km, a
// negative depth, a `corrected` value other than yes or no or for a system
// without helium) stops with status 1 and a message naming the file, the
// line and the column.
Observations read_observations(const std::string& file, const ages::Settings& settings);

// The settings of one row: `base` with the row's kinetic values applied.
ages::Settings row_settings(const ages::Settings& base, const Observation& o);

}  // namespace agefit
