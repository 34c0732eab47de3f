// Zircon fission track: annealing by the Guenthner et al. (2013) or Yamada et
// al. (2007) law, backward recursion, age = sum of 1.25 (r - 0.2) dt.
#include "ages/fission_track_zircon.h"

#include "ages/annealing.h"

namespace ages {

void zft_lengths(const std::vector<Step>& steps, ZirconFT::Law law, std::vector<double>& r)
{
    auto same = [](double x) { return x; };
    if (law == ZirconFT::Law::yamada2007)
        backward_lengths(steps, yamada2007, same, 0.2, r);
    else
        backward_lengths(steps, guenthner2013, same, 0.2, r);
}

TrackAge zft_age(const std::vector<Step>& steps, const ZirconFT& p)
{
    std::vector<double> r;
    zft_lengths(steps, p.law, r);
    TrackIntegration how;
    how.standard = 1.0;
    how.l0_um = p.l0_um;
    return integrate_tracks(steps, r, zircon_density, how);
}

TrackAge zft_age(const TTPath& path, const ZirconFT& p)
{
    return zft_age(refine_path(path, fission_track_rules(p.refine)), p);
}

}  // namespace ages
