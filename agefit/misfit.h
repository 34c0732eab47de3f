// Misfit of a model against the observations: a table of terms (bedrock
// ages, mean track lengths, one per detrital sample), their totals and the
// one number a search minimises.
#pragma once

#include <string>
#include <vector>

#include "agefit/observations.h"
#include "agefit/predictions.h"

namespace agefit {

// The numbers a search may minimise (--misfit KIND).
const std::vector<std::string>& misfit_kinds();

struct MisfitOptions {
    std::string kind = "rms";
    double model_error = 0.0;  // f: sigma^2 = sigma_obs^2 + (f * predicted)^2, ages only
};

// One row's Gaussian residual.
struct Residual {
    double sigma = 0.0, residual = 0.0;
};

// A term of the table.  Gaussian terms (ages, mtl) carry chi2, n and the
// log-likelihood; detrital terms the distribution statistics; track-length
// terms the one-sample statistics of the lengths against the predicted
// density, their log-likelihood and the mean lengths.
struct MisfitTerm {
    std::string name;  // "ages", "mtl", "detrital:<sample>", "lengths:<sample>"
    bool gaussian = true;
    bool lengths = false;  // a track-length term (not gaussian)
    int n = 0;
    double chi2 = 0.0, loglik = 0.0;
    std::string system;  // detrital, lengths
    int n_model = 0;
    double ks_d = 0.0, ks_p = 0.0, kuiper_v = 0.0;
    double draw_share = 0.0;      // detrital: detrital_test.h
    double relative_error = 0.0;  // detrital: the grains' mean error / age
    std::vector<double> grain_cdf;  // detrital: per grain, F_i(x_i)
    double mean_um = 0.0, predicted_mean_um = 0.0, predicted_sd_um = 0.0;  // lengths
    bool predicted_tracks = false;                                          // lengths
};

struct Misfit {
    std::vector<Residual> age_residuals;  // per bedrock row (order of Observations::bedrock)
    std::vector<Residual> mtl_residuals;  // per bedrock row; sigma 0 where no length is observed
    std::vector<MisfitTerm> terms;
    int n = 0;
    double chi2 = 0.0, reduced_chi2 = 0.0, rms = 0.0, loglik = 0.0;
    // Over the detrital samples: mean D and V, and the sums of n D^2 and
    // n V^2 (n the grains of each; the `ks` and `kuiper` misfits).
    double ks_mean = 0.0, kuiper_mean = 0.0, ks_nd2 = 0.0, kuiper_nv2 = 0.0;
    // Over the track-length samples: the summed log-likelihood of the lengths,
    // the mean KS distance and the mean Kuiper statistic (0 when none).
    double length_loglik = 0.0, length_ks_mean = 0.0, length_kuiper_mean = 0.0;
    double objective = 0.0;
};

// Model draws of n grains per detrital sample (the draw share), and the
// seed of their generator (one generator per sample, seeded alike).
constexpr int detrital_draws = 1000;
constexpr unsigned long long detrital_seed = 25;

// The whole table; refuses (status 1) a kind whose terms the observations
// do not have (rms without a bedrock row, ks without a detrital sample).
Misfit compute_misfit(const Observations& obs, const Predictions& p, const MisfitOptions& o);

// Two-sample statistics of sorted samples a and b (each value weighted
// equally): the Kolmogorov-Smirnov distance and the Kuiper statistic.
struct DistributionDistance {
    double ks_d = 0.0, kuiper_v = 0.0;
};
DistributionDistance distribution_distance(const std::vector<double>& a,
                                           const std::vector<double>& b);
// The asymptotic Kolmogorov p-value of distance d at effective size ne
// (Stephens' correction: lambda = (sqrt(ne) + 0.12 + 0.11 / sqrt(ne)) d).
double ks_p_value(double d, double ne);

}  // namespace agefit
