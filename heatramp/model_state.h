// The state of one heatramp run: run parameters, velocity history, grid,
// scales, per-node fields, counters and the tables that stay open all run.
//
// Units: km, Myr, Ma, degC, mW/m^2, km/Myr; radians inside computations.
// Every stored real is a 4-byte float; formulas are evaluated in double and
// rounded when stored.  One ModelState is created by the driver and passed by
// reference to every operation; an operation may take only the parts it needs.
#pragma once

#include <array>
#include <vector>

#include "heatramp/grid/array2.h"
#include "recordio/recordio.h"
#include "runtime/thread_policy.h"

namespace heatramp {

// ------------------------------------------------------------ built-in constants
constexpr float air_layer = 10.0f;          // km, grid top above the datum
constexpr float dtage = 0.1f;               // Myr between thermal-history samples
constexpr float sec_per_myr = 3.15576e13f;  // s per Myr (365.25-day year)
constexpr float diffusivity = 1.0e-6f;      // m^2/s
constexpr float conductivity = 2.25f;       // W/(m K)
constexpr float surface_temp = 25.0f;       // degC, surface and air nodes
constexpr float topo_snap_time = 2.5f;      // Myr, relief snapshot "surft2.dat"
constexpr float denud_end = 8.0f;           // Myr, end of the denudation rule
constexpr int ni = 1000;                    // column intervals
constexpr float heat_source_factor = 0.3636f;
constexpr float step_fraction = 0.02f;      // Courant fraction and step cap (Myr)
constexpr float sample_divisions = 200.0f;  // sample outputs per start_age
constexpr int max_nage = 200;               // thermal-history samples
constexpr int nfft = 16384;                 // reals in a flexure profile
constexpr float pi_f = 3.1415927f;

constexpr int max_nj = 750;       // row intervals
constexpr int max_window = 376;   // stored rows (exhum_step rows 0..375)
constexpr int max_history = 100;  // history rows including the sentinel
constexpr int max_samples = 9;    // rock samples followed

// ------------------------------------------------------------ inputs
struct RunParams {
    float model_length = 0.0f;      // km
    float model_depth = 0.0f;       // km below the datum
    float fault_dip = 0.0f;         // degrees from the horizontal
    float shear_stress = 0.0f;      // MPa; scaled by shear_scale at set-up
    float fault_halfwidth = 0.0f;   // km
    float surface_heat_flow = 0.0f; // mW/m^2
    float mantle_heat_flow = 0.0f;  // mW/m^2
    float heat_prod_depth = 0.0f;   // km, e-folding depth
    int nsamp = 0;
    std::array<float, 11> sample_x{};  // samples 1..10, km from the left edge
    std::array<float, 11> sample_z{};  // km below the grid top (after + air_layer)
    float run_time = 0.0f;   // Myr
    float start_age = 0.0f;  // Ma at model time 0
};

// Rows 1..100 (the sentinel included); every entry starts at 0.0.
struct VelocityHistory {
    std::array<float, max_history + 1> phase_start{};
    std::array<float, max_history + 1> footwall_rate{};
    std::array<float, max_history + 1> hanging_rate{};
    std::array<float, max_history + 1> fault_x{};
    std::array<float, max_history + 1> flat_depth{};
    int history_end = 0;  // index of the sentinel row
    float throw_ = 0.0f;  // `throw`: vertical footwall throw (km); C++ reserves the name
};

// The five tables open for the whole run.
struct RunTables {
    rio::OutputFile chist2;     // "chist2.dat"
    rio::OutputFile samp_pos2;  // "samp-pos2.dat"
    rio::OutputFile thist;      // "thist.dat"
    rio::OutputFile par_tkt;    // "par-tkt.dat"
    rio::OutputFile param;      // "param.dat"
};

// The four integers update_denudation_surface keeps from call to call.
struct DenudMemory {
    int nzone = 0;
    int icrest = 0;
    int reach_far = 0;
    int reach_near = 0;
};

// Grid and scales of the run, fixed at set-up.
struct GridScales {
    float dx = 0.0f;       // km
    float dip_rad = 0.0f;  // fault angle from the vertical
    int nj = 0;
    float dz = 0.0f;
    int jsurf = 0;
    float zsurf = 0.0f;
    float nage = 0.0f;     // run_time/dtage, not rounded
    float dzn = 0.0f;      // row spacing in units of model_depth
    float tbase = 0.0f;
    float base_grad = 0.0f;
    float tscale = 0.0f;
    float pe_unit = 0.0f;
    float shear_scale = 0.0f;
    float heat_prod_nd = 0.0f;
    float bottom_flux_nd = 0.0f;
};

// Per-node fields (column, row), sized for the run by allocate_fields.
struct Fields {
    Array2<float> temp;       // columns 0..1001, rows 0..nj
    Array2<float> temp_adv;
    Array2<float> temp_half;
    Array2<float> surf_time;
    Array2Pair<float> marker; // columns 1..1001, rows 1..nj
    Array2Pair<float> vel;    // columns 1..1001, rows 1..nj
    Array2<float> exhum_step; // columns 0..1001, rows 0..375
};

// The land surface of every column, the denudation rule's memory and the
// flexure profiles.
struct SurfaceState {
    std::array<float, ni + 1> surface_factor{};  // shape factor of columns 0..1000
    std::array<float, ni + 1> topo{};
    std::array<float, ni + 1> surf_uplift{};
    std::array<float, ni + 1> flex{};
    std::array<int, ni + 1> jtop{};  // land-surface row of each column (1..999), per step
    DenudMemory denud;
    int topo_centre = 0;
    float zone_offset = 0.0f;                      // m
    float ref_level = 0.0f;                        // m
    std::array<float, nfft + 1> load_profile{};    // 1..16384
    std::array<float, nfft + 1> flexed_profile{};  // 1..16384
};

// The rock samples followed (1..10; sample_temp 1..50).
struct Samples {
    std::array<float, 11> sample_col{};
    std::array<float, 11> sample_row{};
    std::array<float, 51> sample_temp{};
    // Model time (Myr) at which the sample's rock reached the land surface,
    // where it is eroded and stays; 0 while it has not.
    std::array<float, 11> surf_time{};
    // Started above the land surface (in the air): never tested for surfacing.
    std::array<bool, 11> in_air{};
};

// Run counters and times.
struct RunClock {
    float time = 0.0f;
    int iphase = 1;
    int iage = 1;
    int isampout = 0;
    float fault_start = -1.0f;
    float dt = 0.0f;
    bool snapshot_written = false;  // "surft2.dat" written in this run
};

// Values fixed when a phase begins: fault column, rates and the conduction
// coefficients with the sweep matrices (index 1..1000).
struct PhaseValues {
    float shear_rate = 0.0f;
    int ifault = 0;
    float vel_max = 0.0f;
    float adv_coef = 0.0f;
    float rz = 0.0f;
    float rx = 0.0f;
    float one_minus_rz = 0.0f;  // 1 - rz
    float half_rz = 0.0f;       // rz * 0.5
    float one_minus_rx = 0.0f;  // 1 - rx
    float half_rx = 0.0f;       // rx * 0.5
    std::array<float, 1001> diag_x{}, off_x{}, diag_z{}, off_z{};
};

// Search mode (RunRecording::search_mode, heatramp/thermal/grouped_heat_step.h):
// the temperature step taken once for several passes.
struct HeatGrouping {
    int group = 1;    // passes one step takes in the current phase
    int pending = 0;  // passes moved since the last temperature step
    Array2<float> first_pass_half;            // the first pass's row sweep, surface rows
    std::array<float, 1001> surface_values{};  // the surface node of each column (0..1000)
    // Thermal-history samples taken while passes wait for their step: the
    // first value of each in RunRecording::node_temp, the passes it lies
    // into the group, and for each followed node the field node it read
    // (column -1: rock at the surface, which keeps the sample before) and
    // the field's value there then.  Completed after the group's step.
    struct WaitingSample {
        std::size_t first;
        int passes;
    };
    std::vector<WaitingSample> waiting;
    std::vector<int> waiting_col, waiting_row;
    std::vector<float> waiting_before;
};

// Scratch of the line solves (index 1..1000).
struct SolverWork {
    std::array<float, 1001> diag_col{}, off_col{}, rhs{}, sol{};
    std::array<double, 1001> residual{};  // rhs less the matrix times rhs (delta form)
    std::array<float, 1001> tridag_gam{};               // solve_tridiagonal's work vector
    // Scratch of the batched sweeps, one per thread; the horizontal sweep's
    // Thomas pivots and multipliers, the same for every row, with the matrix
    // they were formed for; the vertical sweep's per column ([block][row][lane],
    // each block at its own width), with the surface row and the matrix they
    // were formed for.
    std::vector<std::vector<float>> thread_scratch;
    std::size_t thread_scratch_size = 0;  // floats of each thread's scratch
    std::array<float, 1001> row_bet{}, row_gam{};
    std::array<float, 1001> factor_diag_x{}, factor_off_x{};
    bool row_factors_made = false;
    std::vector<float> col_bet, col_gam;
    std::vector<int> factor_lanes;  // lanes of the column blocks before each block
    std::vector<int> factor_jtop;
    // Below the surface the pivot and multiplier of a column settle on one
    // pair, the same in every column: the pair, and each lane's first row
    // from which its factors are that pair down to the last row but one.
    float settled_bet = 0.0f, settled_gam = 0.0f;
    bool factors_settle = false;
    std::vector<int> factor_settled;
    std::vector<float> factor_diag_z, factor_off_z;
};

// Thermal histories: the previous and the current sample of every tracked
// node (columns 0..1001, window rows 0..j2-j1).
struct HistoryBuffers {
    Array2<float> thist_prev;
    Array2<float> thist_cur;
    std::vector<rio::RecordBuffer> lines;  // formatted lines of a sample, one per window row
};

// What a run records and computes.  heatramp: every table and the whole
// model.  A fit writes no table: it keeps the histories of a few tracked
// nodes in memory, or (heat = false) only moves the surface and the rock,
// whose paths do not depend on temperature.
struct RunRecording {
    bool tables = true;   // isotN, thist, chist2, samp-pos2 and surft2 written in the loop
    bool heat = true;     // the temperature field (and the rock samples) stepped
    bool console = true;  // set_up_model's two console lines
    // With tables off: the tracked nodes (column 1..1000, window row) whose
    // thermal histories are kept, the values thist.dat would hold for them,
    // sample after sample (sample k of node n at (k - 1) * nodes + n), and per
    // node the value par-tkt.dat would hold.
    std::vector<int> node_col, node_row;
    std::vector<float> node_temp;
    std::vector<float> node_exhum;
    int samples = 0;
    // With node_depths: beside each temperature, the rock's depth below the
    // land surface above it (km; 0 once it has reached the surface).
    bool node_depths = false;
    std::vector<float> node_depth;
    // The followed nodes' markers that move and their steps
    // (advance_followed_markers), with the phase and time step they were
    // formed for.
    struct MarkerNode {
        int i, j;
        double step_col, step_row;
    };
    std::vector<MarkerNode> marker_nodes;
    int marker_steps_phase = 0;
    float marker_steps_dt = 0.0f;
    // Search mode (tables off only): the temperature step taken once for a
    // group of passes, the rock, the surface and the histories every pass.
    bool search_mode = false;
};

struct ModelState {
    RunParams p;        // "param2.in"
    VelocityHistory h;  // "vhist2.in"
    GridScales grid;
    Fields fields;
    SurfaceState surface;
    Samples samples;
    RunClock clock;
    PhaseValues phase;
    HeatGrouping grouping;
    SolverWork work;
    HistoryBuffers histories;
    RunTables tables;
    RunRecording record;
    bool quiet = false;  // --quiet: no progress line and no end message
    runtime::ThreadPolicy threads;  // the count of the parallel regions, retuned between passes
};

// First and last stored rows: the datum row and the row 20 km below it.
struct WindowRows {
    int j1;
    int j2;
};
WindowRows window_rows(const ModelState& s);

// Sizes the per-node fields for s.grid.nj and the tracked window and fills them
// with their initial 0.0 (the set-up then gives them their starting values).
void allocate_fields(ModelState& s);

} // namespace heatramp
