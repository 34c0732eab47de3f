// Measured confined track lengths against a predicted length density: the
// one-sample Kolmogorov-Smirnov distance and p-value, the Kuiper statistic
// and the log-likelihood of the lengths.
#pragma once

#include <vector>

#include "ages/track_length_distribution.h"

namespace agefit {

// A density below this (per µm) counts as this in the log-likelihood, so
// that a length where the model predicts no track adds ln 1e-6 = -13.8
// rather than minus infinity.
constexpr double length_density_floor = 1e-6;

struct LengthScores {
    int n = 0;
    double mean_um = 0.0;  // of the measured lengths
    double ks_d = 1.0, ks_p = 0.0, kuiper_v = 1.0;
    double loglik = 0.0;
};

// The scores of `lengths` (µm) against `model`: D = max |F_obs - F_model| and
// V = max(F_obs - F_model) + max(F_model - F_obs) over the sorted lengths,
// F_model the piecewise-linear cumulative distribution of the bins; the
// asymptotic p-value of D at n lengths; ln L = sum ln max(f(l), floor).  A
// model without tracks scores D = V = 1, p = 0.
LengthScores score_lengths(const ages::LengthDensity& model, std::vector<double> lengths);

}  // namespace agefit
