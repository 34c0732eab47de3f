// agematx: thermochronometer ages (He, fission track, Dodson closure) of the
// rock tracked by a heatramp run, or of one time-temperature path.
#include <filesystem>
#include <system_error>

#include "ages/systems.h"
#include "agematx/options.h"
#include "agematx/path_mode.h"
#include "agematx/run_mode.h"
#include "recordio/recordio.h"

int main(int argc, char** argv)
{
    using namespace agematx;
    const Options o = parse_options(argc, argv);
    if (o.help) {
        std::fputs(usage_text(), stdout);
        return rio::exit_normal;
    }
    if (o.version) {
        std::puts(version_text());
        return rio::exit_normal;
    }
    ages::Settings settings;
    try {
        for (const auto& s : o.sets) settings.set(s);
        settings.check();
    } catch (const ages::InputError& e) {
        rio::stop(std::string("agematx: ") + e.what());
    }
    if (!o.directory.empty()) {
        std::error_code ec;
        std::filesystem::current_path(o.directory, ec);
        if (ec) rio::runtime_error(o.directory, "cannot enter the folder: " + ec.message());
    }
    if (!o.path_file.empty())
        run_path_mode(o, settings);
    else
        run_run_mode(o, settings);
    rio::stop_normal();
}
