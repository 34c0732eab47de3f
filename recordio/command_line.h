// The command-line options the programs share (-C DIR, --quiet, --threads N,
// --help, --version) and the usage errors of all options.
#pragma once

#include <string>
#include <string_view>

namespace rio {

struct CommonOptions {
    std::string directory;  // -C DIR, --directory DIR: run in DIR
    bool quiet = false;     // --quiet: no console lines except errors and warnings
    int threads = 0;        // --threads N; 0 leaves the default of the thread runtime
    bool help = false;
    bool version = false;
};

// Takes argv[i] (with its value, if it has one) as a common option.  Returns
// the number of arguments taken, 0 when argv[i] is no common option.  A
// missing or malformed value is a usage error.
int take_common_option(int argc, char** argv, int i, CommonOptions& o);

// The value of option argv[i]: argv[i + 1], or a usage error when there is none.
std::string_view option_value(int argc, char** argv, int i);

// "<program>: <problem>; '<program> --help' lists the options" on standard
// error, status 1; no file is touched.
[[noreturn]] void usage_error(std::string_view problem);

// The program name and version, with the git commit when built from a checkout.
std::string version_text();

// Applies the options every program shares, in order: --help and --version
// (print `usage` or the version on standard output and end with status 0),
// -C (a folder that cannot be entered is a run-time error naming it) and
// --quiet (standard output to /dev/null).
void apply_common_options(const CommonOptions& o, std::string_view usage);

} // namespace rio
