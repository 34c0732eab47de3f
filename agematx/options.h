// Command line of agematx.
#pragma once

#include <string>
#include <vector>

#include "recordio/command_line.h"

namespace agematx {

struct Options {
    rio::CommonOptions common;  // -C DIR, --quiet, --threads N, --help, --version
    std::string path_file;      // --path FILE
    std::string lengths_file;   // --lengths FILE: the apatite track-length table
    std::vector<std::string> systems;
    bool systems_given = false;
    std::vector<std::string> sets;  // --set KEY=VALUE, in order
    std::string for_grainmix = "aft";
    bool for_grainmix_given = false;
    double prehistory = 0.0;  // Myr
    bool prehistory_given = false;
};

// Parses argv; a usage error stops the program (status 1, one line naming the
// offending argument).
Options parse_options(int argc, char** argv);

const char* usage_text();
const char* version_text();

}  // namespace agematx
