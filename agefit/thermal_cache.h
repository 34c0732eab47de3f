// A fit's thermal model kept in a file for the next fit of the same model
// (--thermal-cache): the rock paths of the tracked window and the thermal
// histories of the nodes followed, for fits that change kinetic values only
// (a search over aft.rmr0 or ahe.radius with every thermal and kinematic
// value fixed computes the model once and only the ages of each fit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agefit/fit_model.h"

namespace agefit {

// What decides the rock paths and the histories: the model's inputs as read
// (with the --set input values), the thermal model's mode, and the program
// (its version and commit: another build may compute other numbers).
std::uint64_t model_identity(const ModelInputs& in);

// The model of one fit, from the file when it holds the model of the same
// identity, else computed (and then kept for save_thermal_cache).  Without a
// file name every call computes.
class ThermalCache {
public:
    ThermalCache(std::string path, const ModelInputs& in);

    // The rock paths: the file's, or trace_rock.
    const RockPaths& rock_paths();
    // The histories of `nodes` (indices into the rock paths), with the
    // rock's depths when `depths`: the file's when it holds those of the same
    // nodes (and their depths when asked), else run_thermal_model.
    NodeHistories histories(const std::vector<int>& nodes, bool depths);
    // Writes the file (atomically, by a rename) when something was computed;
    // a file that cannot be written is a run-time error report.
    void save() const;

private:
    std::string path_;
    const ModelInputs& in_;
    std::uint64_t identity_;
    bool have_rock_ = false, have_histories_ = false, computed_ = false;
    RockPaths rock_;
    std::vector<int> nodes_;
    NodeHistories hist_;
};

}  // namespace agefit
