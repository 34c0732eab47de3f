// One-sample statistics of measured track lengths against a predicted density.
#include "agefit/length_scores.h"

#include <algorithm>
#include <cmath>

#include "agefit/misfit.h"

namespace agefit {

LengthScores score_lengths(const ages::LengthDensity& model, std::vector<double> lengths)
{
    // With no lengths the defaults are returned: distances of 1 and a p-value of 0.
    LengthScores s;
    s.n = static_cast<int>(lengths.size());
    if (s.n == 0) return s;
    std::sort(lengths.begin(), lengths.end());
    double sum = 0.0;
    for (const double l : lengths) {
        sum += l;
        s.loglik += std::log(std::max(ages::length_pdf(model, l), length_density_floor));
    }
    s.mean_um = sum / s.n;
    // The mean and log-likelihood are already filled at this point, so a model without tracks
    // still reports them.
    if (!model.has_tracks) return s;
    const double n = s.n;
    double up = 0.0, down = 0.0;
    // The observed distribution jumps at each length, so both sides of the step are compared. With
    // n = 4, i = 1 and f = 0.4, up sees 0.5 - 0.4 = 0.1 and down sees 0.4 - 0.25 = 0.15.
    for (int i = 0; i < s.n; ++i) {
        const double f = ages::length_cdf(model, lengths[static_cast<std::size_t>(i)]);
        up = std::max(up, (i + 1) / n - f);
        down = std::max(down, f - i / n);
    }
    s.ks_d = std::max(up, down);
    s.kuiper_v = up + down;
    s.ks_p = ks_p_value(s.ks_d, n);
    return s;
}

}  // namespace agefit
