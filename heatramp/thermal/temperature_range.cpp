// The physical range of the temperature field and its check.
#include "heatramp/thermal/temperature_range.h"

#include <cmath>
#include <cstdio>

#include "heatramp/kinematics/begun_phases.h"
#include "heatramp/thermal/simd.h"
#include "recordio/recordio.h"

namespace heatramp {

using namespace lanes;

TemperatureRange temperature_range(const ModelState& s)
{
    const GridScales& g = s.grid;
    // Heat in units of tbase per unit of solver time: radiogenic at the
    // datum for the whole run; per phase the frictional heat of its slip
    // rate (as set_shear_rate) and the basal inflow, the rising rock taking
    // bottom_flux_nd a row, vel_max / dzn rows per unit of time.
    double heat = static_cast<double>(g.heat_prod_nd) * s.p.run_time;
    for_each_begun_phase(s, [&](const BegunPhase& ph) {
        const double friction = ph.slip * s.p.shear_stress * g.pe_unit;
        const double inflow = ph.rate * g.pe_unit / g.dzn * g.bottom_flux_nd;
        heat += (std::fabs(friction) + std::fabs(inflow)) * ph.duration();
    });
    const double tbase = g.tbase;
    const double rise = std::fabs(tbase) * heat / g.tscale;
    return {static_cast<double>(surface_temp) - 1.0, 1.1 * (tbase + rise) + 10.0};
}

namespace {

[[noreturn]] void refuse(const ModelState& s, const char* table, double t, const char* where,
                         const TemperatureRange& r)
{
    char msg[320];
    std::snprintf(msg, sizeof msg,
                  "a temperature of %g degC %s at model time %.4f Myr is outside the physical "
                  "range %.1f to %.1f degC: the temperature step has become unstable",
                  t, where, static_cast<double>(s.clock.time), r.low, r.high);
    rio::runtime_error(table, msg);
}

}  // namespace

void check_temperature_field(const ModelState& s, const char* table)
{
    const TemperatureRange r = temperature_range(s);
    const double tbase = s.grid.tbase;
    // The same bounds in the field's units (temp holds T / tbase); a NaN
    // fails both comparisons.
    const float lo = static_cast<float>(r.low / tbase), hi = static_cast<float>(r.high / tbase);
    const float flo = tbase > 0.0 ? lo : hi, fhi = tbase > 0.0 ? hi : lo;
    const Array2<float>& temp = s.fields.temp;
    const f4 lo4 = splat(flo), hi4 = splat(fhi);
    for (int j = 0; j <= s.grid.nj; ++j) {
        const float* row = temp.row(j) - temp.i0();
        // Four columns at a time (a NaN is unordered: != itself), then the rest.
        i4 outside = splat(0);
        int i = 0;
        for (; i + 3 <= ni; i += 4) {
            const f4 v = load4(row + i);
            outside |= (v < lo4) | (v > hi4) | (v != v);
        }
        bool inside = lane_bits(outside) == 0;
        for (; i <= ni; ++i) inside &= row[i] >= flo && row[i] <= fhi;
        if (inside) continue;
        for (int i = 0; i <= ni; ++i) {
            if (row[i] >= flo && row[i] <= fhi) continue;
            char where[80];
            std::snprintf(where, sizeof where, "at column %d, row %d", i, j);
            refuse(s, table, tbase * row[i], where, r);
        }
    }
}

void check_temperatures(const ModelState& s, const float* values, int count, const char* table)
{
    const TemperatureRange r = temperature_range(s);
    for (int k = 0; k < count; ++k) {
        const double t = values[k];
        if (t >= r.low && t <= r.high) continue;
        char where[80];
        std::snprintf(where, sizeof where, "of rock sample %d", k + 1);
        refuse(s, table, t, where, r);
    }
}

}  // namespace heatramp
