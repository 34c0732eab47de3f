// The command line of heatramp: options and usage text.
#pragma once

#include "recordio/command_line.h"

namespace heatramp {

// heatramp [-C DIR] [--quiet] [--threads N] | --help | --version.  An unknown
// option or a stray argument is a usage error (status 1, no file touched).
rio::CommonOptions parse_command_line(int argc, char** argv);

extern const char* const usage_text;

} // namespace heatramp
