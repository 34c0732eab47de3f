// Apatite fission track: Ketcham et al. (2007) annealing of B-5 apatite scaled
// to the grain's rmr0, Ketcham et al. (2000) density, age sum rho dt / 0.893.
#include "ages/fission_track_apatite.h"

#include <cmath>

#include "ages/annealing.h"

namespace ages {

double rmr0_from_dpar(double dpar_um)
{
    if (dpar_um <= 1.75) return 0.84;
    if (dpar_um >= 4.58) return 0.0;
    return 0.84 * std::pow((4.58 - dpar_um) / 2.98, 0.21);
}

void aft_lengths(const std::vector<Step>& steps, double rmr0, std::vector<double>& rlr)
{
    const double kappa = aft_kappa(rmr0);
    backward_lengths(
        steps, ketcham2007, [&](double rmr) { return apatite_rlr(rmr, rmr0, kappa); }, 0.55, rlr);
}

TrackAge aft_age(const std::vector<Step>& steps, const ApatiteFT& p)
{
    std::vector<double> rlr;
    aft_lengths(steps, p.rmr0, rlr);
    TrackIntegration how;
    how.standard = p.standard;
    how.l0_um = p.l0_um;
    return integrate_tracks(steps, rlr, apatite_density, how);
}

TrackAge aft_age(const TTPath& path, const ApatiteFT& p)
{
    return aft_age(refine_path(path, fission_track_rules(p.refine)), p);
}

}  // namespace ages
