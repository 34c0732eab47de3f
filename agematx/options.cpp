// Command-line parsing: long options with a separate or an "=" value, -C DIR.
#include "agematx/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "ages/systems.h"
#include "recordio/command_line.h"
#include "recordio/recordio.h"

#ifndef AGEMATX_VERSION
// A build may define its own value, which must be a string literal because version_text joins it
// to the program name at compile time.
#define AGEMATX_VERSION "0.2.0"
#endif

namespace agematx {

namespace {

// Callers rely on this not returning: the branches for unknown options and stray arguments do not
// advance k, so the parsing loop would otherwise repeat the same argument.
[[noreturn]] void usage_error(const std::string& what) { rio::usage_error(rio::printable(what)); }

// The whole text must be one finite number. For "12x" from_chars stops at the x, short of the end,
// and "inf" is parsed but fails isfinite; both are refused. Leading blanks and a plus sign are
// refused too. Both limits are themselves accepted.
double number_option(const std::string& opt, const std::string& v, double lo, double hi)
{
    double x = 0.0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(x))
        usage_error(opt + " " + v + ": not a number");
    // The limits are printed as whole numbers, so a fractional limit would appear truncated in the
    // message.
    if (x < lo || x > hi)
        usage_error(opt + " " + v + ": out of range (" + std::to_string(static_cast<long>(lo)) +
                    " to " + std::to_string(static_cast<long>(hi)) + ")");
    return x;
}

}  // namespace

const char* version_text() { return "agematx " AGEMATX_VERSION; }

// The defaults quoted here are plain text. The values in force come from Options and
// ages::default_systems, so a change there needs a matching change here.
const char* usage_text()
{
    return "Usage: agematx [-C DIR] [--systems LIST] [--set KEY=VALUE ...] [--for-grainmix "
           "SYSTEM]\n"
           "               [--prehistory MYR] [--lengths FILE] [--threads N] [--quiet]\n"
           "       agematx --path FILE [--systems LIST] [--set KEY=VALUE ...] [--lengths FILE]\n"
           "       agematx --help | --version\n"
           "\n"
           "Thermochronometer ages of the rock that a heatramp run tracked (reads param.dat,\n"
           "stime.dat, par-tkt.dat and thist.dat; writes ages-<system>.dat for each system\n"
           "and agematx_new.dat for grainmix, in the layout of stime.dat), or of one\n"
           "time-temperature path.\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR   the heatramp run folder (default: the working directory)\n"
           "  --path FILE           one path: lines 'age_Ma temperature_C', oldest first\n"
           "  --systems LIST        comma-separated (default ahe,zhe,aft,zft) from\n"
           "                        ahe, ahe-farley, zhe, zhe-reiners, aft, zft, zft-yamada,\n"
           "                        dodson-ahe, dodson-zhe, dodson-aft, dodson-zft,\n"
           "                        dodson-mar, dodson-bar\n"
           "  --set KEY=VALUE       a grain or model value, e.g. ahe.radius=60, aft.dpar=1.75\n"
           "  --for-grainmix SYS    the system written to agematx_new.dat (default aft)\n"
           "  --prehistory MYR      hold the first recorded temperature this long before\n"
           "                        model time 0 (default 0)\n"
           "  --lengths FILE        apatite track-length distributions (CSV): of the path,\n"
           "                        or of the rock at the present surface of each column\n"
           "  --threads N           threads over nodes, 1 to 1024 (default: OMP_NUM_THREADS,\n"
           "                        else the cores available; see the README)\n"
           "  -q, --quiet           no progress lines (path mode's results are still printed)\n"
           "  -h, --help            this text\n"
           "  --version             version\n"
           "\n"
           "Keys, defaults and conventions: docs/agematx.md.\n"
           "Exit status: 0 normal end, 1 stop with an error message, 2 run-time error.\n";
}

// Walks argv once, with k on the next unread argument, and checks combinations of options at the
// end. A repeated option replaces its earlier value, except --set, which accumulates.
Options parse_options(int argc, char** argv)
{
    Options o;
    for (int k = 1; k < argc;) {
        // Shared options are tried first; a positive result is the number of arguments to skip.
        const int taken = rio::take_common_option(argc, argv, k, o.common);
        if (taken > 0) {
            k += taken;
            continue;
        }
        const std::string arg = argv[k];
        // The value is fetched while k still points at the option, then k passes both. arg is a
        // separate copy, so messages can still name the option after k has moved.
        auto take = [&]() {
            const std::string v(rio::option_value(argc, argv, k));
            k += 2;
            return v;
        };
        if (arg == "--path") {
            o.path_file = take();
            // An empty name must be refused because the rest of the program takes an empty
            // path_file to mean run mode.
            if (o.path_file.empty()) usage_error("option --path needs a file name");
        } else if (arg == "--lengths") {
            o.lengths_file = take();
            // An empty lengths_file means that no table was requested, so an empty name would
            // silently drop the option.
            if (o.lengths_file.empty()) usage_error("option --lengths needs a file name");
        } else if (arg == "--systems") {
            const std::string list = take();
            try {
                o.systems = ages::parse_system_list(list);
            } catch (const ages::InputError& e) {
                usage_error(std::string("--systems: ") + e.what());
            }
            o.systems_given = true;
        } else if (arg == "--set") {
            // Kept as text; main applies the settings in this order and checks them together once
            // all are set.
            o.sets.push_back(take());
        } else if (arg == "--for-grainmix") {
            o.for_grainmix = take();
            try {
                // A valid list of two, such as "aft,zft", is refused as well. The throw sends it
                // through the same catch as an unknown name, so both give the same form of
                // message.
                if (ages::parse_system_list(o.for_grainmix).size() != 1)
                    throw ages::InputError("one system");
            } catch (const ages::InputError& e) {
                usage_error(std::string("--for-grainmix: ") + e.what());
            }
            o.for_grainmix_given = true;
        } else if (arg == "--prehistory") {
            o.prehistory = number_option(arg, take(), 0.0, 4600.0);
            // The flag records that the option was typed, so "--prehistory 0" is refused with
            // --path even though 0 is the default.
            o.prehistory_given = true;
        } else if (arg.starts_with("-")) {
            usage_error("unknown option " + arg);
        } else {
            usage_error("stray argument " + arg);
        }
    }
    // Filled in after the loop, so a list from the command line replaces the defaults instead of
    // extending them.
    if (!o.systems_given) o.systems = ages::default_systems();
    // Tested after the loop because --path may come before or after the options it excludes. A
    // thread count of 0 stands for not given.
    if (!o.path_file.empty()) {
        if (o.for_grainmix_given)
            usage_error("--for-grainmix applies to a run folder, not to --path");
        if (o.prehistory_given) usage_error("--prehistory applies to a run folder, not to --path");
        if (o.common.threads > 0) usage_error("--threads applies to a run folder, not to --path");
    }
    return o;
}

}  // namespace agematx
