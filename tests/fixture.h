// A heatramp model state built from input files, for the tests of the
// operations that need a set-up grid.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "heatramp/model_state.h"
#include "support.h"

namespace testing_support {

// The worked example grid: 100 km x 30 km section, dip 60, heat flows 60/30,
// heat_prod_depth 10 (nj = 230, jsurf = 57).  Defaults: "param2.in" with
// shear_stress 10, fault_halfwidth 1.0, samples (30.0, 5.0) and (60.0, 10.0),
// run_time 1.0, start_age 10.0, a label after every value; "vhist2.in" with the
// rows "0 2.0 0.0 40.0 20.0" and "1.0 0 0 40 20" (history_end 3); "Denflex.in"
// with 1001 lines "x factor", the factor 0.5 + 0.5 sin(pi i/1000) of column i.
// Each text is a whole input file; empty means the default.
struct ExampleInputs {
    std::string param2;   // "param2.in"
    std::string vhist2;   // "vhist2.in"
    std::string denflex;  // "Denflex.in"
};
ExampleInputs default_example_inputs();

// The values of "param2.in" as texts, so that a test can give any one of them
// malformed; param2_text writes them one per line in file order, each followed
// by a label (the ignored values 4, 7, 8 and 9 as 0., 0., 0. and 4.4), and the
// sample lines as given.  The defaults are those of the worked example.
struct Param2Values {
    std::string model_length = "100.";
    std::string model_depth = "30.";
    std::string fault_dip = "60.";
    std::string shear_stress = "10.";
    std::string fault_halfwidth = "1.0";
    std::string surface_heat_flow = "60.";
    std::string mantle_heat_flow = "30.";
    std::string heat_prod_depth = "10.";
    std::string nsamp = "2";
    std::vector<std::string> samples = {"30.0 5.0", "60.0 10.0"};
    std::string run_time = "1.0";
    std::string start_age = "10.0";
};
std::string param2_text(const Param2Values& v);
void write_inputs(const std::filesystem::path& dir, const ExampleInputs& in);

// Writes the inputs into `dir` and runs, with `dir` as the working directory
// for the duration of the call only (the previous one is restored), the
// three reads, set_up_model, write_geotherm_table and open_run_tables.  The run tables stay open
// in the returned (heap-allocated) state; "geotherm.dat" is left in `dir` and
// the two console lines go to standard output.  A refused input ends the
// process, as in the program.
std::unique_ptr<heatramp::ModelState> set_up_state(const std::filesystem::path& dir,
                                                   const ExampleInputs& in);

// The five tables open for the whole run, in the order they are opened.
extern const char* const run_tables[5];

// The whole start-up (start_run: the three reads, set_up_model, the checks
// before the loop, then "geotherm.dat" and the run tables) with `dir` as the
// working directory, for a death-test child: exits with status 0 when
// nothing stops it.
[[noreturn]] void start_up(const std::filesystem::path& dir);

// Tables of an earlier run (the run tables, "geotherm.dat", the end-of-run
// tables of both programs) written into `dir` with a modification time a day
// in the past; expect_untouched checks that each still has the same bytes and
// the same time.  `names` replaces the default set of tables.
class EarlierTables {
public:
    explicit EarlierTables(const std::filesystem::path& dir, std::vector<std::string> names = {});
    void expect_untouched() const;

private:
    struct Kept {
        std::string name, text;
        std::filesystem::file_time_type mtime;
    };
    std::filesystem::path dir_;
    std::vector<Kept> kept_;
};

// The worked-example grid built by hand, for tests that need no input files:
// dx = 0.1 km, nj = 230, dz = 40/230 km, jsurf = 57, tan(dip_rad) = 0.575,
// run_time 10, the scales tscale, pe_unit and dzn, the fields allocated, the
// initial markers, nothing surfaced (surf_time = run_time + 1) and a flat
// surface on the datum.  Temperatures, rates and history are left at 0.
std::unique_ptr<heatramp::ModelState> example_grid(float fault_halfwidth = 1.0f);

// Temperature-solver runs on the worked example grid: "param2.in" with the
// values a test varies (dip 60, half-width 1.0 km, run_time 20, start_age 10),
// a state set up from it and the history `vhist`, the phase change as the
// time loop makes it, and passes of the loop with the land surface held where
// it is (ground motion, markers, samples, temperature step, surface reset).
std::string thermal_param2(double shear_stress, double surface_heat_flow, double mantle_heat_flow,
                           int nsamp = 0, const std::string& samples = "");
std::unique_ptr<heatramp::ModelState> thermal_state(const ScratchDir& dir, const std::string& p2,
                                                    const std::string& vhist);
void begin_phase(heatramp::ModelState& s);
void run_steps(heatramp::ModelState& s, int steps);
// Steady geotherm (degC) at `depth` km below the datum for surface and
// mantle heat flows qs and qm (mW/m2), conductivity 2.25, e-folding depth 10 km.
double steady_geotherm(double depth, double qs, double qm);

// A 100 km x 30 km section with 4 row intervals and tbase = 2, fields
// allocated, for the table writers.
std::unique_ptr<heatramp::ModelState> small_table_state();

} // namespace testing_support
