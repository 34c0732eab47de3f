// Zircon fission-track ages and mean track lengths: Guenthner et al. (2013)
// fanning curvilinear annealing by default, Yamada et al. (2007) parallel
// curvilinear as an option; density 1.25 (r - 0.2), no age standard.
#pragma once

#include <vector>

#include "ages/track_lengths.h"
#include "ages/tt_path.h"

namespace ages {

struct ZirconFT {
    enum class Law { guenthner2013, yamada2007 } law = Law::guenthner2013;
    double l0_um = 11.17;
    double refine = 1.0;
};

// Reduced lengths of each step's population (cut off below 0.2).
void zft_lengths(const std::vector<Step>& steps, ZirconFT::Law law, std::vector<double>& r);

TrackAge zft_age(const TTPath& path, const ZirconFT& p);
TrackAge zft_age(const std::vector<Step>& steps, const ZirconFT& p);

}  // namespace ages
