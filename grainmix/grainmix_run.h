// The grainmix program: the surface of a deposition time in a heatramp run,
// the cooling ages it exposed and a detrital sample drawn from them.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "grainmix/age_distribution.h"
#include "grainmix/run_options.h"
#include "grainmix/run_values.h"
#include "grainmix/window_table.h"
#include "recordio/recordio.h"

namespace grainmix {

// ---------------------------------------------------------------- locate_in_table

// Bisection in the monotone table(0 ... m): for an ascending table J counts
// the entries table(1 ... m) less than u (table(J) < u <= table(J + 1)); for a
// descending one the entries not less than u.  table(0) only sets the sense.
void locate_in_table(std::span<const float> table, int m, float u, int& J);

// ---------------------------------------------------------------- the tables

// The window as the tables give it.  N, the values on every "stime.dat" line,
// is taken from the table's line length, and j3 = N - K - 1 with it: heatramp
// writes its lines with the fault position of the last phase and the grid's
// dip, which read_run_values's j3 (first history row, dip as read) need not match.
struct TableWindow {
    int K = 0;   // last window row, j2 - j1
    int N = 0;   // values per table line
    int j3 = 0;  // last footwall column of window row 0
    float never_value = 0.0f;  // stime of rock that never reached the surface
    float tmin = 10000.0f;     // smallest surfacing age other than never_value
    float tmax = 0.0f;         // largest surfacing age
};

// Loads "stime.dat" and "agematx_new.dat" (K + 1 lines each, layout
// 1X,1000F10.3, N values per line) into `w`.  Refuses a window beyond the
// fixed tables (K > 375, N > 1000), "stime.dat" lines of unequal length or of
// a length that is no whole number of 10-column fields, and lines too short
// for the window (N < K + 1), and an "agematx_new.dat" whose lines or line
// count differ from those of "stime.dat".  Too few lines or a field that is not a number
// is a run-time error report.
TableWindow load_tables(const RunValues& rv, WindowTable& w);

// ---------------------------------------------------------------- dialogue

// The console dialogue: asks for the deposition time (showing the range of
// surfacing ages) and, while the answer is a lower-case "y", rewrites
// "surfagedist.dat" for it and asks again.  Returns the last deposition time.
float dialogue(const RunValues& rv, const WindowTable& w, const TableWindow& tw,
               rio::InputFile& in, rio::RecordSink& out);

// ---------------------------------------------------------------- selection

// Nodes at the surface within 0.25 Myr of tdep, in row order, then column order.
struct Selection {
    std::vector<float> sel_age;  // cooling age (Ma)
    std::vector<float> sel_x;    // km from the left edge
    std::vector<float> sel_z;    // km below the datum row
    int nsel() const { return static_cast<int>(sel_age.size()); }
};

// Selects the footwall nodes (i <= j3 + k) whose surfacing age lies within
// tdep - 0.25 ... tdep + 0.25, both ends included; rock that never surfaced
// (never_value) is left out.
Selection select_surface_nodes(const RunValues& rv, const WindowTable& w,
                               const TableWindow& tw, float tdep);
// Creates "grainmix.dat": one line age, x, z per selected node, then "& time=" tdep.
void write_grainmix(const Selection& sel, float tdep);
// Stops when the selection cannot form an age distribution: fewer than two
// nodes, or all of the same age.
void check_selection(const Selection& sel, float tdep);

// ---------------------------------------------------------------- sampling

constexpr int ndraw = 400;
constexpr float min_draw = 7.0f;  // Ma, the smallest age a grain of the sample may have
// The rejection sampling may take at most max_draws draws on average for the
// ndraw grains (some seconds): a distribution whose draws reach min_draw in a
// share below ndraw / max_draws = 4e-5 is refused.
constexpr double max_draws = 1.0e7;  // "10 million" in the refusal
constexpr double min_accepted_share = ndraw / max_draws;

struct Sampling {
    float pad = 0.0f, range_lo = 0.0f, range_hi = 0.0f, draw_width = 0.0f;
    Bins first;   // the surface ages, cum_frac(nbins) raised to 1.0
    Bins second;  // the draws
    std::array<float, ndraw> draw{};  // accepted draws, ascending
};

// One draw from the cumulative table `b` (cum_frac(nbins) = 1.0) for the
// uniform deviate u: with cum_frac(J) < u <= cum_frac(J + 1) (locate_in_table), the
// straight line from bin_centre(J) with slope draw_width/(cum_frac(J + 1) -
// cum_frac(J)).  False when u has no bin: J = 0 (u not above cum_frac(1), in
// practice u = 0.0; bin_centre has no entry 0) or J = nbins (u above 1).
bool draw_from(const Bins& b, float draw_width, float u, float& s);

// The share of uniform deviates u in (0, 1] whose draw from the cumulative
// table `b` (cum_frac(nbins) = 1.0) is at least min_draw, and the largest
// draw the table can give.
struct DrawReach {
    double share = 0.0;
    float largest = 0.0f;
};
DrawReach draw_reach(const Bins& b, float draw_width);

// Bins the surface ages, draws ndraw grain ages of at least min_draw from
// their cumulative distribution and bins those; writes "distfunc.dat" (twice,
// the draws remain) and "PDFdist.dat".  `sel_age` is sorted in place.
// Refuses, before any table is written, fewer than two ages, equal ages and a
// distribution whose draws (almost) never reach min_draw.
void detrital_sampling(std::span<float> sel_age, UniformGenerator& g, Sampling& res);

// ---------------------------------------------------------------- program

// The whole program, from read_run_values to the final stop.  The dialogue
// reads standard input, or the answers the options give, and writes its
// prompts on standard output.  Does not return.
[[noreturn]] void run(const GrainmixOptions& options);

} // namespace grainmix
