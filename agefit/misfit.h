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
    double model_error = 0.0;  // f: sigma^2 = sigma_obs^2 + (f * predicted)^2
};

// One row's Gaussian residual.
struct Residual {
    double sigma = 0.0, residual = 0.0;
};

// A term of the table.  Gaussian terms (ages, mtl) carry chi2, n and the
// log-likelihood; detrital terms the distribution statistics.
struct MisfitTerm {
    std::string name;  // "ages", "mtl", "detrital:<sample>"
    bool gaussian = true;
    int n = 0;
    double chi2 = 0.0, loglik = 0.0;
    std::string system;  // detrital
    int n_model = 0;
    double ks_d = 0.0, ks_p = 0.0, kuiper_v = 0.0, subsample_share = 0.0;
};

struct Misfit {
    std::vector<Residual> age_residuals;  // per bedrock row (order of Observations::bedrock)
    std::vector<Residual> mtl_residuals;  // per bedrock row; sigma 0 where no length is observed
    std::vector<MisfitTerm> terms;
    int n = 0;
    double chi2 = 0.0, reduced_chi2 = 0.0, rms = 0.0, loglik = 0.0;
    double ks_mean = 0.0, kuiper_mean = 0.0;
    double objective = 0.0;
};

// Subsamples drawn from the model's distribution per detrital sample, and
// the seed of their generator.
constexpr int subsample_draws = 1000;
constexpr unsigned long long subsample_seed = 25;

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
