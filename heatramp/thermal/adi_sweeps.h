// The two implicit conduction sweeps of a step (batched and per line) and
// the Thomas algorithm for one tridiagonal system.
#pragma once

#include "heatramp/model_state.h"
#include "heatramp/thermal/advection.h"
#include "heatramp/thermal/heat_sources.h"

namespace heatramp {

// The surface temperature in the field's units (T / tbase): the nodes at
// and above the land surface, and row 0 above a surface in the top row.
float surface_temp_nd(const ModelState& s);

// Implicit along rows: temp_adv -> temp_half.
void horizontal_sweep(ModelState& s);
// The batched sweeps in parts, for a step that opens one parallel region for
// all its work: what one thread prepares before the region (block sizes,
// Thomas factors, scratch; rows_per_block 0 when the grid has too few rows
// for a block), then the blocks of each sweep, shared out by an `omp for` of
// the region: the column blocks end on its barrier, the row blocks do not
// (the caller waits for them before the column sweep).  Both take the rows
// top..nj-1 (top 1: every row).  The horizontal blocks read temp (side
// copies made) and advect and heat each row where they use it, so temp_half
// is bit for bit that of advect_temperature, add_heat_sources and
// horizontal_sweep, without a pass through temp_adv.
//
// surface_values (search mode, heatramp/thermal/grouped_heat_step.h): when
// set, the value the column sweep gives the land-surface node of column i
// (the decoupled node its first coupled node sees above it), in place of
// the explicit half of temp_half there.
struct SweepPlan {
    int rows_per_block;
    int column_blocks;
    const float* surface_values = nullptr;  // columns 0..1000
};
SweepPlan plan_sweeps(ModelState& s);
// Whether the grid has rows enough for the batched sweeps' blocks.
bool batched_sweeps(const ModelState& s);
// plan_sweeps for the row sweep alone (column_blocks 0): the column
// sweep's factors are left as they are.
SweepPlan plan_row_sweep(ModelState& s);
void advected_horizontal_blocks(ModelState& s, const SweepPlan& plan,
                                const AdvectionStep& advection, const HeatSourceStep& heat,
                                int top);
// The same blocks on rows top..last only, into `out` (a field of temp_half's
// size); rows up to the end of the last block may be stored too.
void advected_horizontal_rows(ModelState& s, const SweepPlan& plan,
                              const AdvectionStep& advection, const HeatSourceStep& heat, int top,
                              int last, Array2<float>& out);
// The column sweep's explicit half at node (i, j) of a field th of
// temp_half's layout (columns 0 and 1000 hold 0): the right-hand side the
// column sweep forms there, bit for bit.
float vertical_rhs(const ModelState& s, const Array2<float>& th, int i, int j);
void vertical_blocks(ModelState& s, const SweepPlan& plan, int top);
// Implicit along columns: temp_half -> temp, then the rebuilt bottom row.
void vertical_sweep(ModelState& s);
// The same two sweeps with one solve_tridiagonal call per grid line; the batched sweeps
// above give bit-identical fields.
void horizontal_sweep_per_line(ModelState& s);
void vertical_sweep_per_line(ModelState& s);

// The cut of columns 1..999 that the vertical sweep solves in parallel: nb
// blocks for `threads` threads, block b storing columns first..first+count-1
// (count may be 0 with very many threads).  A column-wise loop after the
// sweep uses the same cut, so each thread works on the columns it stored.
struct ColumnRange {
    int first, count;
};
int column_block_count(int threads);
ColumnRange column_range(int b, int nb);

// Thomas algorithm for a(m)u(m-1) + b(m)u(m) + c(m)u(m+1) = r(m), m = 1..n.
// Arrays are indexed from 1 (element 0 unused); gam is the work vector (1..n).
void solve_tridiagonal(const float* a, const float* b, const float* c, const float* r, float* u,
                       int n, float* gam);
// The same with right-hand sides in double (residuals not rounded before the
// forward step takes them).
void solve_tridiagonal(const float* a, const float* b, const float* c, const double* r, float* u,
                       int n, float* gam);

}  // namespace heatramp
