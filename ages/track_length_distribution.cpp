// Apatite track-length distribution: populations from the backward recursion
// of the age, their normal spreads summed at the bin centres of the grid.
#include "ages/track_length_distribution.h"

#include <cmath>

#include "ages/annealing.h"
#include "ages/constants.h"
#include "recordio/convert.h"

namespace ages {

// Turns the steps of a path into a normalised histogram of track lengths and reads values from it.
// Each step becomes a weighted population, length_density spreads the populations over the bins,
// and finish scales the sum and takes its moments. mixed_density also ends in finish, so its
// result obeys the same rule: unit integral, or all zero with has_tracks false. The populations
// leave out steps of zero density, so they need not match the steps one to one.
void aft_track_populations(const std::vector<Step>& steps, const ApatiteFT& p,
                           std::vector<TrackPopulation>& out)
{
    std::vector<double> rlr;
    aft_lengths(steps, p.rmr0, rlr);
    out.clear();
    out.reserve(steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const double rho = apatite_density(rlr[k]);
        if (rho <= 0.0) continue;
        // Tracks formed over the step: (e^{λ t_old} - e^{λ t_young})/λ, times
        // before the end of the path (a common factor of the whole path cancels).
        const double made = std::exp(lambda238 * steps[k].t_young) *
                            std::expm1(lambda238 * steps[k].dt()) / lambda238;
        out.push_back({rlr[k] * p.l0_um, rho * made});
    }
}

namespace {

// Normalises the summed bins to unit integral and takes the moments; no
// tracks when the sum is 0.
void finish(LengthDensity& d)
{
    constexpr double h = LengthDensity::bin_um;
    double sum = 0.0;
    for (double f : d.density) sum += f;
    // Written as a negated test so that a NaN sum also ends as "no tracks".
    if (!(sum > 0.0)) {
        d = LengthDensity{};
        return;
    }
    // A sum of 50 over bins of 0.1 µm gives a factor of 0.2, after which density times bin width
    // adds up to 1.
    const double norm = 1.0 / (sum * h);
    double mean = 0.0;
    for (int k = 0; k < LengthDensity::bins; ++k) {
        d.density[k] *= norm;
        mean += LengthDensity::centre(k) * d.density[k] * h;
    }
    // Needs a second pass, as the deviations are taken from the complete mean.
    double var = 0.0;
    for (int k = 0; k < LengthDensity::bins; ++k) {
        const double e = LengthDensity::centre(k) - mean;
        var += e * e * d.density[k] * h;
    }
    d.mean_um = mean;
    d.sd_um = std::sqrt(var);
    d.has_tracks = true;
}

}  // namespace

LengthDensity length_density(std::span<const TrackPopulation> pops, bool length_bias)
{
    LengthDensity d;
    constexpr double h = LengthDensity::bin_um;
    constexpr double reach = 8.0;  // standard deviations summed on each side
    const double inv_sqrt2pi = 1.0 / std::sqrt(2.0 * M_PI);
    for (const TrackPopulation& pop : pops) {
        if (!(pop.weight > 0.0)) continue;
        const double mu = pop.length_um, sigma = aft_length_sd(mu);
        const double inv_sigma = 1.0 / sigma;
        // Truncated at 0: the normal's share above 0.
        const double above0 = 0.5 * std::erfc(-mu * inv_sigma / std::sqrt(2.0));
        const double a = pop.weight * inv_sqrt2pi * inv_sigma / above0;
        // Limits in units of bins: mu = 15 µm has sigma 0.5105 µm, so lo is about 109.2 and hi
        // about 190.8, and the other bins are left untouched.
        const double lo = (mu - reach * sigma) / h, hi = (mu + reach * sigma) / h;
        if (hi < 0.0 || lo >= LengthDensity::bins) continue;
        // Both ends are clamped before conversion, which keeps the indices inside the array.
        const int k0 = lo <= 0.0 ? 0 : rio::itrunc(lo);
        const int k1 = hi >= LengthDensity::bins - 1 ? LengthDensity::bins - 1 : rio::itrunc(hi);
        for (int k = k0; k <= k1; ++k) {
            const double c = LengthDensity::centre(k);
            const double z = (c - mu) * inv_sigma;
            const double g = a * std::exp(-0.5 * z * z);
            // The bias factor changes the total, which finish then scales back to 1.
            d.density[k] += length_bias ? g * c : g;
        }
    }
    finish(d);
    return d;
}

LengthDensity mixed_density(std::span<const LengthDensity> d, std::span<const double> w)
{
    LengthDensity out;
    for (std::size_t j = 0; j < d.size() && j < w.size(); ++j) {
        // Weights 0.2, 0.3 and 0.5 with no tracks in the third act as 0.4 and 0.6 once finish has
        // rescaled the sum.
        if (!d[j].has_tracks || !(w[j] > 0.0)) continue;
        for (int k = 0; k < LengthDensity::bins; ++k) out.density[k] += w[j] * d[j].density[k];
    }
    finish(out);
    return out;
}

double length_cdf(const LengthDensity& d, double l_um)
{
    constexpr double h = LengthDensity::bin_um;
    if (!(l_um > 0.0)) return 0.0;
    if (l_um >= LengthDensity::max_um) return 1.0;
    // Rounding in the division could give index 200 for a length just under 20 µm, hence the cap
    // at the last bin.
    const int k = rio::itrunc(l_um / h) < LengthDensity::bins ? rio::itrunc(l_um / h)
                                                               : LengthDensity::bins - 1;
    double below = 0.0;
    for (int j = 0; j < k; ++j) below += d.density[j] * h;
    // At 0.25 µm this is bins 0 and 1 in full plus 0.05 µm of bin 2. The clamp below removes
    // rounding beyond 1.
    const double f = below + d.density[k] * (l_um - k * h);
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

double length_pdf(const LengthDensity& d, double l_um)
{
    // The negated comparison also sends NaN to 0.
    if (!(l_um >= 0.0) || l_um >= LengthDensity::max_um) return 0.0;
    const int k = rio::itrunc(l_um / LengthDensity::bin_um);
    return d.density[k < LengthDensity::bins ? k : LengthDensity::bins - 1];
}

LengthDensity aft_length_density(const std::vector<Step>& steps, const ApatiteFT& p)
{
    std::vector<TrackPopulation> pops;
    aft_track_populations(steps, p, pops);
    // Leaves length_bias at its default, so the etching bias is included.
    return length_density(pops);
}

LengthDensity aft_length_density(const TTPath& path, const ApatiteFT& p)
{
    return aft_length_density(refine_path(path, fission_track_rules(p.refine)), p);
}

}  // namespace ages
