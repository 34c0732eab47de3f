// A detrital sample's grain ages against the model's: the model's ages
// broadened by the grains' analytical errors, the one-sample
// Kolmogorov-Smirnov and Kuiper statistics of the grains against that
// distribution (n_e = n, the number of grains), and the share of model draws
// of n grains (with the grains' errors) that a two-sample test against the
// observed grains does not reject.
#pragma once

#include <cstdint>
#include <vector>

namespace agefit {

// Each grain's error as a fraction of its measured age.  A grain without an
// error (or with an age <= 0) takes the mean fraction of the grains that
// have one; 0 when none has.
std::vector<double> grain_relative_errors(const std::vector<double>& ages_ma,
                                          const std::vector<double>& errors_ma);

// The model's distribution as a grain of relative error r would measure it:
// (1/m) sum_j Phi((x - a_j) / (r a_j)) over the m model ages a_j (a step at
// a_j where r a_j is 0).
double broadened_cdf(const std::vector<double>& model_ma, double r, double x);

struct DetritalScores {
    double ks_d = 0.0, ks_p = 0.0, kuiper_v = 0.0;
    std::vector<double> cdf;  // per grain, in the given order: F_i(x_i)
};

// The grains (ages, relative errors) against the model: u_i = F_{r_i}(x_i)
// (the probability-integral transform of each grain under the model as that
// grain would measure it), D = max(D+, D-), D+ = max (i/n - u_(i)),
// D- = max (u_(i) - (i - 1)/n) over the sorted u, V = D+ + D-, and the
// asymptotic p-value of D at n_e = n.  With one relative error for every
// grain this is max |F_obs - F_model| of the broadened model.
DetritalScores score_detrital(const std::vector<double>& model_ma, const std::vector<double>& ages_ma,
                              const std::vector<double>& relative_errors);

// Draws of n grains from the model: grain i of a draw is a model age picked
// uniformly (with replacement) times (1 + r_i z), z a standard normal
// deviate.  Each draw is compared with the observed grains by the two-sample
// KS test (n_e = n n / (n + n) = n / 2); the share of the draws not rejected
// at 95 % (p >= 0.05).  The generator is a 64-bit Mersenne Twister seeded
// with `seed`, the normal deviates formed from it by the Box-Muller
// transform, so the share repeats exactly on any machine.
double draw_share(const std::vector<double>& model_ma, const std::vector<double>& ages_ma,
                  const std::vector<double>& relative_errors, int draws, std::uint64_t seed);

// The one-sample KS and Kuiper statistics of values against the uniform
// distribution on [0, 1] (sorted in place): D and V as above.
struct UniformDistance {
    double ks_d = 0.0, kuiper_v = 0.0;
};
UniformDistance uniform_distance(std::vector<double>& u);

}  // namespace agefit
