// read_run_values: grainmix reading of the parameter files.
#include "grainmix/run_values.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "recordio/convert.h"
#include "recordio/recordio.h"

namespace grainmix {

namespace {

constexpr const char* error_reading = "Error reading";
constexpr float pi_f = 3.1415927f;

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The error branch of every read: the program's message, then the file, the
// line and the text that could not be read.
[[noreturn]] void refuse_unreadable(const rio::InputFile& in)
{
    rio::stop(std::string(error_reading) + "\n" + in.name() + ": " + rio::last_read_problem());
}

// A read with an error branch of one or two reals.  A value beyond the range
// of a real cannot be held and counts as unreadable.
void read_reals(rio::InputFile& in, float& a)
{
    if (!rio::read_free_err(in, {a}) || !std::isfinite(a)) refuse_unreadable(in);
}
void read_reals(rio::InputFile& in, float& a, float& b)
{
    if (!rio::read_free_err(in, {a, b}) || !std::isfinite(a) || !std::isfinite(b))
        refuse_unreadable(in);
}

// A truncation whose argument must be a finite value within the integers.
int truncated(double v, const char* what)
{
    if (!rio::int_convertible(v))
        rio::stop(std::string("param2.in: ") + what + " = " + num(v) +
                  " is not a usable grid index (check model_length, model_depth, fault_dip, "
                  "fault_halfwidth and the fault position of vhist2.in)");
    return rio::itrunc(v);
}

}  // namespace

RunValues read_run_values()
{
    RunValues rv;
    float fault_dip = 0.0f, fault_halfwidth = 0.0f, dropped = 0.0f;

    rio::InputFile par("param2.in");
    read_reals(par, rv.model_length);  // 1
    read_reals(par, rv.model_depth);   // 2
    read_reals(par, fault_dip);        // 3
    read_reals(par, dropped);          // 4
    read_reals(par, dropped);          // 5 shear stress
    read_reals(par, fault_halfwidth);  // 6
    for (int r = 7; r <= 12; ++r) read_reals(par, dropped);
    int nsamp = 0;
    rio::read_free_plain(par, {nsamp});  // 13, plain read
    if (nsamp > max_samples) rio::stop("too many samples, max = 9, try again");
    // Fault angle from the vertical, as read (no replacement by the grid diagonal).
    const float dip_rad = static_cast<float>((90.0 - static_cast<double>(fault_dip)) *
                                             static_cast<double>(pi_f) / 180.0);
    for (int s = 1; s <= nsamp; ++s) {
        float sx = 0.0f, sz = 0.0f;
        read_reals(par, sx, sz);
    }
    read_reals(par, rv.run_time);   // 15
    read_reals(par, rv.start_age);  // 16
    par.close();

    // The history: only the fault position of the first row is used; an empty
    // file leaves it at 0.0.  A row cut short by the end of the file is not read.
    float fault_x1 = 0.0f;
    rio::InputFile hist("vhist2.in");
    for (int r = 1;; ++r) {
        float row[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const rio::ReadStatus st = rio::read_free(hist, {row[0], row[1], row[2], row[3], row[4]});
        if (st == rio::ReadStatus::end_of_file) break;
        if (st != rio::ReadStatus::ok) refuse_unreadable(hist);
        for (float v : row)
            if (!std::isfinite(v)) refuse_unreadable(hist);
        if (r > max_history_rows)
            rio::stop("vhist2.in: more than 100 history rows, at most 100 can be read");
        if (r == 1) fault_x1 = row[3];
    }
    hist.close();

    // The grid of heatramp: 1000 columns, a grid diagonal along the fault.
    if (!(rv.model_length > 0.0f))
        rio::stop("param2.in: model_length = " + num(rv.model_length) + " km, it must be > 0");
    rv.air_layer = 10.0f;
    const double full = static_cast<double>(rv.model_depth) + static_cast<double>(rv.air_layer);
    if (!(full > 0.0))
        rio::stop("param2.in: model_depth = " + num(rv.model_depth) +
                  " km, the grid (model_depth + 10 km) must have a positive height");
    const float dx = static_cast<float>(rv.model_length / 1000.0);
    const float dz =
        static_cast<float>(static_cast<double>(dx) / std::tan(static_cast<double>(dip_rad)));
    if (!(dz > 0.0f) || !std::isfinite(dz))
        rio::stop("param2.in: fault_dip = " + num(fault_dip) +
                  " degrees gives no usable row spacing (it must lie between 0 and 90)");
    rv.nj = truncated(full / dz, "nj");
    if (rv.nj < 1)
        rio::stop("param2.in: the grid gets nj = " + std::to_string(rv.nj) +
                  " rows, at least 1 needed (row spacing " + num(dz) +
                  " km exceeds model_depth + 10 km)");
    const int jsurf = rio::itrunc(rv.nj * static_cast<double>(rv.air_layer) / full);
    const float zsurf = static_cast<float>(jsurf * full / rv.nj);
    const double tan_dip = std::tan(static_cast<double>(dip_rad));
    const int ifault = truncated(
        (static_cast<double>(fault_x1) - tan_dip * zsurf) * 1000.0 / rv.model_length, "ifault");
    rv.j1 = rio::itrunc(rv.nj * (static_cast<double>(rv.air_layer) / full));
    rv.j2 = rio::itrunc(rv.nj * ((static_cast<double>(rv.air_layer) + 20.0) / full));
    rv.j3 = truncated(static_cast<double>(ifault) -
                          (static_cast<double>(fault_halfwidth) * 1000.0 / rv.model_length) /
                              std::cos(static_cast<double>(dip_rad)) +
                          tan_dip * zsurf * 1000.0 / rv.model_length,
                      "j3");
    return rv;
}

}  // namespace grainmix
