// Apatite fission-track ages and mean track lengths: Ketcham et al. (2007)
// annealing, rmr0 from Dpar or given, the backward recursion and the
// Ketcham (2000) density and age conventions.
#pragma once

#include <vector>

#include "ages/track_lengths.h"
#include "ages/tt_path.h"

namespace ages {

struct ApatiteFT {
    double rmr0 = 0.83;       // kinetic resistance relative to B-5 apatite
    double l0_um = 16.38;     // c-axis projected unannealed length
    double standard = 0.893;  // age standard density; <= 0: decay-weighted age without it
    double refine = 1.0;      // divides the step limits (convergence studies)
};

// rmr0 from Dpar (µm, 5.5 M HNO3), Ketcham et al. (2007):
// 0.84 ((4.58 - Dpar)/2.98)^0.21, 0.84 for Dpar <= 1.75, 0 from 4.58.
double rmr0_from_dpar(double dpar_um);
// kappa = 1.04 - rmr0 (Ketcham 2007).
inline double aft_kappa(double rmr0) { return 1.04 - rmr0; }

// Reduced lengths (rlr) of each step's population: backward recursion with
// the cut-off below rlr 0.55, where the density vanishes.
void aft_lengths(const std::vector<Step>& steps, double rmr0, std::vector<double>& rlr);

// Age and c-axis projected mean length of a path, refined by the Ketcham
// (2000) step rules.
TrackAge aft_age(const TTPath& path, const ApatiteFT& p);
// The same for given steps.
TrackAge aft_age(const std::vector<Step>& steps, const ApatiteFT& p);

}  // namespace ages
