// The tables of agefit: "predictions.csv" (one row per observation),
// "length_predictions.csv" (the predicted track-length density of each
// length sample), "profiles.csv" (the predicted lines of the fit figures) and
// "misfit.json" (every term and total, and the options),
// written through the record layer (staged: renamed into place at the
// normal end).
#pragma once

#include <string>
#include <vector>

#include "agefit/fit_model.h"
#include "agefit/misfit.h"
#include "agefit/observations.h"
#include "agefit/predictions.h"

namespace agefit {

// A number with `decimals` decimals, empty when it is not finite (no table
// receives inf or NaN); a text as a CSV field, quoted when it must be.
std::string fixed(double v, int decimals);
std::string csv_text(const std::string& t);

// The columns of "predictions.csv", in order.
const std::vector<std::string>& prediction_columns();

void write_predictions(const Observations& obs, const Predictions& p, const Misfit& m,
                       const RockPaths& rock);

// "profiles.csv": the points of the predicted lines (profiles.h), a header
// alone when they were not asked for (so a folder never keeps another run's).
void write_profiles(const Observations& obs, const Predictions& p);

// One row per track-length sample (a header alone when there is none): the
// scores of its term and the predicted density on the 0.1 µm bins.
void write_length_predictions(const Observations& obs, const Predictions& p, const Misfit& m);

struct FitOptionsEcho {
    std::string observed;
    std::vector<std::string> sets;
    MisfitOptions misfit;
    double prehistory = 0.0, surface_tolerance = 0.0;
    int threads = 0;
    bool search_mode = false;  // written only when on: "search_mode": true
};
void write_misfit(const Observations& obs, const Predictions& p, const Misfit& m,
                  const FitOptionsEcho& o);

// Refuses (status 1, one line naming the option and the value) a file that
// an option writes (--histories, --thermal-cache) when it is one of the files
// of the run: the three inputs and the tables agefit writes in the run folder
// (the working folder), its lock and run markers, or one of `also_read` (the
// observation file, a surface-shape file given by --set, another such file).
void check_extra_output(const std::string& option, const std::string& file,
                        const std::vector<std::string>& also_read);

}  // namespace agefit
