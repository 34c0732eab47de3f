// The command line of grainmix: options, usage text and the dialogue answers
// that options can give.
#include "grainmix/run_options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "recordio/recordio.h"

namespace grainmix {

// Turns the command line into a checked set of options, and those options into the text a user
// would have typed. Values are validated while parsing, because the deposition time is later
// replayed as input lines and read by the same dialogue as console input. An empty deposition time
// marks that the console is to be asked, so dialogue_answers is meant for options that hold a
// time.
const char* const usage_text =
    "Usage: grainmix [-C DIR] [--quiet] [--deposition-time MA [--surface-profile | --no-surface-profile]]\n"
    "       grainmix --help | --version\n"
    "\n"
    "Cooling ages at the land surface of a deposition time in a finished heatramp\n"
    "run, and a detrital sample of 400 grains drawn from them.  Without\n"
    "--deposition-time the deposition time and the surface-profile choice are asked\n"
    "on the console.\n"
    "\n"
    "Options:\n"
    "  -C, --directory DIR    run in DIR: read its inputs, write its tables there\n"
    "  -q, --quiet            no console lines except errors\n"
    "  --deposition-time MA   the deposition time (Ma), answered as if typed\n"
    "  --surface-profile      also write surfagedist.dat for that time\n"
    "  --no-surface-profile   no surface profile (the default)\n"
    "  -h, --help             this text\n"
    "  --version              version and git commit\n"
    "\n"
    "Inputs:  param2.in, vhist2.in (the heatramp run), stime.dat (heatramp),\n"
    "         agematx_new.dat (cooling ages of the same nodes, from agematx)\n"
    "Tables:  grainmix.dat, distfunc.dat, PDFdist.dat, surfagedist.dat\n"
    "\n"
    "Every table column is documented in docs/files.md.\n"
    "Exit status: 0 normal end, 1 stop with an error message, 2 run-time error.\n";

namespace {

// [sign]digits[.digits][e[sign]digits] within the range of a real: the
// answer is read as one value, so blanks, quotes, commas or slashes (which
// the dialogue's read would take as separators or text) are refused here.
bool plain_number(std::string_view v)
{
    std::string_view t = v;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    // Requiring a digit or a point here refuses a second sign, as in "--5", and the words "inf"
    // and "nan", which from_chars would accept.
    if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '.')) return false;
    double x = 0.0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // The whole text must be consumed, so "6,75" fails at the comma. A value such as 1e39 fits a
    // double but not a real and is refused by the last test.
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(x) &&
           std::fabs(x) <= std::numeric_limits<float>::max();
}

}  // namespace

GrainmixOptions parse_command_line(int argc, char** argv)
{
    GrainmixOptions o;
    bool profile_given = false;
    for (int i = 1; i < argc;) {
        // A positive result is the number of arguments used up, so the index moves past an option
        // together with its value.
        const int taken = rio::take_common_option(argc, argv, i, o.common);
        if (taken > 0) {
            i += taken;
            continue;
        }
        const std::string a = argv[i];
        if (a == "--deposition-time") {
            const std::string_view v = rio::option_value(argc, argv, i);
            // One answer line: a line end or another control byte would add answers.
            for (unsigned char c : v)
                if (c < 32 || c == 127)
                    rio::usage_error("--deposition-time: the value holds a control character");
            if (v.empty()) rio::usage_error("--deposition-time needs a time in Ma");
            if (!plain_number(v))
                rio::usage_error("--deposition-time " + rio::printable(v) +
                                 ": not a plain number (a time in Ma such as 6.75)");
            o.deposition_time = v;
            i += 2;
        } else if (a == "--surface-profile" || a == "--no-surface-profile") {
            // When both profile options are given, the later one wins.
            o.surface_profile = a == "--surface-profile";
            profile_given = true;
            ++i;
        } else {
            // The argument is echoed with its control bytes escaped.
            rio::usage_error(a.starts_with("-") ? "unknown option " + rio::printable(a)
                                                : "stray argument " + rio::printable(a));
        }
    }
    // Tested after the loop so that the options may come in either order.
    if (profile_given && o.deposition_time.empty())
        rio::usage_error("--surface-profile and --no-surface-profile need --deposition-time");
    return o;
}

std::string dialogue_answers(const GrainmixOptions& o)
{
    const std::string t = o.deposition_time + "\n";
    // The dialogue asks for the time again after a profile, so the time is repeated before the
    // closing "n". For 6.75 with a profile the lines are 6.75, y, 6.75, n.
    return o.surface_profile ? t + "y\n" + t + "n\n" : t + "n\n";
}

} // namespace grainmix
