// The terms of the misfit and their totals.
#include "agefit/misfit.h"

#include <algorithm>
#include <cmath>

#include "agefit/detrital_test.h"
#include "agefit/length_scores.h"
#include "recordio/recordio.h"

namespace agefit {

// Turns predictions and observations into a table of misfit terms, their totals and one objective
// to minimise. Bedrock rows give Gaussian residuals for ages and mean lengths; detrital and
// track-length samples give distribution statistics from their own scoring functions. The terms
// are then summed by family, and the requested kind picks or combines those totals, after a check
// that the observations hold the family it needs. The predictions must be in the same order as the
// observations, since samples are paired by index. Two free functions beside this compare sorted
// samples and convert a distance to a p-value.
const std::vector<std::string>& misfit_kinds()
{
    static const std::vector<std::string> k = {
        "rms",        "chi2",           "reduced-chi2",   "loglik",         "ks",
        "kuiper",     "rms+ks",         "lengths-ks",     "lengths-kuiper", "lengths-loglik",
        "loglik+lengths", "rms+lengths-ks"};
    return k;
}

// Walks both sorted samples together and compares their cumulative shares after each distinct
// value. For a = {1, 2} and b = {2, 3} the differences are 0.5, 0.5 and 0, so D and V are both
// 0.5. Unsorted input would give wrong shares.
DistributionDistance distribution_distance(const std::vector<double>& a,
                                           const std::vector<double>& b)
{
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    std::size_t i = 0, j = 0;
    double up = 0.0, down = 0.0;
    while (i < a.size() || j < b.size()) {
        // Takes the smaller of the two next values, or the one left when a sample is used up. Both
        // samples then step past all values equal to it, so a tie is never measured halfway, which
        // would create a false difference.
        const double x = j >= b.size() || (i < a.size() && a[i] <= b[j]) ? a[i] : b[j];
        while (i < a.size() && a[i] <= x) ++i;
        while (j < b.size() && b[j] <= x) ++j;
        const double diff = i / na - j / nb;
        up = std::max(up, diff);
        down = std::max(down, -diff);
    }
    return {std::max(up, down), up + down};
}

// For d = 0.2 and ne = 25, lambda is 5.142 x 0.2 = 1.028 and the result is about 0.24.
double ks_p_value(double d, double ne)
{
    const double root = std::sqrt(ne);
    const double lambda = (root + 0.12 + 0.11 / root) * d;
    // Near zero the alternating series converges too slowly for 100 terms: at lambda 0 they would
    // cancel to 0, while the true value is 1.
    if (lambda < 0.2) return 1.0;
    double sum = 0.0, sign = 1.0;
    for (int k = 1; k <= 100; ++k) {
        const double term = sign * std::exp(-2.0 * k * k * lambda * lambda);
        sum += term;
        if (std::fabs(term) < 1e-12) break;
        sign = -sign;
    }
    return std::clamp(2.0 * sum, 0.0, 1.0);
}

namespace {

constexpr double two_pi = 6.283185307179586;

// `r` is already divided by sigma, so sigma enters only through the logarithm. That term makes a
// larger sigma cost likelihood even as it shrinks the residual.
void add_gaussian(MisfitTerm& t, double r, double sigma)
{
    ++t.n;
    t.chi2 += r * r;
    t.loglik += -0.5 * (r * r + std::log(two_pi * sigma * sigma));
}

}  // namespace

Misfit compute_misfit(const Observations& obs, const Predictions& p, const MisfitOptions& o)
{
    Misfit m;
    MisfitTerm ages, mtl;
    ages.name = "ages";
    mtl.name = "mtl";
    for (const auto& b : p.bedrock) {
        const Observation& r = obs.rows[static_cast<std::size_t>(b.row)];
        Residual a;
        // The model's share of the error scales with the predicted age. With an error of 3, a
        // model_error of 0.1 and a prediction of 40, sigma is sqrt(9 + 16) = 5; an observed age of
        // 50 then has residual 2 and adds 4 to chi2.
        const double f = o.model_error * b.age_ma;
        a.sigma = std::sqrt(r.age_err_ma * r.age_err_ma + f * f);
        a.residual = (r.age_ma - b.age_ma) / a.sigma;
        add_gaussian(ages, a.residual, a.sigma);
        m.age_residuals.push_back(a);
        Residual l;
        if (!std::isnan(r.mtl_um)) {
            // No surviving track: the length is taken as 0, the largest misfit.
            const double pred = std::isnan(b.mtl_um) ? 0.0 : b.mtl_um;
            l.sigma = r.mtl_err_um;
            l.residual = (r.mtl_um - pred) / l.sigma;
            add_gaussian(mtl, l.residual, l.sigma);
        }
        // Pushed even without an observed length, so that both residual lists keep the index of
        // p.bedrock.
        m.mtl_residuals.push_back(l);
    }
    // A term without rows is left out of the table rather than listed with zeros.
    if (ages.n > 0) m.terms.push_back(ages);
    if (mtl.n > 0) m.terms.push_back(mtl);
    for (std::size_t d = 0; d < obs.detrital.size(); ++d) {
        const DetritalSample& s = obs.detrital[d];
        std::vector<double> grains, errors;
        for (const int r : s.rows) {
            grains.push_back(obs.rows[static_cast<std::size_t>(r)].age_ma);
            errors.push_back(obs.rows[static_cast<std::size_t>(r)].age_err_ma);
        }
        const std::vector<double> rel = grain_relative_errors(grains, errors);
        const std::vector<double>& model = p.detrital[d].model_ages;
        MisfitTerm t;
        t.name = "detrital:" + s.sample;
        t.gaussian = false;
        t.system = s.system;
        t.n = static_cast<int>(grains.size());
        t.n_model = static_cast<int>(model.size());
        const DetritalScores ds = score_detrital(model, grains, rel);
        t.ks_d = ds.ks_d;
        t.kuiper_v = ds.kuiper_v;
        t.ks_p = ds.ks_p;
        t.grain_cdf = ds.cdf;
        double sum = 0.0;
        for (const double r : rel) sum += r;
        t.relative_error = sum / static_cast<double>(rel.size());
        t.draw_share = draw_share(model, grains, rel, detrital_draws, detrital_seed);
        m.terms.push_back(t);
    }

    for (std::size_t s = 0; s < obs.lengths.size(); ++s) {
        const LengthSample& l = obs.lengths[s];
        std::vector<double> measured;
        for (const int r : l.rows) measured.push_back(obs.rows[static_cast<std::size_t>(r)].length_um);
        const ages::LengthDensity& d = p.lengths[s].density;
        const LengthScores sc = score_lengths(d, measured);
        MisfitTerm t;
        t.name = "lengths:" + l.sample;
        t.gaussian = false;
        t.lengths = true;
        t.system = "aft";
        t.n = sc.n;
        t.ks_d = sc.ks_d;
        t.ks_p = sc.ks_p;
        t.kuiper_v = sc.kuiper_v;
        t.loglik = sc.loglik;
        t.mean_um = sc.mean_um;
        t.predicted_tracks = d.has_tracks;
        t.predicted_mean_um = d.mean_um;
        t.predicted_sd_um = d.sd_um;
        m.terms.push_back(t);
    }

    int detrital = 0, length_samples = 0;
    for (const auto& t : m.terms) {
        if (t.gaussian) {
            // Ages and mean lengths are pooled, so a row with both counts twice in n.
            m.n += t.n;
            m.chi2 += t.chi2;
            m.loglik += t.loglik;
        } else if (t.lengths) {
            ++length_samples;
            // Kept apart from m.loglik, so that the plain "loglik" kind leaves the single track
            // lengths out.
            m.length_loglik += t.loglik;
            m.length_ks_mean += t.ks_d;
            m.length_kuiper_mean += t.kuiper_v;
        } else {
            ++detrital;
            m.ks_mean += t.ks_d;
            m.kuiper_mean += t.kuiper_v;
            // Weighting by n makes a large sample count more at equal distance: D = 0.2 gives 1
            // for 25 grains and 4 for 100.
            m.ks_nd2 += t.n * t.ks_d * t.ks_d;
            m.kuiper_nv2 += t.n * t.kuiper_v * t.kuiper_v;
        }
    }
    // The rms is in units of sigma: residuals 2 and 1 give chi2 5, reduced chi2 2.5 and rms 1.58.
    if (m.n > 0) {
        m.reduced_chi2 = m.chi2 / m.n;
        m.rms = std::sqrt(m.chi2 / m.n);
    }
    if (detrital > 0) {
        m.ks_mean /= detrital;
        m.kuiper_mean /= detrital;
    }
    if (length_samples > 0) {
        m.length_ks_mean /= length_samples;
        m.length_kuiper_mean /= length_samples;
    }
    const std::string& k = o.kind;
    const bool wants_gaussian = k == "rms" || k == "chi2" || k == "reduced-chi2" ||
                                k == "loglik" || k == "rms+ks" || k == "loglik+lengths" ||
                                k == "rms+lengths-ks";
    const bool wants_detrital = k == "ks" || k == "kuiper" || k == "rms+ks";
    // Matches the five kinds with "lengths" in their name, the two combined ones included; these
    // need track-length rows.
    const bool wants_lengths = k.find("lengths") != std::string::npos;
    // Without this stop the rms would still be 0 with no rows, and a search would take that for a
    // perfect fit.
    if (wants_gaussian && m.n == 0)
        rio::stop("agefit: --misfit " + k + ": " + obs.file + " has no bedrock row");
    if (wants_detrital && detrital == 0)
        rio::stop("agefit: --misfit " + k + ": " + obs.file + " has no detrital sample");
    if (wants_lengths && length_samples == 0)
        rio::stop("agefit: --misfit " + k + ": " + obs.file + " has no track-length rows");
    // Log-likelihoods are negated because the objective is minimised. The last branch serves
    // "rms+lengths-ks" and would also catch any kind not named above it, so a new kind needs its
    // own branch here as well as an entry in misfit_kinds.
    if (k == "rms") m.objective = m.rms;
    else if (k == "chi2") m.objective = m.chi2;
    else if (k == "reduced-chi2") m.objective = m.reduced_chi2;
    else if (k == "loglik") m.objective = -m.loglik;
    else if (k == "ks") m.objective = m.ks_nd2;
    else if (k == "kuiper") m.objective = m.kuiper_nv2;
    else if (k == "rms+ks") m.objective = m.rms + m.ks_nd2;
    else if (k == "lengths-ks") m.objective = m.length_ks_mean;
    else if (k == "lengths-kuiper") m.objective = m.length_kuiper_mean;
    else if (k == "lengths-loglik") m.objective = -m.length_loglik;
    else if (k == "loglik+lengths") m.objective = -(m.loglik + m.length_loglik);
    else m.objective = m.rms + m.length_ks_mean;
    return m;
}

}  // namespace agefit
