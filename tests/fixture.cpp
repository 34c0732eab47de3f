// Model states built from input files or by hand, for the tests of the operations.
#include "fixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "gtest/gtest.h"
#include "heatramp/grid/model_setup.h"
#include "heatramp/input/run_inputs.h"
#include "heatramp/kinematics/fault_velocity.h"
#include "heatramp/kinematics/ground_motion.h"
#include "heatramp/kinematics/markers.h"
#include "heatramp/output/run_tables.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_step.h"
#include "heatramp/thermal/phase_coefficients.h"
#include "heatramp/time_loop.h"
#include "support.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// One phase from time 0 with the footwall moving 2 km/Myr down the dip,
// closed by a row at the run time.
const char* const example_vhist2 =
    "0 2.0 0.0 40.0 20.0\n"
    "1.0 0 0 40 20\n";

// 1001 columns, a factor rising smoothly from 0.5 at the edges to 1.0 in the middle.
std::string example_denflex()
{
    // The loop includes both ends, so i = 0 to 1000 gives 1001 lines with x from 0.0 to 100.0.
    // Three of them are "0.0 0.50000", "50.0 1.00000" and "100.0 0.50000".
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
    // The old directory is saved in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so relative paths in other threads shift too while
    // this object lives.
    explicit WorkingDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(previous_); }
    // A copy would restore the directory a second time, at a moment set by its own lifetime.
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    fs::path previous_;
};

} // namespace

std::string param2_text(const Param2Values& v)
{
    std::string text;
    // Values go in verbatim, so a malformed or empty text reaches the reader just as the test gave
    // it.
    auto line = [&text](const std::string& value, const char* label) {
        text += value;
        text += "      ";
        text += label;
        text += '\n';
    };
    line(v.model_length, "model length (km)");
    line(v.model_depth, "model depth below the datum (km)");
    line(v.fault_dip, "fault dip (degrees)");
    line("0.", "not used");
    line(v.shear_stress, "shear stress (MPa)");
    line(v.fault_halfwidth, "fault zone half-width (km)");
    line("0.", "not used");
    line("0.", "not used");
    line("4.4", "not used");
    line(v.surface_heat_flow, "surface heat flow (mW per m2)");
    line(v.mantle_heat_flow, "mantle heat flow (mW per m2)");
    line(v.heat_prod_depth, "heat production e-folding depth (km)");
    // The count is independent of the sample list. A test can announce 3 samples and supply 2 by
    // setting only one of the two members.
    line(v.nsamp, "number of samples");
    for (const std::string& sample : v.samples) line(sample, "sample x and depth (km)");
    line(v.run_time, "run time (Myr)");
    line(v.start_age, "start age (Ma)");
    return text;
}

ExampleInputs default_example_inputs()
{
    return {param2_text(Param2Values{}), example_vhist2, example_denflex()};
}

void write_inputs(const fs::path& dir, const ExampleInputs& in)
{
    // Each empty member is replaced on its own, so a test can vary one file and leave the others
    // out. A zero-length input file cannot be asked for this way.
    const ExampleInputs d = default_example_inputs();
    write_file(dir / "param2.in", in.param2.empty() ? d.param2 : in.param2);
    write_file(dir / "vhist2.in", in.vhist2.empty() ? d.vhist2 : in.vhist2);
    write_file(dir / "Denflex.in", in.denflex.empty() ? d.denflex : in.denflex);
}

std::unique_ptr<heatramp::ModelState> set_up_state(const fs::path& dir, const ExampleInputs& in)
{
    write_inputs(dir, in);
    auto s = std::make_unique<heatramp::ModelState>();
    // The inputs are written before the directory changes: a relative `dir` would otherwise be
    // resolved inside itself. The destructor also restores the old directory if a call below
    // throws.
    WorkingDir here(dir);
    heatramp::read_run_parameters(*s);
    heatramp::read_velocity_history(*s);
    heatramp::read_surface_factors(*s);
    heatramp::set_up_model(*s);
    heatramp::write_geotherm_table(*s);
    heatramp::open_run_tables(*s);
    return s;
}


// EarlierTables repeats these names in its default list, so a table added here belongs there too,
// and the array size is also fixed in the header.
const char* const run_tables[5] = {"chist2.dat", "samp-pos2.dat", "thist.dat", "par-tkt.dat",
                                   "param.dat"};

void start_up(const std::filesystem::path& dir)
{
    std::filesystem::current_path(dir);
    auto* s = new heatramp::ModelState;  // the child exits: nothing to free
    heatramp::start_run(*s);
    // std::exit flushes the C streams but does not unwind this function, so the state's destructor
    // does not run.
    std::exit(0);
}

EarlierTables::EarlierTables(const fs::path& dir, std::vector<std::string> names) : dir_(dir)
{
    if (names.empty())
        names = {"geotherm.dat", "chist2.dat",   "samp-pos2.dat", "thist.dat",
                 "par-tkt.dat",  "param.dat",    "isot1.dat",     "stime.dat",
                 "posit.dat",    "surface.dat",  "grainmix.dat",  "distfunc.dat",
                 "PDFdist.dat",  "surfagedist.dat"};
    // A time well in the past, so that a rewrite within the same second shows.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const std::string& n : names) {
        const std::string text = "earlier " + n + "\r\n";
        write_file(dir / n, text);
        // The time is set after the write, since writing would stamp the file with the present.
        fs::last_write_time(dir / n, past);
        kept_.push_back({n, text, past});
    }
}

void EarlierTables::expect_untouched() const
{
    for (const Kept& k : kept_) {
        const fs::path p = dir_ / k.name;
        // A failed ASSERT returns from this function, so tables after a missing one are not
        // checked. The EXPECT checks below let the loop go on.
        ASSERT_TRUE(fs::exists(p)) << k.name;
        EXPECT_EQ(read_file(p), k.text) << k.name;
        EXPECT_TRUE(fs::last_write_time(p) == k.mtime) << k.name;
    }
}

std::unique_ptr<heatramp::ModelState> example_grid(float fault_halfwidth)
{
    auto s = std::make_unique<heatramp::ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    s->p.fault_halfwidth = fault_halfwidth;
    s->p.run_time = 10.0f;
    s->grid.dx = 0.1f;
    s->grid.nj = 230;
    s->grid.dz = static_cast<float>(40.0 / 230.0);
    s->grid.jsurf = 57;
    s->grid.zsurf = static_cast<float>(57 * 40.0 / 230.0);
    // With dz = 0.1739 the tangent is 0.575 and the angle about 29.9 degrees, which is the fault's
    // angle from the vertical, not its dip of 60.
    s->grid.dip_rad = static_cast<float>(std::atan(static_cast<double>(s->grid.dx) / s->grid.dz));
    s->grid.pe_unit = static_cast<float>(30.0e12 / 3.15576e13);
    // About 28.52. run_steps multiplies clock.dt by this scale to advance clock.time.
    s->grid.tscale = static_cast<float>(9.0e8 / 1.0e-6 / 3.15576e13);
    s->grid.dzn = static_cast<float>(static_cast<double>(s->grid.dz) / 30.0);
    heatramp::allocate_fields(*s);
    for (int j = 0; j <= s->grid.nj; ++j)
        for (int i = 0; i <= 1000; ++i) {
            // With run_time 10 this is 11, a time the run does not reach. Row 0 and column 0 get
            // it too, while markers start at index 1.
            s->fields.surf_time(i, j) = s->p.run_time + 1.0f;
            if (i >= 1 && j >= 1) {
                // Rows 1 to 56 are air and hold -15 in both components. From row 57 down a marker
                // holds its own column and row, so marker (12, 60) starts as 12 and 60.
                const bool air = j < s->grid.jsurf;
                s->fields.marker(1, i, j) = air ? -15.0f : static_cast<float>(i);
                s->fields.marker(2, i, j) = air ? -15.0f : static_cast<float>(j);
            }
        }
    s->surface.topo.fill(s->grid.zsurf);
    return s;
}

std::string thermal_param2(double shear_stress, double surface_heat_flow, double mantle_heat_flow,
                           int nsamp, const std::string& samples)
{
    // std::to_string writes six decimals, so 10.0 becomes "10.000000" and a value below 0.0000005
    // becomes zero. `samples` is inserted as it stands, so each sample line must bring its own
    // line end.
    return "100.   model length\n30.    model depth\n60.    fault dip\n0.\n" +
           std::to_string(shear_stress) + " shear stress\n1.0    fault half-width\n0.\n0.\n4.4\n" +
           std::to_string(surface_heat_flow) + " surface heat flow\n" +
           std::to_string(mantle_heat_flow) + " mantle heat flow\n10.    heat production depth\n" +
           std::to_string(nsamp) + " samples\n" + samples + "20.0   run time\n10.0   start age\n";
}

std::unique_ptr<heatramp::ModelState> thermal_state(const ScratchDir& dir, const std::string& p2,
                                                    const std::string& vhist)
{
    ExampleInputs in = default_example_inputs();
    in.param2 = p2;
    in.vhist2 = vhist;
    return set_up_state(dir.path(), in);
}

void begin_phase(heatramp::ModelState& s)
{
    // The velocity field and the shear rate both take the phase index before it is advanced, and
    // the conduction coefficients are set after. Moving the increment would pair them with another
    // phase. Each call uses up one phase.
    heatramp::set_fault_velocity_field(s, s.clock.iphase, heatramp::ni, s.h);
    heatramp::set_time_step(s);
    heatramp::set_shear_rate(s, s.clock.iphase);
    s.clock.iphase += 1;
    heatramp::set_conduction_coefficients(s);
}

void run_steps(heatramp::ModelState& s, int steps)
{
    // Nothing here starts a new phase or stops at run_time, so the caller calls begin_phase first
    // and picks a count that stays within the phase.
    for (int n = 0; n < steps; ++n) {
        // The clock moves first, so the calls below see the time at the end of the step. The sum
        // is formed in double and rounded once to float.
        s.clock.time =
            static_cast<float>(s.clock.time + static_cast<double>(s.clock.dt) * s.grid.tscale);
        heatramp::ground_motion(s, s.surface.topo, s.clock.dt, s.surface.surf_uplift);
        heatramp::advance_markers(s, s.surface.topo, s.grid.dx, s.clock.dt, s.p.run_time);
        heatramp::advance_samples(s, heatramp::ni, s.grid.dx, s.clock.dt);
        heatramp::temperature_step(s);
        heatramp::surface_reset(s);
    }
}

double steady_geotherm(double depth, double qs, double qm)
{
    // Heat flow in mW/m2 times depth in km gives W/m, so no unit factor is needed. For qs = 60, qm
    // = 30 and depth 10 the terms are 133.3 + 25 + 84.3 = 242.6 degC. The gradient falls from
    // qs/2.25 at the datum towards qm/2.25 at depth. The 10 matches the heat production depth
    // written by thermal_param2.
    return depth * qm / 2.25 + 25.0 + (1.0 - std::exp(-depth / 10.0)) * (qs - qm) * 10.0 / 2.25;
}

std::unique_ptr<heatramp::ModelState> small_table_state()
{
    auto s = std::make_unique<heatramp::ModelState>();
    s->p.model_length = 100.0f;
    s->p.model_depth = 30.0f;
    // Rows are counted from 0 to nj inclusive, as in example_grid, so this makes five rows. It is
    // set before allocate_fields, as there.
    s->grid.nj = 4;
    s->grid.jsurf = 1;
    s->grid.tbase = 2.0f;
    heatramp::allocate_fields(*s);
    return s;
}

} // namespace testing_support
