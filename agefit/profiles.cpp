// The points of the predicted surface lines and vertical profiles.
#include "agefit/profiles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "agefit/rock_locator.h"

namespace agefit {

namespace {

// Lays out the positions of the predicted lines and finds the rock at each one. profile_points
// walks the bedrock rows twice, first for the surface lines and then for the vertical profiles,
// and add_point interpolates the tracked rock at each position. A position without rock is
// dropped, so a line can have fewer points than its nominal count. The ages stay at zero here;
// predict fills them in once the histories of the matched nodes are known.
void add_point(std::vector<ProfilePoint>& out, const RockColumns& c, const char* profile,
               int row, double x, double e, double surface)
{
    const ColumnInterpolation ci = interpolate_columns(c, x, e);
    if (ci.nodes.empty()) return;
    ProfilePoint p;
    p.profile = profile;
    p.row = row;
    p.x_km = x;
    p.elevation_km = e;
    p.match.nodes = ci.nodes;
    p.match.weights = ci.weights;
    p.match.elevation_km = e;
    p.match.surface_km = surface;
    p.match.distance_km = ci.distance_km;
    p.match.end_x_km = ci.end_x_km;
    p.match.end_elevation_km = ci.end_elevation_km;
    out.push_back(std::move(p));
}

}  // namespace

std::vector<ProfilePoint> profile_points(const Observations& obs,
                                         const std::vector<BedrockPrediction>& bedrock,
                                         const RockPaths& r, const RockColumns& c)
{
    std::vector<ProfilePoint> out;
    // Surface lines: one per system, with the kinetic values of its first row.
    std::vector<std::string> seen;
    // Later rows of a system already seen add no line, even if their kinetic values differ.
    for (const BedrockPrediction& b : bedrock) {
        const Observation& o = obs.rows[static_cast<std::size_t>(b.row)];
        if (std::find(seen.begin(), seen.end(), o.system) != seen.end()) continue;
        seen.push_back(o.system);
        for (int i = 0; i <= heatramp::ni; ++i) {
            const double x = i * static_cast<double>(r.dx);
            const double s = surface_elevation_at(r, x);
            add_point(out, c, "surface", b.row, x, s, s);
        }
    }
    // Vertical profiles: rows of one system at one x (to a metre) whose
    // elevations span more than a metre.
    struct Group {
        // The infinite start values let the first row set both the lowest and the highest
        // elevation.
        int first = -1;
        double x = 0.0, lowest = INFINITY, highest = -INFINITY, surface = 0.0;
    };
    std::map<std::pair<std::string, long long>, Group> groups;
    // The map sorts by key, so this list keeps the order of first appearance, which decides the
    // output order and which profiles fall within the limit.
    std::vector<std::pair<std::string, long long>> order;
    for (const BedrockPrediction& b : bedrock) {
        const Observation& o = obs.rows[static_cast<std::size_t>(b.row)];
        // Rounding x to whole metres makes the key exact: 12.3404 km gives 12340 and 12.3406 km
        // gives 12341, so these two rows fall into separate groups.
        const auto id = std::make_pair(o.system, std::llround(o.x_km * 1000.0));
        auto [it, added] = groups.emplace(id, Group{});
        if (added) {
            order.push_back(id);
            it->second.first = b.row;
            it->second.x = o.x_km;
            it->second.surface = b.match.surface_km;
        }
        it->second.lowest = std::min(it->second.lowest, b.match.elevation_km);
        it->second.highest = std::max(it->second.highest, b.match.elevation_km);
    }
    int profiles = 0;
    for (const auto& id : order) {
        const Group& g = groups.at(id);
        // A group of one row has zero span and ends here, before the counter, so it does not use
        // up the limit.
        if (!(g.highest - g.lowest > 0.001)) continue;
        if (++profiles > max_vertical_profiles) break;
        // The 5 % is taken of the distance from the lowest sample to the surface, not to the
        // highest sample. With the surface at 2 km and the lowest sample at 0, the bottom is -0.1
        // km.
        const double bottom = g.lowest - 0.05 * (g.surface - g.lowest);
        for (int k = 0; k < vertical_profile_points; ++k) {
            // In that example the 41 points are 0.0525 km apart, and k = 40 lands on the surface.
            const double e = bottom + (g.surface - bottom) * k / (vertical_profile_points - 1);
            add_point(out, c, "vertical", g.first, g.x, e, g.surface);
        }
    }
    return out;
}

}  // namespace agefit
