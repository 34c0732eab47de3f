// Command-line parsing: long options with a separate or an "=" value, -C DIR.
#include "agematx/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "ages/systems.h"
#include "recordio/recordio.h"

#ifndef AGEMATX_VERSION
#define AGEMATX_VERSION "0.2.0"
#endif

namespace agematx {

namespace {

[[noreturn]] void usage_error(const std::string& what)
{
    rio::stop("agematx: " + what + " (see agematx --help)");
}

double number_option(const std::string& opt, const std::string& v, double lo, double hi)
{
    double x = 0.0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(x))
        usage_error(opt + " " + v + ": not a number");
    if (x < lo || x > hi)
        usage_error(opt + " " + v + ": out of range (" + std::to_string(static_cast<long>(lo)) + " to " +
                    std::to_string(static_cast<long>(hi)) + ")");
    return x;
}

} // namespace

const char* version_text() { return "agematx " AGEMATX_VERSION; }

const char* usage_text()
{
    return "usage: agematx [-C DIR] [--systems LIST] [--set KEY=VALUE ...] [--for-grainmix SYSTEM]\n"
           "               [--prehistory MYR] [--threads N] [--quiet]\n"
           "       agematx --path FILE [--systems LIST] [--set KEY=VALUE ...]\n"
           "       agematx --help | --version\n"
           "\n"
           "Thermochronometer ages of the tracked rock of a heatramp run (reads param.dat,\n"
           "stime.dat, par-tkt.dat and thist.dat; writes ages-<system>.dat for each system\n"
           "and agematx_new.dat for grainmix), or of one time-temperature path.\n"
           "\n"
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
           "  --threads N           threads over nodes (default: all cores; OMP_NUM_THREADS)\n"
           "  --quiet               no summary on standard output\n"
           "  --help, --version     this text, the version\n"
           "\n"
           "Keys, defaults and conventions: docs/agematx.md.\n";
}

Options parse_options(int argc, char** argv)
{
    Options o;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        std::string value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0) {
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_value = true;
            }
        }
        auto take = [&](const std::string& name) {
            if (has_value) return value;
            if (k + 1 >= argc) usage_error(name + " needs a value");
            return std::string(argv[++k]);
        };
        auto no_value = [&] {
            if (has_value) usage_error(arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            no_value();
            o.help = true;
        } else if (arg == "--version") {
            no_value();
            o.version = true;
        } else if (arg == "-C" || arg == "--directory") {
            o.directory = take(arg);
            if (o.directory.empty()) usage_error(arg + " needs a folder name");
        } else if (arg == "--path") {
            o.path_file = take(arg);
            if (o.path_file.empty()) usage_error("--path needs a file name");
        } else if (arg == "--systems") {
            const std::string list = take(arg);
            try {
                o.systems = ages::parse_system_list(list);
            } catch (const ages::InputError& e) {
                usage_error(std::string("--systems: ") + e.what());
            }
            o.systems_given = true;
        } else if (arg == "--set") {
            o.sets.push_back(take(arg));
        } else if (arg == "--for-grainmix") {
            o.for_grainmix = take(arg);
            try {
                ages::parse_system_list(o.for_grainmix);
            } catch (const ages::InputError& e) {
                usage_error(std::string("--for-grainmix: ") + e.what());
            }
            o.for_grainmix_given = true;
        } else if (arg == "--prehistory") {
            o.prehistory = number_option(arg, take(arg), 0.0, 4600.0);
            o.prehistory_given = true;
        } else if (arg == "--threads") {
            const double n = number_option(arg, take(arg), 1.0, 1024.0);
            if (n != std::floor(n)) usage_error("--threads " + std::to_string(n) + ": not a whole number");
            o.threads = static_cast<int>(n);
        } else if (arg == "--quiet" || arg == "-q") {
            no_value();
            o.quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            usage_error("unknown option \"" + arg + "\"");
        } else {
            usage_error("unexpected argument \"" + arg + "\"");
        }
    }
    if (!o.systems_given) o.systems = ages::default_systems();
    if (!o.path_file.empty()) {
        if (o.for_grainmix_given) usage_error("--for-grainmix applies to a run folder, not to --path");
        if (o.prehistory_given) usage_error("--prehistory applies to a run folder, not to --path");
        if (o.threads > 0) usage_error("--threads applies to a run folder, not to --path");
    }
    return o;
}

} // namespace agematx
