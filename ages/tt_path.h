// Time-temperature paths and their refinement into steps of constant
// temperature, the common input of every age model.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ages {

// A refused input (unknown name, value out of range, path out of order); the
// message names the offending item.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One node of a path: age in Ma and temperature in °C.  Oldest first; the
// temperature is linear in time between nodes, and two consecutive nodes of
// equal age are an instantaneous jump.
struct PathPoint {
    double age_ma;
    double temp_c;
};

class TTPath {
public:
    TTPath() = default;
    // Checks the order and the ranges (finite ages, non-increasing, at least
    // two distinct ages; -273.15 < T <= 2000 °C); throws InputError.
    explicit TTPath(std::vector<PathPoint> points);

    const std::vector<PathPoint>& points() const { return points_; }
    double start_age() const { return points_.front().age_ma; }
    double end_age() const { return points_.back().age_ma; }
    double duration() const { return start_age() - end_age(); }

private:
    std::vector<PathPoint> points_;
};

// A step of constant temperature.  Times are Myr before the end of the path
// (the age models measure time back from the moment the path ends).
struct Step {
    double t_old;    // start of the step
    double t_young;  // end of the step, < t_old
    double temp_c;   // mean temperature of the step
    double dt() const { return t_old - t_young; }
    double t_mid() const { return 0.5 * (t_old + t_young); }
};

// Limits on the steps of a path.  A segment between two path nodes is cut
// into equal steps so that no step is longer than max_fraction of the path's
// duration and none spans more than the temperature limit; a step may be at
// most `growth` times the one before (the first steps after a short one grow
// geometrically).  `refine` divides every length and temperature limit, for
// convergence studies.
struct StepRules {
    double max_fraction = 0.01;
    double max_dtemp = 10.0;      // °C per step
    double max_dtemp_hot = 10.0;  // °C per step where T > T_A + 10 K (fission track)
    bool annealing_rule = false;  // use max_dtemp_hot above T_A + 10 (Ketcham 2000)
    double growth = 0.0;          // 0: no growth limit
    double refine = 1.0;
};

// Fission-track rules of Ketcham (2000, 2005): 1 % of the duration, 8 °C per
// step, 3.5 °C above T_A + 10 with T_A = 377.67 |dT/dt [K/Myr]|^0.019837 K.
StepRules fission_track_rules(double refine = 1.0);
// Diffusion rules of Ketcham (2005): 1 % of the duration, `max_dtemp` °C per
// step (10, 2, 0.5 for good, better, best), growth by at most x1.5.
StepRules diffusion_rules(double max_dtemp = 10.0, double refine = 1.0);

// Most steps of one path: the cost of the He models grows with the square
// of the steps (2 s a system at this count).
constexpr std::size_t max_steps = 20000;

// Steps of a path, oldest first, covering its whole duration; a path that
// needs more than max_steps is refused (InputError), in time linear in its
// points.
std::vector<Step> refine_path(const TTPath& path, const StepRules& rules);

}  // namespace ages
