// Dodson closure temperature and the closure age of a t-T path.
#include "ages/dodson.h"

#include <cmath>
#include <limits>

#include "ages/constants.h"

namespace ages {

double dodson_a(Geometry g)
{
    switch (g) {
        case Geometry::sphere:
            return 55.0;
        case Geometry::cylinder:
            return 27.0;
        case Geometry::plane:
            return 8.7;
    }
    return 55.0;
}

double DodsonKinetics::omega_per_s() const
{
    if (omega > 0.0) return omega;
    const double a_cm = radius_um * 1e-4;
    return dodson_a(geometry) * d0_cm2s / (a_cm * a_cm);
}

double closure_temperature(const DodsonKinetics& k, double rate_c_per_myr)
{
    const double rate = std::fabs(rate_c_per_myr) / seconds_per_myr;  // K/s
    if (std::isinf(rate)) return std::numeric_limits<double>::infinity();
    if (!(rate > 0.0)) return -kelvin;
    const double e_over_r = k.ea_kj * 1e3 / gas_constant;
    const double omega = k.omega_per_s();
    double tc = 500.0;
    for (int it = 0; it < 200; ++it) {
        const double tau = tc * tc / (e_over_r * rate);
        const double arg = std::log(omega * tau);
        if (!(arg > 0.0)) return std::numeric_limits<double>::infinity();  // closes at once
        const double next = e_over_r / arg;
        if (std::fabs(next - tc) < 1e-10 * tc) {
            tc = next;
            break;
        }
        tc = next;
    }
    return tc - kelvin;
}

double dodson_age(const TTPath& path, const DodsonKinetics& k)
{
    const auto& p = path.points();
    const std::size_t n = p.size();
    // Tc of each segment; constant-temperature segments take the Tc of the
    // segment before (or, at the start, of the first one with a rate).
    std::vector<double> tc(n - 1, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const double d = p[s].age_ma - p[s + 1].age_ma;
        const double dtemp = p[s + 1].temp_c - p[s].temp_c;
        if (d <= 0.0) {
            if (dtemp < 0.0) tc[s] = std::numeric_limits<double>::infinity();
            continue;  // a rise keeps the state until the next segment decides
        }
        if (dtemp != 0.0) tc[s] = closure_temperature(k, dtemp / d);
    }
    double carry = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t s = 0; s + 1 < n; ++s)
        if (!std::isnan(tc[s]) && !std::isinf(tc[s])) {
            carry = tc[s];
            break;
        }
    if (std::isnan(carry))
        carry = closure_temperature(k, 1e-3);  // no rate anywhere: a very slow one
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const double d = p[s].age_ma - p[s + 1].age_ma;
        if (std::isnan(tc[s])) {
            if (d > 0.0) tc[s] = carry;  // constant temperature
        } else if (!std::isinf(tc[s])) {
            carry = tc[s];
        }
    }

    // Walk the path: open while T > Tc.
    const double start = path.start_age();
    bool open = false;
    bool ever_open = false;
    double closed_at = start;
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const double c = tc[s];
        if (std::isnan(c)) continue;  // a rise by a jump: decided by the segment after
        const double a0 = p[s].age_ma, a1 = p[s + 1].age_ma;
        const double t0 = p[s].temp_c, t1 = p[s + 1].temp_c;
        if (std::isinf(c)) {  // instantaneous drop: closes at once
            if (open) {
                open = false;
                closed_at = a0;
            }
            continue;
        }
        const bool open0 = t0 > c, open1 = t1 > c;
        if (open0 && !open) {  // opened by the change of Tc (or the jump) at the node
            open = true;
            ever_open = true;
        } else if (!open0 && open) {
            open = false;
            closed_at = a0;
        }
        if (open0 != open1) {
            const double f = (c - t0) / (t1 - t0);
            const double a = a0 + (a1 - a0) * f;
            if (open1) {
                open = true;
                ever_open = true;
            } else {
                open = false;
                closed_at = a;
            }
        }
    }
    if (!ever_open) return start;
    if (open) return path.end_age();
    return closed_at;
}

DodsonKinetics dodson_preset(const std::string& name)
{
    DodsonKinetics k;
    if (name == "ahe") {
        k.ea_kj = 138.0, k.d0_cm2s = 50.0, k.radius_um = 60.0, k.geometry = Geometry::sphere;
    } else if (name == "zhe") {
        k.ea_kj = 169.0, k.d0_cm2s = 0.46, k.radius_um = 60.0, k.geometry = Geometry::sphere;
    } else if (name == "aft") {
        k.ea_kj = 147.0, k.omega = 2.05e6;
    } else if (name == "zft") {
        k.ea_kj = 208.0, k.omega = 4.0e8;
    } else if (name == "mar") {
        k.ea_kj = 63.0 * 4.184, k.d0_cm2s = 2.3, k.radius_um = 100.0, k.geometry = Geometry::sphere;
    } else if (name == "bar") {
        k.ea_kj = 47.1 * 4.184, k.d0_cm2s = 0.075, k.radius_um = 500.0,
        k.geometry = Geometry::cylinder;
    } else {
        throw InputError("unknown Dodson preset \"" + name + "\"");
    }
    return k;
}

}  // namespace ages
