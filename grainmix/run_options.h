// The command line of grainmix: options, usage text and the dialogue answers
// that options can give.
#pragma once

#include <string>

#include "recordio/command_line.h"

namespace grainmix {

struct GrainmixOptions {
    rio::CommonOptions common;
    std::string deposition_time;  // --deposition-time MA, as typed; empty: ask on the console
    bool surface_profile = false; // --surface-profile: write "surfagedist.dat" first
};

// grainmix [-C DIR] [--quiet] [--deposition-time MA [--surface-profile |
// --no-surface-profile]] | --help | --version.  An unknown option, a stray
// argument or a profile choice without a deposition time is a usage error.
GrainmixOptions parse_command_line(int argc, char** argv);

// The answers the console dialogue would be given: the deposition time, then
// "y", the time again and "n" for a surface profile, or "n" for none.
std::string dialogue_answers(const GrainmixOptions& o);

extern const char* const usage_text;

} // namespace grainmix
