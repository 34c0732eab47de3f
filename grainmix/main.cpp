// grainmix: cooling ages at the land surface of a deposition time, and a
// detrital sample drawn from them, after a heatramp run.
#include "grainmix/grainmix_run.h"
#include "grainmix/run_options.h"

int main(int argc, char** argv)
{
    rio::start_program();
    const grainmix::GrainmixOptions options = grainmix::parse_command_line(argc, argv);
    rio::apply_common_options(options.common, grainmix::usage_text);
    grainmix::run(options);
}
