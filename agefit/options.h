// Command line of agefit.
#pragma once

#include <string>
#include <vector>

#include "agefit/misfit.h"
#include "heatramp/input/run_inputs.h"
#include "recordio/command_line.h"

namespace agefit {

struct Options {
    rio::CommonOptions common;       // -C RUN, --quiet, --threads N, --help, --version
    std::string observed;            // --observed FILE
    std::vector<std::string> sets;   // --set NAME=VALUE, in order
    MisfitOptions misfit;            // --misfit KIND, --model-error F
    bool search_mode = false;        // --search-mode
    std::string thermal_cache;       // --thermal-cache FILE
};

// Parses argv; a usage error stops the program (status 1, one line naming the
// offending argument).
Options parse_options(int argc, char** argv);

// The --set values split by the name: heatramp's input names
// (tools/make_inputs.py --names) into `inputs`, agematx's kinetic keys
// (SYSTEM.KEY) into `kinetics`.  A name given twice, an unknown name or a
// value that is not a number is refused (status 1).
void split_sets(const std::vector<std::string>& sets, heatramp::InputOverrides& inputs,
                std::vector<std::string>& kinetics);

const char* usage_text();

}  // namespace agefit
