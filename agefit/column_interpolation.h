// The rock at a present position, interpolated through the columns of
// tracked rock: each start column of the window is a chain of rock, top to
// bottom, ending where the footwall's motion has carried it; a position is
// interpolated in elevation along the two chains beside it and then across
// them in x.  Rock that has reached the surface stands at the position it
// would have reached moving with the rock below it, so that a sample at the
// surface lies between surfaced and buried rock.
#pragma once

#include <vector>

#include "agefit/fit_model.h"

namespace agefit {

// One rock of a chain: a tracked node and its end position (km from the left
// edge, km above the datum).  Rock that has surfaced takes the end position
// of the buried rock one row below it in its start column raised by the row
// spacing: the footwall moves as one block, so two rocks that started one
// row apart stay one row apart; only the last surfaced rock above buried rock
// is kept.
struct ChainRock {
    int node = 0;
    int row = 0;  // window row it started in
    double x_km = 0.0, elevation_km = 0.0;
    bool surfaced = false;
};

struct RockColumns {
    std::vector<std::vector<ChainRock>> chains;  // per start column, top to bottom
    std::vector<double> x_min, x_max;            // km, the x range of each chain
    double dx = 0.0, dz = 0.0;                   // km, column and row spacing
};

// The chains of every start column that holds buried rock.
RockColumns rock_columns(const RockPaths& r);

// The end position (km from the left edge, km above the datum) a chain gives
// node `node`'s rock: its own while buried, the position it would have
// reached when it has surfaced (ChainRock).  False for surfaced rock with no
// buried rock one row below it, which no chain holds.
bool chain_position(const RockPaths& r, int node, double& x_km, double& elevation_km);

// The nodes and weights of a position: linear in elevation between the two
// rocks of a chain whose end elevations bracket the sample's (or the end
// rock alone when the sample lies within one row above the top or below the
// bottom of the chain), then linear in x between the nearest chains on
// either side at that elevation (at most two column spacings apart; or the
// nearest chain alone when it lies within one column spacing and there is
// none on the other side).  Nodes nearest first; empty when no chain reaches
// the position.  `distance_km` is that of the nearest rock used, whose end
// position `end_x_km`, `end_elevation_km` is.
struct ColumnInterpolation {
    std::vector<int> nodes;
    std::vector<double> weights;  // summing to 1
    double distance_km = 0.0;
    double end_x_km = 0.0, end_elevation_km = 0.0;
};
ColumnInterpolation interpolate_columns(const RockColumns& c, double x_km, double elevation_km);

// The nearest end position of any chain's rock to a position (km), for the
// message of a position without rock; infinite when there is no rock.
double nearest_rock_km(const RockColumns& c, double x_km, double elevation_km);

}  // namespace agefit
