// The tables of agefit: "predictions.csv" (one row per observation),
// "length_predictions.csv" (the predicted track-length density of each
// length sample) and "misfit.json" (every term and total, and the options),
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

// The columns of "predictions.csv", in order.
const std::vector<std::string>& prediction_columns();

void write_predictions(const Observations& obs, const Predictions& p, const Misfit& m,
                       const RockPaths& rock);

// One row per track-length sample (a header alone when there is none): the
// scores of its term and the predicted density on the 0.1 µm bins.
void write_length_predictions(const Observations& obs, const Predictions& p, const Misfit& m);

struct FitOptionsEcho {
    std::string observed;
    std::vector<std::string> sets;
    MisfitOptions misfit;
    int threads = 0;
    bool search_mode = false;  // written only when on: "search_mode": true
};
void write_misfit(const Observations& obs, const Predictions& p, const Misfit& m,
                  const FitOptionsEcho& o);

}  // namespace agefit
