// agematx: thermochronometer ages (He, fission track, Dodson closure) of the
// rock tracked by a heatramp run, or of one time-temperature path.
#include <cstdio>

#include "ages/systems.h"
#include "agematx/length_tables.h"
#include "agematx/options.h"
#include "agematx/path_mode.h"
#include "agematx/run_mode.h"
#include "recordio/command_line.h"
#include "recordio/recordio.h"
#include "runtime/thread_policy.h"

int main(int argc, char** argv)
{
    using namespace agematx;
    runtime::limit_thread_spinning(argv);
    rio::start_program();  // tables staged: renamed into place only at the normal end
    const Options o = parse_options(argc, argv);
    if (o.common.version) {
        std::printf("%s\n", version_text());
        return std::fflush(stdout) == 0 ? rio::exit_normal : rio::exit_runtime_error;
    }
    // Path mode prints no progress: its result lines are its only output, and
    // --quiet (which silences progress) leaves them on standard output.
    rio::CommonOptions common = o.common;
    if (!o.path_file.empty()) common.quiet = false;
    rio::apply_common_options(common, usage_text());
    ages::Settings settings;
    try {
        for (const auto& s : o.sets) settings.set(s);
        settings.check();
    } catch (const ages::InputError& e) {
        rio::stop("agematx: " + rio::printable(e.what()));
    }
    check_lengths_request(o, settings);
    if (!o.path_file.empty())
        run_path_mode(o, settings);
    else
        run_run_mode(o, settings);
    rio::stop_normal();
}
