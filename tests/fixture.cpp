#include "fixture.h"

#include <cmath>
#include <cstdio>

#include "heatramp/params.h"
#include "heatramp/setup.h"
#include "support.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// "param2.in" of the worked example, a label after every value.
const char* const example_param2 =
    "100.      model length (km)\n"
    "30.       model depth below the datum (km)\n"
    "60.       fault dip (degrees)\n"
    "0.        not used\n"
    "10.       shear stress (MPa)\n"
    "1.0       fault zone half-width (km)\n"
    "0.        not used\n"
    "0.        not used\n"
    "4.4       not used\n"
    "60.       surface heat flow (mW per m2)\n"
    "30.       mantle heat flow (mW per m2)\n"
    "10.       heat production e-folding depth (km)\n"
    "2         number of samples\n"
    "30.0 5.0  sample 1 x and depth (km)\n"
    "60.0 10.0 sample 2 x and depth (km)\n"
    "1.0       run time (Myr)\n"
    "10.0      start age (Ma)\n";

// One phase from time 0 with the footwall moving 2 km/Myr down the dip,
// closed by a row at the run time.
const char* const example_vhist2 =
    "0 2.0 0.0 40.0 20.0\n"
    "1.0 0 0 40 20\n";

// 1001 columns, a factor rising smoothly from 0.5 at the edges to 1.0 in the middle.
std::string example_denflex()
{
    std::string text;
    char line[64];
    for (int i = 0; i <= 1000; ++i) {
        const double x = i * 0.1;
        const double f = 0.5 + 0.5 * std::sin(3.141592653589793 * i / 1000.0);
        std::snprintf(line, sizeof line, "%.1f %.5f\n", x, f);
        text += line;
    }
    return text;
}

// Makes `dir` the working directory until destruction.
class WorkingDir {
public:
    explicit WorkingDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(previous_); }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    fs::path previous_;
};

} // namespace

ExampleInputs default_example_inputs()
{
    return {example_param2, example_vhist2, example_denflex()};
}

void write_inputs(const fs::path& dir, const ExampleInputs& in)
{
    const ExampleInputs d = default_example_inputs();
    write_file(dir / "param2.in", in.param2.empty() ? d.param2 : in.param2);
    write_file(dir / "vhist2.in", in.vhist2.empty() ? d.vhist2 : in.vhist2);
    write_file(dir / "Denflex.in", in.denflex.empty() ? d.denflex : in.denflex);
}

std::unique_ptr<heatramp::ModelState> set_up_state(const fs::path& dir, const ExampleInputs& in)
{
    write_inputs(dir, in);
    auto s = std::make_unique<heatramp::ModelState>();
    WorkingDir here(dir);
    heatramp::open_run_tables(*s);
    heatramp::read_run_parameters(*s);
    heatramp::read_velocity_history(*s);
    heatramp::read_surface_factors(*s);
    heatramp::set_up_model(*s);
    return s;
}

} // namespace testing_support
