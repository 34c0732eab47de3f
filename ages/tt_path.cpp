// Path checks and the refinement of a path into steps.
#include "ages/tt_path.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ages/constants.h"

namespace ages {

namespace {

std::string number(double v)
{
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

}  // namespace

TTPath::TTPath(std::vector<PathPoint> points) : points_(std::move(points))
{
    if (points_.size() < 2) throw InputError("a path needs at least two points");
    for (std::size_t k = 0; k < points_.size(); ++k) {
        const PathPoint& p = points_[k];
        const std::string where = "path point " + std::to_string(k + 1);
        if (!std::isfinite(p.age_ma)) throw InputError(where + ": the age is not a finite number");
        if (!std::isfinite(p.temp_c) || p.temp_c <= -kelvin || p.temp_c > 2000.0)
            throw InputError(where + ": temperature " + number(p.temp_c) +
                             " °C is outside (-273.15, 2000]");
        if (k > 0 && p.age_ma > points_[k - 1].age_ma)
            throw InputError(
                where + ": age " + number(p.age_ma) + " Ma is older than the point before (" +
                number(points_[k - 1].age_ma) + " Ma); the path must run oldest first");
    }
    if (!(duration() > 0.0))
        throw InputError("a path must span a time (all its points have one age)");
}

StepRules fission_track_rules(double refine)
{
    StepRules r;
    r.max_fraction = 0.01;
    r.max_dtemp = 8.0;
    r.max_dtemp_hot = 3.5;
    r.annealing_rule = true;
    r.refine = refine;
    return r;
}

StepRules diffusion_rules(double max_dtemp, double refine)
{
    StepRules r;
    r.max_fraction = 0.01;
    r.max_dtemp = max_dtemp;
    r.max_dtemp_hot = max_dtemp;
    r.growth = 1.5;
    r.refine = refine;
    return r;
}

namespace {

// Step lengths of one segment of length d: equal steps of at most h_cap, but
// starting at `first` and growing by `growth` when first > 0, and ending at
// `last`, the steps growing towards it backwards, when last > 0.
void segment_lengths(double d, double h_cap, double first, double last, double growth,
                     std::vector<double>& out)
{
    out.clear();
    std::vector<double> front, back;
    double used = 0.0;
    for (double h = first; first > 0.0 && h < h_cap && used + h < d; h *= growth)
        front.push_back(h), used += h;
    for (double h = last; last > 0.0 && h < h_cap && used + h < d; h *= growth)
        back.push_back(h), used += h;
    const double rest = d - used;
    if (rest > 0.0) {
        const double m = std::max(1.0, std::ceil(rest / h_cap - 1e-9));
        out = front;
        for (int j = 0; j < static_cast<int>(m); ++j) out.push_back(rest / m);
        out.insert(out.end(), back.rbegin(), back.rend());
    } else {
        out = front;
        out.insert(out.end(), back.rbegin(), back.rend());
    }
}

}  // namespace

std::vector<Step> refine_path(const TTPath& path, const StepRules& rules)
{
    const auto& pts = path.points();
    const double end = path.end_age();
    const double h_max = rules.max_fraction * path.duration() / rules.refine;
    // Next to an instantaneous change of temperature the steps shrink to this
    // (growing by 1.5 away from it), so that the step on either side of the
    // jump does not smear it.
    const double h_jump = 1e-4 * path.duration() / rules.refine;
    constexpr double jump_growth = 1.5;
    auto is_jump = [&](std::size_t k) {  // segment k..k+1
        return k + 1 < pts.size() && pts[k].age_ma == pts[k + 1].age_ma &&
               pts[k].temp_c != pts[k + 1].temp_c;
    };

    // Whether an instantaneous jump follows segment k (within the run of
    // points of one age that starts at k + 1), for every k in one pass.
    std::vector<char> jump_run(pts.size() + 1, 0);
    for (std::size_t j = pts.size(); j-- > 0;)
        jump_run[j] = j + 1 < pts.size() && pts[j].age_ma == pts[j + 1].age_ma &&
                      (is_jump(j) || jump_run[j + 1]);

    std::vector<Step> steps;
    steps.reserve(std::min<std::size_t>(
        max_steps,
        static_cast<std::size_t>(1.0 / rules.max_fraction * rules.refine) + 2 * pts.size() + 16));
    std::vector<double> lengths;
    double previous = 0.0;  // length of the last step made (0: none yet)
    bool after_jump = false;

    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const double t0 = pts[k].age_ma - end, t1 = pts[k + 1].age_ma - end;
        const double d = t0 - t1;
        if (d <= 0.0) {  // an instantaneous jump makes no step
            after_jump = after_jump || is_jump(k);
            continue;
        }
        const double temp0 = pts[k].temp_c, temp1 = pts[k + 1].temp_c;
        const double dtemp = std::fabs(temp1 - temp0);
        double max_dtemp = rules.max_dtemp;
        if (rules.annealing_rule) {
            const double rate = dtemp / d;  // K/Myr
            const double t_a = 377.67 * std::pow(rate, 0.019837);
            if (std::max(temp0, temp1) + kelvin > t_a + 10.0) max_dtemp = rules.max_dtemp_hot;
        }
        max_dtemp /= rules.refine;
        const double n_uniform =
            std::max({1.0, std::ceil(d / h_max - 1e-9), std::ceil(dtemp / max_dtemp - 1e-9)});
        const double h_cap = d / n_uniform;

        double first = 0.0, growth = jump_growth;
        if (rules.growth > 0.0 && previous > 0.0)
            first = rules.growth * previous, growth = rules.growth;
        if (after_jump) first = first > 0.0 ? std::min(first, h_jump) : h_jump;
        const bool jump_next = jump_run[k + 1] != 0;
        // The He models anneal and diffuse every step against the ones
        // before: their cost grows with the square of the steps.
        if (steps.size() + static_cast<std::size_t>(n_uniform) > max_steps)
            throw InputError("the path needs more than " + std::to_string(max_steps) +
                             " steps of constant temperature (each at most " +
                             number(rules.max_fraction * 100.0 / rules.refine) +
                             " % of the duration and " + number(max_dtemp) +
                             " °C): fewer points or smaller temperature changes are needed");
        segment_lengths(d, h_cap, first, jump_next ? h_jump : 0.0, growth, lengths);

        // Step ends as fractions of the segment; the mean temperature of each step.
        double done = 0.0;
        for (std::size_t j = 0; j < lengths.size(); ++j) {
            const double a = done;
            const double b = j + 1 == lengths.size() ? d : done + lengths[j];
            Step s;
            s.t_old = t0 - a;
            s.t_young = j + 1 == lengths.size() ? t1 : t0 - b;
            s.temp_c = temp0 + (temp1 - temp0) * 0.5 * (a + b) / d;
            steps.push_back(s);
            done = b;
            previous = b - a;
        }
        after_jump = false;
    }
    return steps;
}

}  // namespace ages
