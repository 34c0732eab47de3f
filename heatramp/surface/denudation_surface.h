// Prescribed denudation surface and the refusal of relief rules that cannot
// build a bounded surface.
#pragma once

#include "heatramp/model_state.h"

namespace heatramp {

// Rebuilds topo and topo_centre for the current s.clock.time; keeps s.surface.denud.
// Reads s.clock.time, s.grid.dip_rad, s.phase.ifault, s.grid.zsurf, s.p.model_length and
// s.p.fault_halfwidth.  Stops the run (status 1, naming the model time) when
// the relief time constant tau is not positive or a term of the rule is not
// finite, so that no infinite, undefined or exploding surface is ever built.
// Builds columns 1..last_column of topo (and column 0 from column 1); the
// rule and its refusals depend on column 1 alone.
void update_denudation_surface(ModelState& s, std::array<float, ni + 1>& topo,
                               const std::array<float, ni + 1>& surface_factor, float run_time,
                               const std::array<float, ni + 1>& surf_uplift, float throw_,
                               int& topo_centre, float fault_start, float denud_end,
                               int last_column = ni);

// The largest share of the prescribed relief that any of columns 1..999
// takes by its shape factor, and the most relief above the datum (km) any of
// them can then have in a step of the rule whose column 1 has risen by
// surf_uplift_1 km: the plateau's relief is at most the uplift of column 1,
// the fault zone's at most 0.5 km.  A bound for deciding when the surface of
// every column needs to be looked at.
double largest_relief_share(const std::array<float, ni + 1>& surface_factor);
double highest_possible_relief(double largest_share, float surf_uplift_1);

// Called by the driver after set-up and before the time loop.  The relief rule
// needs a throw above 4.9 km (b = throw - 4.4 - 0.5 > 0): with less, tau is
// never positive and the relief grows without bound.  Refuses (status 1, the
// message giving the throw) a run that begins a phase with a moving block
// before denud_end while its throw is at most 4.9 km.
void check_relief_rule(const ModelState& s);

}  // namespace heatramp
