// Finding the rock that ends at an observed position.
#include "agefit/rock_locator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// Decides which rock a bedrock sample stands for. locate_rock settles the sample's elevation
// against the model's land surface, then asks the column interpolation for the nodes and weights
// there. If it finds none, the remaining work only serves to explain the refusal.
// surface_elevation_at supplies the same surface to the profile lines.
std::string km(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3f km", v);
    return b;
}

}  // namespace

// The clamp keeps the index within the stepped columns: x = 0 reads entry 1, and anything past
// column 1000 reads entry 1000.
double surface_elevation_at(const RockPaths& r, double x_km)
{
    const double c = std::clamp(x_km / r.dx, 1.0, 1000.0);
    return r.surface_elevation[static_cast<std::size_t>(rio::itrunc(c))];
}

RockMatch locate_rock(const RockColumns& columns, const RockPaths& r, const Observation& o,
                      const std::string& file, double surface_tolerance)
{
    const std::string row = file + ": line " + std::to_string(o.line) + " (sample " +
                            rio::printable(o.sample) + ")";
    const double length = r.header.model_length;
    // Written as a negated range so that a NaN x is refused as well, before it is used to look up
    // the surface.
    if (!(o.x_km >= 0.0 && o.x_km <= length))
        rio::stop(row + ": x_km = " + km(o.x_km) + " lies outside the section, 0 to " +
                  km(length));
    RockMatch m;
    m.surface_km = surface_elevation_at(r, o.x_km);
    // NaN marks a value that was not given, and an elevation wins over a depth. With the surface
    // at 2.0 km, a depth of 1.5 gives 0.5 km.
    m.elevation_km = !std::isnan(o.elevation_km) ? o.elevation_km
                     : !std::isnan(o.depth_km)   ? m.surface_km - o.depth_km
                                                 : m.surface_km;
    if (m.elevation_km > m.surface_km) {
        // Half a metre beyond the tolerance: elevations are given to the printed digits.
        if (m.elevation_km > m.surface_km + surface_tolerance + 0.0005)
            rio::stop(row + ": elevation_km = " + km(m.elevation_km) + " lies in the air, " +
                      km(m.elevation_km - m.surface_km) + " above the land surface at x = " +
                      km(o.x_km) + " (" + km(m.surface_km) + "; --surface-tolerance " +
                      km(surface_tolerance) + ")");
        // The shift must be taken before the elevation is overwritten: 2.06 km over a surface at
        // 2.00 km gives 0.06.
        m.shift_km = m.elevation_km - m.surface_km;
        m.elevation_km = m.surface_km;
    }

    const ColumnInterpolation c = interpolate_columns(columns, o.x_km, m.elevation_km);
    if (c.nodes.empty()) {
        // Right of the footwall edge of the fault zone at the sample's depth?
        const double nearest = nearest_rock_km(columns, o.x_km, m.elevation_km);
        const double below_top = r.zsurf - m.elevation_km;
        // The edge moves right by one column per dz of depth below zsurf. With fault_column 300,
        // dx = dz = 0.1 km, a depth of 5 km and a halfwidth of 0.5 km, it lies at (300 + 50) * 0.1
        // - 0.5 = 34.5 km. It only chooses the wording of the message.
        const double edge = (r.fault_column + below_top / r.dz) * r.dx - r.halfwidth;
        const std::string place = o.x_km > edge ? "in the hanging wall (the fault zone's footwall "
                                                  "edge lies at x = " + km(edge) + " there)"
                                                : "outside the tracked window";
        rio::stop(row + ": the position x = " + km(o.x_km) + ", elevation " + km(m.elevation_km) +
                  " lies " + place + ": no tracked rock ends around it to interpolate" +
                  (std::isfinite(nearest) ? " (the nearest " + km(nearest) + " away)"
                                          : std::string()));
    }
    m.nodes = c.nodes;
    m.weights = c.weights;
    m.distance_km = c.distance_km;
    m.end_x_km = c.end_x_km;
    m.end_elevation_km = c.end_elevation_km;
    return m;
}

}  // namespace agefit
