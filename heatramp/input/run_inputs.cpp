// Reading and checking the run inputs "param2.in", "vhist2.in" and
// "Denflex.in", with the warnings for inputs that run but may surprise.
#include "heatramp/input/run_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "heatramp/grid/model_setup.h"
#include "recordio/recordio.h"

namespace heatramp {

namespace {

constexpr const char* data_missing = "INPUT FILE NOT FOUND OR DATA MISSING";

std::string real_text(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The error branch of every read: the program's message, then the file, the
// line and the text that could not be read.
[[noreturn]] void refuse_unreadable(const rio::InputFile& in)
{
    rio::stop(std::string(data_missing) + "\n" + in.name() + ": " + rio::last_read_problem());
}

// A read with an error branch of one real.  A value beyond the range of a
// real cannot be held and counts as unreadable.
void read_real(rio::InputFile& in, float& v)
{
    if (!rio::read_free_err(in, {v}) || !std::isfinite(v)) refuse_unreadable(in);
}

// A value outside the physical range the model accepts: the file, the value
// and the range, with the reason.
void require_range(const char* file, const std::string& what, double v, double lo, double hi,
                   const char* unit, const char* why)
{
    // The values are 4-byte reals, so the limits are too: a value written as
    // the limit itself (0.01 reads as 0.0099999998) lies inside.
    if (v >= static_cast<float>(lo) && v <= static_cast<float>(hi)) return;
    const std::string u = *unit != '\0' ? std::string(" ") + unit : std::string();
    rio::stop(std::string(file) + ": " + what + " = " + real_text(v) + u + " lies outside " +
              real_text(lo) + " to " + real_text(hi) + u + " (" + why + ")");
}

// The value given by name in place of the file's, if any.
void take(const InputOverrides& o, const std::string& name, float& v)
{
    const auto it = o.values.find(name);
    if (it != o.values.end()) v = it->second;
}

// A real read from the file, then replaced when given by name.
void read_named(rio::InputFile& in, const InputOverrides& o, const char* name, float& v)
{
    read_real(in, v);
    take(o, name, v);
}

// The number K of a name "<prefix>K.<field>" (sample3.x, phase2.start); 0
// for any other name.
int row_of_name(const std::string& name, const char* prefix)
{
    const std::size_t n = std::char_traits<char>::length(prefix);
    if (name.compare(0, n, prefix) != 0) return 0;
    long k = 0;
    std::size_t i = n;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && k < 1000000; ++i)
        k = k * 10 + (name[i] - '0');
    return i > n && i < name.size() && name[i] == '.' ? static_cast<int>(k) : 0;
}

// A value given by name for a row the inputs do not have (a sample beyond
// the run's count, a phase row beyond the file's) would change nothing:
// refused, as tools/make_inputs.py refuses it.
void refuse_absent_rows(const InputOverrides& o, const char* file, const char* prefix, int rows,
                        const std::string& what)
{
    for (const auto& [name, value] : o.values)
        if (row_of_name(name, prefix) > rows)
            rio::stop(std::string(file) + ": " + name + " given by name: " + what);
}

}  // namespace

void refuse_unphysical_parameters(const RunParams& p)
{
    const char* f = "param2.in";
    require_range(f, "shear_stress", p.shear_stress, 0.0, max_shear_stress, "MPa",
                  "fault-zone stresses above 200 MPa are not sustained by rock");
    require_range(f, "fault_halfwidth", p.fault_halfwidth, min_fault_halfwidth, max_fault_halfwidth,
                  "km", "the frictional heat is spread over the zone: a thinner one concentrates it "
                        "beyond any rock temperature, a wider one is no fault zone");
    require_range(f, "surface_heat_flow", p.surface_heat_flow, 0.0, max_heat_flow, "mW/m2",
                  "the hottest continental crust has about 150 mW/m2");
    require_range(f, "mantle_heat_flow", p.mantle_heat_flow, 0.0, max_heat_flow, "mW/m2",
                  "the hottest continental crust has about 150 mW/m2");
    require_range(f, "heat_prod_depth", p.heat_prod_depth, min_heat_prod_depth, max_heat_prod_depth,
                  "km", "the radiogenic layer of the crust");
    require_range(f, "start_age", p.start_age, -max_start_age, max_start_age, "Ma",
                  "the age of the Earth");
}

void read_run_parameters(ModelState& s, const InputOverrides& o)
{
    RunParams& p = s.p;
    rio::InputFile in("param2.in");
    float ignored = 0.0f;

    read_named(in, o, "model_length", p.model_length);
    if (!(p.model_length > 0.0f)) rio::stop("param2.in: model_length must be > 0");
    read_named(in, o, "model_depth", p.model_depth);
    if (!(p.model_depth > 0.0f)) rio::stop("param2.in: model_depth must be > 0");
    read_named(in, o, "fault_dip", p.fault_dip);
    read_real(in, ignored);
    read_named(in, o, "shear_stress", p.shear_stress);
    read_named(in, o, "fault_halfwidth", p.fault_halfwidth);
    // The frictional heating rate is spread over the zone's full width.
    if (p.fault_halfwidth == 0.0f) rio::stop("param2.in: fault_halfwidth must not be 0");
    read_real(in, ignored);
    read_real(in, ignored);
    read_real(in, ignored);
    read_named(in, o, "surface_heat_flow", p.surface_heat_flow);
    read_named(in, o, "mantle_heat_flow", p.mantle_heat_flow);
    read_named(in, o, "heat_prod_depth", p.heat_prod_depth);
    // The radiogenic layer's e-folding depth divides every depth of the geotherm.
    if (p.heat_prod_depth == 0.0f) rio::stop("param2.in: heat_prod_depth must not be 0");

    rio::read_free_plain(in, {p.nsamp});
    // A smaller count given by name drops the sample lines after it (they are
    // still read); a larger one needs lines the file does not have.
    const int file_nsamp = std::max(p.nsamp, 0);
    if (const auto it = o.values.find("nsamp"); it != o.values.end()) {
        const float n = it->second;
        if (!(n >= 0.0f && n <= static_cast<float>(file_nsamp)) || n != std::floor(n))
            rio::stop("param2.in: nsamp = " + real_text(n) + " given by name: a whole number " +
                      "from 0 to the file's " + std::to_string(file_nsamp) + " samples");
        if (p.nsamp <= max_samples) p.nsamp = static_cast<int>(n);
    }
    if (p.nsamp > max_samples) rio::stop("too many samples, max = 9, try again");
    if (p.fault_dip < 25.0f) rio::stop("fault angle too small, nj exceed dimensions");
    // Fault angle from the vertical; replaced by the grid diagonal's angle at set-up.
    s.grid.dip_rad = static_cast<float>((90.0 - static_cast<double>(p.fault_dip)) *
                                        static_cast<double>(pi_f) / 180.0);
    refuse_unusable_grid(s);

    // No sample lines for zero or fewer samples; a negative count means none.
    if (p.nsamp < 0) p.nsamp = 0;
    for (int k = 1; k <= std::max(p.nsamp, file_nsamp); ++k) {
        float x = 0.0f, z = 0.0f;
        if (!rio::read_free_err(in, {x, z}) || !std::isfinite(x) || !std::isfinite(z))
            refuse_unreadable(in);
        if (k > p.nsamp) continue;
        p.sample_x[k] = x;
        p.sample_z[k] = z;
        take(o, "sample" + std::to_string(k) + ".x", p.sample_x[k]);
        take(o, "sample" + std::to_string(k) + ".depth", p.sample_z[k]);
        // From here on sample depths are measured from the grid top.
        p.sample_z[k] =
            static_cast<float>(static_cast<double>(p.sample_z[k]) + static_cast<double>(air_layer));
        refuse_sample_off_grid(s, k);
    }
    refuse_absent_rows(o, "param2.in", "sample", p.nsamp,
                       "the run has " + std::to_string(p.nsamp) + " sample" +
                           (p.nsamp == 1 ? "" : "s") + " (nsamp)");

    read_named(in, o, "run_time", p.run_time);
    if (p.run_time < 0.0f) rio::stop("param2.in: run_time must be >= 0");
    read_named(in, o, "start_age", p.start_age);
    in.close();
    refuse_unphysical_parameters(p);
    if (p.start_age < p.run_time)
        rio::warning("param2.in: start_age " + real_text(p.start_age) +
                     " Ma is smaller than run_time " + real_text(p.run_time) +
                     " Myr: the run ends at an age of " +
                     real_text(static_cast<double>(p.start_age) - p.run_time) + " Ma");
}

void read_velocity_history(ModelState& s, const InputOverrides& o)
{
    VelocityHistory& h = s.h;
    const double run_time = s.p.run_time;
    rio::InputFile in("vhist2.in");

    float prev_start = 0.0f;
    s.h.throw_ = 0.0f;
    int k = 1;
    for (;;) {
        // A row is stored only when all five values were read: a row cut short
        // by the end of the file is not part of the table.
        float row[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const rio::ReadStatus st = rio::read_free(in, {row[0], row[1], row[2], row[3], row[4]});
        if (st == rio::ReadStatus::end_of_file) break;
        if (st != rio::ReadStatus::ok) refuse_unreadable(in);
        for (float v : row)
            if (!std::isfinite(v)) refuse_unreadable(in);
        static const char* const fields[5] = {"start", "footwall_rate", "hangingwall_rate",
                                              "fault_x", "flat_depth"};
        for (int f = 0; f < 5; ++f) take(o, "phase" + std::to_string(k) + "." + fields[f], row[f]);
        // Row 100 is the last the table holds; it must stay free for the sentinel.
        if (k >= max_history)
            rio::stop("vhist2.in: more than 99 history rows (100 with the run-end row)");
        h.phase_start[k] = row[0];
        h.footwall_rate[k] = row[1];
        h.hanging_rate[k] = row[2];
        h.fault_x[k] = row[3];
        h.flat_depth[k] = row[4];
        const double start = h.phase_start[k];
        const std::string row_name = "row " + std::to_string(k);
        require_range("vhist2.in", row_name + " footwall_rate", h.footwall_rate[k], -max_slip_rate,
                      max_slip_rate, "km/Myr", slip_rate_reason);
        require_range("vhist2.in", row_name + " hanging_rate", h.hanging_rate[k], -max_slip_rate,
                      max_slip_rate, "km/Myr", slip_rate_reason);
        // No phase may begin before the one above it: the loop begins the rows
        // in file order, and the slip of an earlier-starting row would count
        // against the throw backwards.  Equal starts are begun one per pass.
        if (k >= 2 && start < h.phase_start[k - 1])
            rio::stop("vhist2.in: row " + std::to_string(k) + " starts at " + real_text(start) +
                      " Myr, before row " + std::to_string(k - 1) + " at " +
                      real_text(h.phase_start[k - 1]) +
                      " Myr: the phases must start at times that do not decrease");

        if (k == 1) {
            // The time step is set when a phase begins, so the first must begin at 0.
            if (start != 0.0)
                rio::stop("vhist2.in: the first phase must start at time 0, not at " +
                          real_text(start));
            if (start > run_time)
                rio::stop("vhist2.in: the first phase starts after run_time " +
                          real_text(run_time));
            prev_start = h.phase_start[k];
            ++k;
            continue;
        }
        // The signed rate in both cases: a footwall moving up the dip (negative
        // rate) must add to the throw, not cancel the part up to run_time.
        if (start <= run_time) {
            s.h.throw_ = static_cast<float>(static_cast<double>(s.h.throw_) +
                                            (start - static_cast<double>(prev_start)) *
                                                static_cast<double>(h.footwall_rate[k - 1]));
            prev_start = h.phase_start[k];
            ++k;
        } else {
            s.h.throw_ = static_cast<float>(static_cast<double>(s.h.throw_) +
                                            (run_time - static_cast<double>(prev_start)) *
                                                static_cast<double>(h.footwall_rate[k - 1]));
            ++k;
        }
        if (!std::isfinite(s.h.throw_))
            rio::stop("vhist2.in: footwall displacement up to run_time is not a finite real");
        if (start > run_time) break;  // the rest of the file is not read
    }
    // Rows given by name beyond those read: counted on to the file's end (or
    // its first unreadable row), as tools/make_inputs.py counts the rows.
    int file_rows = k - 1;
    bool beyond = false;
    for (const auto& [name, value] : o.values) beyond = beyond || row_of_name(name, "phase") > file_rows;
    while (beyond && file_rows < max_history) {
        float row[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        if (rio::read_free(in, {row[0], row[1], row[2], row[3], row[4]}) != rio::ReadStatus::ok) break;
        ++file_rows;
    }
    refuse_absent_rows(o, "vhist2.in", "phase", file_rows,
                       "the file has " + std::to_string(file_rows) + " phase row" +
                           (file_rows == 1 ? "" : "s"));
    in.close();
    if (k == 1) rio::stop("vhist2.in: no history rows, at least one (starting at 0) needed");
    h.history_end = k;
    if (h.phase_start[k - 1] < s.p.run_time)
        rio::warning("vhist2.in: the last row starts at " + real_text(h.phase_start[k - 1]) +
                     " Myr, before run_time " + real_text(run_time) +
                     " Myr: its footwall slip up to run_time is not counted in the throw; "
                     "close the file with a row starting at run_time");
}

void read_surface_factors(ModelState& s, const InputOverrides& o)
{
    // A named shape replaces every factor read; another name is a file read
    // in place of "Denflex.in".
    static const std::map<std::string, float> shapes = {
        {"full", -1.0f}, {"fifth", 0.0f}, {"quarter", 0.5f}, {"flat", 1.0f}};
    const std::string& shape = o.surface_shape;
    const auto named = shapes.find(shape);
    const bool from_file = shape.empty() || shape == "base" || named != shapes.end();
    rio::InputFile in(from_file ? std::string("Denflex.in") : shape);
    int n = 0;
    for (;;) {
        float x = 0.0f, factor = 0.0f;  // the first value of each line is not used
        const rio::ReadStatus st = rio::read_free(in, {x, factor});
        if (st == rio::ReadStatus::end_of_file) break;
        if (st != rio::ReadStatus::ok || !std::isfinite(x) || !std::isfinite(factor))
            refuse_unreadable(in);
        if (n > ni)
            rio::stop(in.name() + ": more than 1001 lines (one per grid column 0..1000)");
        if (named != shapes.end()) factor = named->second;
        require_range(in.name().c_str(), "line " + std::to_string(in.lines_read()) + " shape factor",
                      factor, -max_shape_factor, max_shape_factor, "",
                      "-1 gives the full relief, 0 a fifth of it, 0.5 a quarter, 1 none");
        s.surface.surface_factor[n] = factor;
        ++n;
    }
    in.close();
    if (n < ni + 1)
        rio::warning(in.name() + ": " + std::to_string(n) + " line" + (n == 1 ? "" : "s") +
                     ", 1001 expected (one per grid column 0..1000); columns " + std::to_string(n) +
                     "..1000 get a shape factor of 0");
}

}  // namespace heatramp
