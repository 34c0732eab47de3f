// The command line of heatramp: options and usage text.
#include "heatramp/run_options.h"

#include <string>

#include "recordio/recordio.h"

namespace heatramp {

// Holds the help text and turns the arguments into a rio::CommonOptions. The shared parser in
// recordio recognises the options, and whatever it does not take becomes a usage error. The text
// is written by hand, so a change to the accepted options has to be made here as well.
const char* const usage_text =
    "Usage: heatramp [-C DIR] [--quiet] [--threads N]\n"
    "       heatramp --help | --version\n"
    "\n"
    "2-D thermo-kinematic model of a dipping extensional fault.  Reads its inputs\n"
    "from the working directory (or DIR) and writes its tables there.\n"
    "\n"
    "Options:\n"
    "  -C, --directory DIR  run in DIR: read its inputs, write its tables there\n"
    "  -q, --quiet          no console lines except errors and warnings (no progress line)\n"
    "  --threads N          threads to use, 1 to 1024 (default: OMP_NUM_THREADS, else the\n"
    "                       free cores, looked at again as the run goes; see the README)\n"
    "  -h, --help           this text\n"
    "  --version            version and git commit\n"
    "\n"
    "Inputs:  param2.in (run parameters), vhist2.in (velocity history),\n"
    "         Denflex.in (surface-shape factor of each column)\n"
    "Tables:  geotherm.dat, isotN.dat, thist.dat, chist2.dat, samp-pos2.dat,\n"
    "         surft2.dat, surface.dat, buoyforce.dat, mantleflex.dat, FFT.dat,\n"
    "         param.dat, par-tkt.dat, stime.dat, posit.dat\n"
    "\n"
    "Every input line and table column is documented in docs/files.md; the\n"
    "README explains the pipeline (heatramp, agematx, grainmix).\n"
    "Exit status: 0 normal end, 1 stop with an error message, 2 run-time error.\n";

rio::CommonOptions parse_command_line(int argc, char** argv)
{
    rio::CommonOptions o;
    // No increment here: the step is the number of arguments taken. For "-C DIR -q" i goes from 1
    // to 3 to 4, which is argc.
    for (int i = 1; i < argc;) {
        const int taken = rio::take_common_option(argc, argv, i, o);
        // usage_error must not return, since adding 0 to i would look at the same argument for
        // ever.
        if (taken == 0) {
            const std::string a = argv[i];
            // The argument is echoed with its control bytes escaped.
            rio::usage_error(a.starts_with("-") ? "unknown option " + rio::printable(a)
                                                : "stray argument " + rio::printable(a));
        }
        i += taken;
    }
    return o;
}

} // namespace heatramp
