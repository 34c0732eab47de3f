// Prescribed denudation surface (update_denudation_surface) and the refusal of a relief
// rule that would never give a bounded surface.
//
// From the first moving phase until denud_end the relief above the datum is
// rebuilt every step: a plateau of height relief_far on the footwall side, a
// slope at the fault's dip down to relief_near at the footwall edge of the
// fault zone, relief_near across the fault; each column's relief is then
// scaled by its shape factor.  After denud_end the surface stays as built.
#include "heatramp/surface/denudation_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "recordio/convert.h"

namespace heatramp {

namespace {

// Built-in parts of the throw (km) that the far relief does not take up, and
// the full relief across the fault zone (km).
constexpr float throw_reserve = 4.4f;
constexpr float near_relief = 0.5f;

// b = throw - 4.4 - 0.5: the part of the throw the far relief decays by.
float relief_offset(float throw_)
{
    return static_cast<float>(static_cast<double>(throw_) - throw_reserve - near_relief);
}

[[noreturn]] void refuse_step(float time, const char* what, double value,
                              const char* need = "must be finite")
{
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "denudation surface undefined at model time %.4f Myr: %s = %g (%s)", time, what,
                  value, need);
    rio::stop(msg);
}

// The conversions of the rule must be defined: a finite value within int range.
int checked_nint(float time, const char* what, double x)
{
    if (!rio::int_convertible(x))
        refuse_step(time, what, x, "must be finite and within integer range");
    return rio::nint(x);
}

int checked_itrunc(float time, const char* what, double x)
{
    if (!rio::int_convertible(x))
        refuse_step(time, what, x, "must be finite and within integer range");
    return rio::itrunc(x);
}

void check_finite(float time, const char* what, float x)
{
    if (!std::isfinite(x)) refuse_step(time, what, x);
}

// topo_centre = icrest - (reach_far + reach_near)/2, integer division.
long long centre_of(const DenudMemory& m)
{
    return static_cast<long long>(m.icrest) -
           (static_cast<long long>(m.reach_far) + m.reach_near) / 2;
}

}  // namespace

double largest_relief_share(const std::array<float, ni + 1>& surface_factor)
{
    double share = 0.0;
    for (int i = 1; i <= 999; ++i) {
        const double f = surface_factor[static_cast<std::size_t>(i)];
        share = std::max(share, f > 0.0 ? (1.0 - f) * f : std::fabs(f) * 0.8f + 0.2f);
    }
    return share;
}

double highest_possible_relief(double largest_share, float surf_uplift_1)
{
    const double relief = std::max(std::fabs(static_cast<double>(surf_uplift_1)),
                                   static_cast<double>(near_relief));
    // A margin for the roundings of the rule.
    return relief * largest_share * 1.001 + 0.001;
}

void check_relief_rule(const ModelState& s)
{
    const float b = relief_offset(s.h.throw_);
    if (b > 0.0f) return;
    // Rows 1 .. history_end-1 that start before run_time are begun by the loop;
    // one of them with a moving block before denud_end starts the rule.
    const int last = std::min(s.h.history_end - 1, max_history);
    for (int i = 1; i <= last; ++i) {
        const bool begun = s.h.phase_start[i] < s.p.run_time;
        const bool early = s.h.phase_start[i] < denud_end;
        const bool moves = s.h.footwall_rate[i] != 0.0f || s.h.hanging_rate[i] != 0.0f;
        if (begun && early && moves) {
            char msg[256];
            std::snprintf(msg, sizeof msg,
                          "vertical throw %.4f km is at most 4.9 km: the denudation surface "
                          "needs a larger throw when a block moves before %.1f Myr (phase %d)",
                          s.h.throw_, denud_end, i);
            rio::stop(msg);
        }
    }
}

void update_denudation_surface(ModelState& s, std::array<float, ni + 1>& topo,
                               const std::array<float, ni + 1>& surface_factor, float /*run_time*/,
                               const std::array<float, ni + 1>& surf_uplift, float throw_,
                               int& topo_centre, float fault_start, float denud_end,
                               int last_column)
{
    DenudMemory& m = s.surface.denud;
    const float t0 = fault_start;
    const float te = denud_end;
    const float time = s.clock.time;

    if (t0 >= 0.0f && !(time > te)) {
        const float t = static_cast<float>(std::tan(static_cast<double>(s.grid.dip_rad)));
        const float u1 = surf_uplift[1];
        const float k = static_cast<float>(1000.0 / s.p.model_length);  // columns per km

        const int nzone = checked_itrunc(time, "fault-zone half-width in columns",
                                         static_cast<double>(s.p.fault_halfwidth) /
                                             std::cos(static_cast<double>(s.grid.dip_rad)) * k);
        const float b = relief_offset(throw_);
        const double elapsed = static_cast<double>(time) - t0;
        const double span = static_cast<double>(te) - t0;
        if (!(elapsed > 0.0)) refuse_step(time, "time - fault_start", elapsed, "must be positive");
        if (!(span > 0.0)) refuse_step(time, "denud_end - fault_start", span, "must be positive");

        const float rate = static_cast<float>(std::fabs(u1 / elapsed));
        check_finite(time, "mean ground-motion rate", rate);
        const float tau = static_cast<float>(b / (rate - b / span));
        // tau <= 0 makes the relief grow exponentially; an infinite tau is undefined.
        if (!std::isfinite(tau) || !(tau > 0.0f))
            refuse_step(time, "relief time constant tau", tau, "must be positive and finite");

        const float g = static_cast<float>(
            (elapsed / span) * std::exp(-std::fabs(static_cast<double>(te) - time) / tau));
        check_finite(time, "relief growth factor", g);
        const float relief_far = static_cast<float>(std::fabs(u1) - static_cast<double>(b) * g);
        const float relief_near = static_cast<float>(static_cast<double>(near_relief) * g);
        check_finite(time, "relief_far", relief_far);

        const int reach_far =
            checked_nint(time, "reach_far", static_cast<double>(relief_far) * t * k);
        const int reach_near =
            checked_nint(time, "reach_near", static_cast<double>(near_relief) * t * g * k);
        const int icrest = checked_itrunc(time, "icrest",
                                          (static_cast<double>(s.phase.ifault) - nzone) +
                                              static_cast<double>(t) * s.grid.zsurf * k);

        m.nzone = nzone;
        m.icrest = icrest;
        m.reach_far = reach_far;
        m.reach_near = reach_near;
        const long long centre = centre_of(m);
        if (centre < -2000000000LL || centre > 2000000000LL)
            refuse_step(time, "topo_centre", static_cast<double>(centre),
                        "must be within integer range");

        // Relief per column; the slope runs from column icrest - reach_far
        // (relief_far) to icrest - reach_near (relief_near), with its integer
        // differences.  It has columns only when reach_near < reach_far, so
        // its denominator is never zero.
        const long long far_edge = static_cast<long long>(icrest) - reach_far;
        const long long near_edge = static_cast<long long>(icrest) - reach_near;
        const long long slope_den = static_cast<long long>(reach_near) - reach_far;
        const double relief_drop = static_cast<double>(relief_far) - relief_near;
        const int last = std::min(last_column, ni);
        for (int i = 1; i <= last; ++i) {
            float e;
            if (i < far_edge) {
                e = relief_far;
            } else if (i >= near_edge) {
                e = relief_near;
            } else {
                const long long n = static_cast<long long>(i) - icrest + reach_near;
                e = static_cast<float>(static_cast<double>(n) * relief_drop /
                                           static_cast<double>(slope_den) +
                                       relief_near);
            }
            const float f = surface_factor[i];
            if (f > 0.0f) {
                topo[i] = static_cast<float>(static_cast<double>(s.grid.zsurf) -
                                             static_cast<double>(e) * (1.0 - f) * f);
            } else {
                topo[i] = static_cast<float>(static_cast<double>(s.grid.zsurf) -
                                             (std::fabs(static_cast<double>(f)) * 0.8f + 0.2f) * e);
            }
        }
    }

    // Every call, with the integers of the last step that built the surface.
    topo[0] = topo[1];
    topo_centre = static_cast<int>(centre_of(m));
}

}  // namespace heatramp
