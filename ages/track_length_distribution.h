// Predicted distribution of c-axis projected confined fission-track lengths in
// apatite: one normal population per step of the path (mean from its reduced
// length, spread from Ketcham's (2005) sigma-mean relation), weighted by its
// track density, its decay-weighted production and the etching bias towards
// long tracks, summed as a density on a grid from 0 to 20 µm.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "ages/fission_track_apatite.h"
#include "ages/tt_path.h"

namespace ages {

// One track population: its c-axis projected mean length and its weight
// (reduced density times production, in Myr).
struct TrackPopulation {
    double length_um;
    double weight;
};

// A length density on bins of 0.1 µm from 0 to 20 µm, the value of bin k taken
// at its centre (k + 1/2) 0.1 µm; the bins sum to 1 (sum density * 0.1 = 1).
struct LengthDensity {
    static constexpr int bins = 200;
    static constexpr double bin_um = 0.1;
    static constexpr double max_um = bins * bin_um;
    static constexpr double centre(int k) { return (k + 0.5) * bin_um; }
    // The longest unannealed length the grid holds: at 17.2 µm a share 1.6e-6
    // of the unannealed tracks (etching bias included) lies beyond 20 µm.
    static constexpr double max_l0_um = 17.2;

    std::array<double, bins> density{};  // per µm
    double mean_um = 0.0;                // moments of the density itself
    double sd_um = 0.0;
    bool has_tracks = false;  // false: no population has a density (all zero)
};

// Standard deviation (µm) of a population of c-axis projected mean length l:
// 0.010 l^2 - 0.2827 l + 2.501 (Ketcham 2005, Rev. Mineral. Geochem. 58,
// Fig. 6b); at least 0.503 µm.
inline double aft_length_sd(double l_um) { return 0.010 * l_um * l_um - 0.2827 * l_um + 2.501; }

// The populations of the steps of a path (oldest first): l = rlr l0 and the
// weight rho(rlr) (e^{λ t_old} - e^{λ t_young})/λ, λ of 238U, rlr from the backward
// recursion of the age (0 below the cut-off); populations of weight 0 left out.
void aft_track_populations(const std::vector<Step>& steps, const ApatiteFT& p,
                           std::vector<TrackPopulation>& out);

// The summed density of the populations, each N(l, sd(l)^2) truncated at 0
// and, when `length_bias` is set, multiplied by the length (a confined track
// is found with a probability proportional to its length), then normalised.
LengthDensity length_density(std::span<const TrackPopulation> pops, bool length_bias = true);

// The mixture sum_k w_k d_k of densities (weights >= 0) over those with
// tracks, the weights renormalised over them; no tracks when none has any.
LengthDensity mixed_density(std::span<const LengthDensity> d, std::span<const double> w);

// The cumulative distribution of a density at l (µm): the bins below l and
// the part of l's bin below it (the density is constant across each bin);
// 0 below 0, 1 from 20 µm.
double length_cdf(const LengthDensity& d, double l_um);
// The density (per µm) of the bin holding l; 0 outside [0, 20) µm.
double length_pdf(const LengthDensity& d, double l_um);

// The predicted distribution of a path, refined as for its age.
LengthDensity aft_length_density(const TTPath& path, const ApatiteFT& p);
LengthDensity aft_length_density(const std::vector<Step>& steps, const ApatiteFT& p);

}  // namespace ages
