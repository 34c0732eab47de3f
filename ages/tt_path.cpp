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

} // namespace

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
            throw InputError(where + ": age " + number(p.age_ma) + " Ma is older than the point before (" +
                             number(points_[k - 1].age_ma) + " Ma); the path must run oldest first");
    }
    if (!(duration() > 0.0)) throw InputError("a path must span a time (all its points have one age)");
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

std::vector<Step> refine_path(const TTPath& path, const StepRules& rules)
{
    const auto& pts = path.points();
    const double end = path.end_age();
    const double h_max = rules.max_fraction * path.duration() / rules.refine;
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(1.0 / rules.max_fraction * rules.refine) + 2 * pts.size() + 16);
    double previous = 0.0; // length of the last step made (0: none yet)

    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        const double t0 = pts[k].age_ma - end, t1 = pts[k + 1].age_ma - end;
        const double d = t0 - t1;
        if (d <= 0.0) continue; // an instantaneous jump makes no step
        const double temp0 = pts[k].temp_c, temp1 = pts[k + 1].temp_c;
        const double dtemp = std::fabs(temp1 - temp0);
        double max_dtemp = rules.max_dtemp;
        if (rules.annealing_rule) {
            const double rate = dtemp / d; // K/Myr
            const double t_a = 377.67 * std::pow(rate, 0.019837);
            if (std::max(temp0, temp1) + kelvin > t_a + 10.0) max_dtemp = rules.max_dtemp_hot;
        }
        max_dtemp /= rules.refine;
        const double n_uniform = std::max({1.0, std::ceil(d / h_max - 1e-9), std::ceil(dtemp / max_dtemp - 1e-9)});
        const double h_cap = d / n_uniform;

        // Step ends as fractions of the segment, then steps at mean temperatures.
        double done = 0.0; // Myr of the segment already stepped
        auto add = [&](double h) {
            const double a = done, b = (d - (done + h) < 1e-12 * d) ? d : done + h;
            const double fa = a / d, fb = b / d;
            Step s;
            s.t_old = t0 - a;
            s.t_young = (b == d) ? t1 : t0 - b;
            s.temp_c = temp0 + (temp1 - temp0) * 0.5 * (fa + fb);
            steps.push_back(s);
            done = b;
            previous = b - a;
        };
        if (rules.growth > 0.0 && previous > 0.0) {
            // Grow geometrically from the last step up to the segment's step length.
            while (d - done > 0.0 && rules.growth * previous < h_cap) {
                const double rest = d - done;
                if (rest <= rules.growth * previous) {
                    add(rest);
                    break;
                }
                add(rules.growth * previous);
            }
        }
        const double rest = d - done;
        if (rest > 0.0) {
            const double m = std::max(1.0, std::ceil(rest / h_cap - 1e-9));
            const double h = rest / m;
            for (int j = 0; j < static_cast<int>(m); ++j) add(j + 1 == static_cast<int>(m) ? d - done : h);
        }
    }
    return steps;
}

} // namespace ages
