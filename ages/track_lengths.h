// Track populations of a stepped path and their fission-track age: the
// backward recursion shared by the apatite and zircon fission-track models.
#pragma once

#include <cmath>
#include <vector>

#include "ages/constants.h"
#include "ages/tt_path.h"

namespace ages {

// Age (Myr before the end of the path) and mean length of a track system.
struct TrackAge {
    double age_myr = 0.0;
    double mean_length_um = 0.0;  // 0 when no track survives
    bool has_tracks = false;
};

// How the populations become an age.
struct TrackIntegration {
    // Density of step i from the mean of the reduced lengths of its own
    // population and the next younger one (a fresh track, 1, after the last
    // step): the trapezoid over the step (Ketcham).  Otherwise each step's own.
    bool average_adjacent = true;
    // Stop the recursion at the first population below this reduced length
    // (its density is 0) and give every older one 0; <= 0: no cut-off.
    double cutoff = 0.0;
    // Age = sum rho dt / standard; standard <= 0: the decay-weighted age
    // (e^{l t} - 1)/l = sum dt rho e^{l t_mid} of 238U.
    double standard = 0.893;
    double l0_um = 16.38;  // unannealed mean length
};

// Reduced lengths of the population of each step (oldest first) by the
// backward recursion: from the youngest step, each population is the younger
// one converted to the step's temperature and held for the step.
// `to_reduced` maps the law's length to the mineral's reduced length.
template <class Law, class ToReduced>
void backward_lengths(const std::vector<Step>& steps, const Law& law, ToReduced to_reduced,
                      double cutoff, std::vector<double>& rlr)
{
    const std::size_t n = steps.size();
    rlr.assign(n, 0.0);
    double state = Law::fresh;
    for (std::size_t k = n; k-- > 0;) {
        const Step& s = steps[k];
        state = law.anneal(state, s.dt() * seconds_per_myr, law.temp_factor(s.temp_c + kelvin));
        const double r = to_reduced(law.length(state));
        if (cutoff > 0.0 && r < cutoff) break;
        rlr[k] = r;
    }
}

// The age and mean length from the reduced lengths of backward_lengths.
template <class Density>
TrackAge integrate_tracks(const std::vector<Step>& steps, const std::vector<double>& rlr,
                          Density density, const TrackIntegration& how)
{
    TrackAge out;
    double sum = 0.0, w_sum = 0.0, wl_sum = 0.0;
    const bool decay = how.standard <= 0.0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const double r = how.average_adjacent
                             ? 0.5 * (rlr[k] + (k + 1 < rlr.size() ? rlr[k + 1] : 1.0))
                             : rlr[k];
        const double rho = density(r);
        if (rho <= 0.0) continue;
        double w = rho * steps[k].dt();
        if (decay) w *= std::exp(lambda238 * steps[k].t_mid());
        sum += w;
        w_sum += w;
        wl_sum += w * r;
    }
    if (decay)
        out.age_myr = std::log1p(lambda238 * sum) / lambda238;
    else
        out.age_myr = sum / how.standard;
    if (w_sum > 0.0) {
        out.has_tracks = true;
        out.mean_length_um = how.l0_um * wl_sum / w_sum;
    }
    return out;
}

}  // namespace ages
