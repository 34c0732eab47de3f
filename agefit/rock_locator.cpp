// Finding the rock that ends at an observed position.
#include "agefit/rock_locator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// Finds the tracked nodes whose rock ends nearest to an observed position and gives them weights
// for interpolation. The position is first checked against the section and the land surface, then
// compared with the end point of every node still underground. A position with no node end within
// one grid-cell diagonal stops the program, with a message saying which side of the fault zone it
// lies on.
std::string km(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f km", v);
    return b;
}

}  // namespace

double surface_elevation_at(const RockPaths& r, double x_km)
{
    // Takes the column at or left of x without interpolating: x = 12.7 with dx = 0.5 gives 25.4,
    // so column 25. The clamp keeps the index within 1 to 1000, and x = 0 uses column 1.
    const double c = std::clamp(x_km / r.dx, 1.0, 1000.0);
    return r.surface_elevation[static_cast<std::size_t>(rio::itrunc(c))];
}

RockMatch locate_rock(const RockPaths& r, const Observation& o, const std::string& file)
{
    const std::string row = file + ": line " + std::to_string(o.line) + " (sample " +
                            rio::printable(o.sample) + ")";
    const double length = r.header.model_length;
    if (!(o.x_km >= 0.0 && o.x_km <= length))
        rio::stop(row + ": x_km = " + km(o.x_km) + " lies outside the section, 0 to " +
                  km(length));
    const double surface = surface_elevation_at(r, o.x_km);
    RockMatch m;
    m.elevation_km = std::isnan(o.elevation_km) ? surface : o.elevation_km;
    // Half a metre of slack: elevations are given to the printed digits.
    if (m.elevation_km > surface + 0.0005)
        rio::stop(row + ": elevation_km = " + km(m.elevation_km) + " lies in the air, above the " +
                  "land surface at x = " + km(o.x_km) + " (" + km(surface) + ")");

    // The nearest nodes by end position, among the rock still underground.
    std::vector<std::pair<double, int>> best;  // squared distance, node
    const int n = static_cast<int>(r.node_row.size());
    for (int k = 0; k < n; ++k) {
        if (!r.underground[static_cast<std::size_t>(k)]) continue;
        const double ddx = r.end_x[static_cast<std::size_t>(k)] - o.x_km;
        const double ddz = r.end_elevation[static_cast<std::size_t>(k)] - m.elevation_km;
        const double d2 = ddx * ddx + ddz * ddz;
        // `best` stays sorted by distance, so its last entry is the one a closer node replaces. At
        // equal distance the node already held stays.
        if (static_cast<int>(best.size()) < interpolation_nodes) {
            best.emplace_back(d2, k);
            std::sort(best.begin(), best.end());
        } else if (d2 < best.back().first) {
            best.back() = {d2, k};
            std::sort(best.begin(), best.end());
        }
    }
    // Only the nearest node has to lie within this diagonal; the others may be farther and just
    // weigh less. Spacings of 0.3 and 0.4 km give 0.5 km.
    const double reach = std::hypot(r.dx, r.dz);
    m.distance_km = best.empty() ? INFINITY : std::sqrt(best.front().first);
    if (!(m.distance_km <= reach)) {
        // Right of the footwall edge of the fault zone at the sample's depth?
        const double below_top = r.zsurf - m.elevation_km;
        // The edge moves one column right for each row of depth. It only chooses the wording of
        // the message.
        const double edge = (r.fault_column + below_top / r.dz) * r.dx - r.halfwidth;
        const std::string place = o.x_km > edge ? "in the hanging wall (the fault zone's footwall "
                                                  "edge lies at x = " + km(edge) + " there)"
                                                : "outside the tracked window";
        rio::stop(row + ": the position x = " + km(o.x_km) + ", elevation " + km(m.elevation_km) +
                  " lies " + place + ": no tracked rock ends within " + km(reach) +
                  (best.empty() ? std::string() : " (the nearest " + km(m.distance_km) + " away)"));
    }
    // Within a metre the node is used alone, which also keeps 1 / d2 from dividing by zero.
    if (m.distance_km < 0.001) {
        m.nodes = {best.front().second};
        m.weights = {1.0};
        return m;
    }
    double sum = 0.0;
    for (const auto& [d2, k] : best) {
        m.nodes.push_back(k);
        // Inverse squared distance: nodes 0.1 and 0.2 km away get 100 and 25, which become 0.8 and
        // 0.2 once divided by the sum.
        m.weights.push_back(1.0 / d2);
        sum += 1.0 / d2;
    }
    for (double& w : m.weights) w /= sum;
    return m;
}

}  // namespace agefit
