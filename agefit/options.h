// Command line of agefit.
#pragma once

#include <string>
#include <vector>

#include "agefit/misfit.h"
#include "heatramp/input/run_inputs.h"
#include "recordio/command_line.h"

namespace agefit {

// agefit's own values of a fit: the prehistory of the paths, the tolerance
// of a sample above the land surface and the profile table.
struct FitValues {
    double prehistory = 0.0;          // Myr: --prehistory or --set prehistory (agematx's default)
    bool prehistory_given = false;
    double surface_tolerance = 0.1;   // km: --surface-tolerance
    bool profiles = false;            // --profiles: profiles.csv with the predicted lines
};

struct Options {
    rio::CommonOptions common;       // -C RUN, --quiet, --threads N, --help, --version
    std::string observed;            // --observed FILE
    std::vector<std::string> sets;   // --set NAME=VALUE, in order
    MisfitOptions misfit;            // --misfit KIND, --model-error F
    FitValues fit;
    std::string histories;           // --histories FILE (empty: none)
    bool search_mode = false;        // --search-mode
    std::string thermal_cache;       // --thermal-cache FILE
};

// The limits of --prehistory (Myr, agematx's) and --surface-tolerance (km:
// at most the air layer above the datum).
constexpr double max_prehistory = 4600.0;
constexpr double max_surface_tolerance = 10.0;

// Parses argv; a usage error (an option other than --set given twice among
// them) stops the program (status 1, one line naming the offending argument).
Options parse_options(int argc, char** argv);

// The --set values split by the name: heatramp's input names
// (tools/make_inputs.py --names) into `inputs`, agematx's kinetic keys
// (SYSTEM.KEY) into `kinetics`, agefit's `prehistory` into `fit`.  A name
// given twice, an unknown name or a value that is not a number is refused
// (status 1), and so is a prehistory given by --prehistory and --set.
void split_sets(const std::vector<std::string>& sets, heatramp::InputOverrides& inputs,
                std::vector<std::string>& kinetics, FitValues& fit);

const char* usage_text();

}  // namespace agefit
