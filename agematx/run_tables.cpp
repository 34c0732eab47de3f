// Reading the run tables of heatramp and building the path of each node.
#include "agematx/run_tables.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <sstream>

#include "ages/constants.h"
#include "recordio/convert.h"
#include "recordio/recordio.h"
#include "runtime/run_markers.h"

namespace agematx {

namespace {

// Being noreturn, it lets the checks below do without an else branch: the code after a failed test
// is never reached, so it may rely on the condition that was tested.
[[noreturn]] void refuse(const std::string& what) { rio::stop("agematx: " + what); }

// The field argument counts from 0 and the message from 1, so field 0 is reported as "field 1";
// line is expected to count from 1 already.
std::string where(const std::string& file, long line, int field)
{
    return file + " line " + std::to_string(line) + " field " + std::to_string(field + 1);
}

// Cuts the 10 characters that start at field * 10, so field 3 is characters 30 to 39. The line
// length must have been checked with expect_length first, since substr throws when the start lies
// beyond the end of the line.
float field_value(const std::string& file, long line_no, const std::string& line, int field)
{
    float v = 0.0f;
    const std::string_view f =
        std::string_view(line).substr(static_cast<std::size_t>(field) * 10, 10);
    // Infinities and NaN are turned away here even when they parse, so the range comparisons of
    // the callers work on finite values.
    if (!rio::parse_fixed_real(f, 3, v) || !std::isfinite(v))
        refuse(where(file, line_no, field) + ": \"" + std::string(f) + "\" is not a number");
    return v;
}

// Has to run before any field of the line is cut out: field_value and the raw pointer in
// read_histories both take the offsets for granted once the length is right.
void expect_length(const std::string& file, long line_no, const std::string& line,
                   std::size_t chars)
{
    if (line.size() != chars)
        refuse(file + " line " + std::to_string(line_no) + ": " + std::to_string(line.size()) +
               " characters where the run header gives " + std::to_string(chars) + " (" +
               std::to_string(chars / 10) + " fields of 10)");
}

// A stream prints up to six significant digits without trailing zeros, so 20.0 appears as "20"
// where std::to_string would give "20.000000".
std::string text(double v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

}  // namespace

// The order of the steps matters. read_header fills h_, check_header_against_tables may still set
// the sample count from the size of thist.dat, and read_stime builds the node lists by which
// read_exhumation and read_histories size and index their arrays.
void RunTables::read()
{
    // The four tables of one finished heatramp run, checked before and after
    // they are read (a run that replaced them meanwhile is caught).
    const std::vector<runtime::TablesOf> sources = {
        {"heatramp", {"param.dat", "stime.dat", "par-tkt.dat", "thist.dat"}}};
    runtime::check_run_folder("agematx", sources, true);
    read_header();
    check_header_against_tables();
    read_stime();
    read_exhumation();
    read_histories();
    runtime::check_run_folder("agematx", sources, false);
}

void RunTables::read_header()
{
    const std::string file = "param.dat";
    rio::InputFile in(file);
    const rio::Layout f103 = rio::Layout::parse("F10.3");
    // heatramp writes one line per window row, at most 13: a window of fewer
    // rows has a shorter header, and what it lacks follows from the tables
    // (or is one of heatramp's constants).
    double v[13] = {};
    int lines = 0;
    for (int k = 0; k < 13; ++k) {
        float x = 0.0f;
        const rio::ReadStatus st = rio::read_fixed(in, f103, std::span<float>(&x, 1));
        // Running out of lines is no error at this point: `lines` keeps the number of values read,
        // and the entries of v beyond it stay 0 until the marker or the fallbacks below replace
        // them.
        if (st == rio::ReadStatus::end_of_file) break;
        if (st != rio::ReadStatus::ok || !std::isfinite(x))
            refuse(file + ": " + rio::last_read_problem());
        v[k] = x;
        lines = k + 1;
    }
    std::string extra;
    if (in.next_line(extra)) refuse(file + ": more than the 13 lines of the run header");
    // A short header (a window of fewer than 13 rows): the lines it lacks
    // from heatramp's run marker, which holds the whole header exactly.
    runtime::RunMarker marker;
    // The marker is consulted for a short header only, and its absence is accepted: `lines` then
    // stays below 13 and the code further down derives what it can from the tables.
    if (lines < 13 && runtime::read_run_marker("heatramp", marker)) {
        for (const std::string& own : marker.own) {
            std::istringstream words(own);
            std::string kind;
            double full[13];
            words >> kind;
            int got = 0;
            while (got < 13 && words >> full[got]) ++got;
            // An entry counts only if it is the word "header" followed by exactly 13 numbers.
            // Reading std::ws consumes trailing blanks, so eof() is true just when nothing else
            // follows; other entries are skipped.
            if (kind != "header" || got != 13 || !(words >> std::ws).eof()) continue;
            for (int k = 0; k < 13; ++k) {
                if (!std::isfinite(full[k]))
                    refuse("heatramp.run: the header holds " + text(full[k]));
                // param.dat carries three decimals, so the marker's value is rounded the same way
                // before the comparison. A marker value of 12.34567 becomes 12.346 and agrees with
                // 12.346 in the file, while 12.345 differs by 0.001 and is refused.
                if (k < lines &&
                    std::fabs(std::nearbyint(full[k] * 1000.0) / 1000.0 - v[k]) > 0.0005)
                    refuse(file + " line " + std::to_string(k + 1) + ": " + text(v[k]) +
                           " where heatramp.run gives " + text(full[k]) +
                           " (the tables come from different runs)");
                // Lines that param.dat does have keep their printed value; the marker fills in
                // just the missing ones.
                if (k >= lines) v[k] = full[k];
            }
            // From here on the header is treated as complete, so the fallbacks for missing lines
            // and the derivation of the window from stime.dat are not used.
            lines = 13;
            break;
        }
    }
    // Stored after the marker had its chance, so a short param.dat completed by the marker counts
    // as 13 lines in the later checks too.
    header_lines_ = lines;
    for (int k = 0; k < 13; ++k) header_[k] = v[k];
    if (lines < 6)
        refuse(file + ": the run header has " + std::to_string(lines) +
               " lines and heatramp.run gives no other; run_time and start_age (lines 5 and 6) "
               "are needed");
    auto line = [&](int k) { return file + " line " + std::to_string(k + 1) + ": "; };
    // Converts a header value to int. The limit of 1e6 on its size keeps the cast within the range
    // of int, and the floor test refuses fractions instead of cutting them off.
    auto whole = [&](int k, const char* name) {
        if (v[k] != std::floor(v[k]) || std::fabs(v[k]) > 1e6)
            refuse(line(k) + name + " = " + text(v[k]) + " is not a whole number");
        return static_cast<int>(v[k]);
    };
    // The record lengths used further on, 10000 characters in thist.dat and 10010 in par-tkt.dat,
    // are fixed, so ni is accepted at one value only.
    if (whole(0, "ni") != 1000) refuse(line(0) + "ni = " + text(v[0]) + ", 1000 expected");
    h_.model_length = v[1];
    h_.model_depth = v[2];
    h_.dip_rad = v[3];
    h_.run_time = v[4];
    h_.start_age = v[5];
    h_.tbase = lines > 6 ? v[6] : 0.0;
    // A dtage of 0.100 read from param.dat passes through a float, and the fallback 0.1f widens to
    // that same double, about 0.1000000015 rather than 0.1.
    h_.dtage = lines > 7 ? v[7] : static_cast<double>(0.1f);  // heatramp's sample interval
    h_.air_layer = lines > 12 ? v[12] : 10.0;                 // heatramp's air layer
    if (!(h_.model_length > 0.0 && h_.model_length <= 1e5))
        refuse(line(1) + "model_length = " + text(h_.model_length) + " km is outside (0, 1e5]");
    if (!(h_.model_depth > 0.0 && h_.model_depth <= 1e4))
        refuse(line(2) + "model_depth = " + text(h_.model_depth) + " km is outside (0, 1e4]");
    if (!(h_.dip_rad >= 0.0 && h_.dip_rad < 1.5708))
        refuse(line(3) + "the fault angle " + text(h_.dip_rad) + " rad is outside [0, pi/2)");
    // At most 200 samples of 0.1 Myr are recorded: run_time up to 20 Myr.
    if (!(h_.run_time > 0.0 && h_.run_time <= 20.0))
        refuse(line(4) + "run_time = " + text(h_.run_time) + " Myr is outside (0, 20]");
    if (!(std::fabs(h_.start_age) <= 4600.0))
        refuse(line(5) + "start_age = " + text(h_.start_age) + " Ma is outside -4600 to 4600");
    // Tested only when the line is present. The tolerance is half a unit of the third decimal,
    // which also absorbs the float rounding of 0.1.
    if (lines > 7 && std::fabs(h_.dtage - 0.1) > 0.0005)
        refuse(line(7) + "dtage = " + text(h_.dtage) + ", heatramp's 0.1 Myr expected");
    if (lines > 12 && std::fabs(h_.air_layer - 10.0) > 0.0005)
        refuse(line(12) + "air layer = " + text(h_.air_layer) + " km, heatramp's 10 expected");
    if (lines > 8) {
        h_.samples = whole(8, "the number of samples");
        // heatramp records a sample every dtage up to run_time, once more
        // when run_time is a whole number of samples.
        const int most = std::min(ages::max_samples, rio::itrunc(h_.nage()) + 1);
        // Zero samples are allowed: thist.dat must then be empty, and read_exhumation accepts
        // nothing but nage for the tracked nodes.
        if (h_.samples < 0 || h_.samples > most)
            refuse(line(8) + std::to_string(h_.samples) + " samples is outside 0 to " +
                   std::to_string(most) + " (run_time " + text(h_.run_time) + " Myr / dtage)");
    }
    if (lines == 13) {
        h_.j2 = whole(9, "j2");
        h_.j3 = whole(10, "j3");
        h_.j1 = whole(11, "j1");
        if (h_.j1 < 0 || h_.j2 < h_.j1 || h_.rows() > 376)
            refuse(file + " lines 10 and 12: window rows j1 = " + std::to_string(h_.j1) +
                   " to j2 = " + std::to_string(h_.j2) + " (at most 376 rows)");
        if (h_.fields() < 1 || h_.fields() > 1001)
            refuse(line(10) + "j3 = " + std::to_string(h_.j3) + " gives " +
                   std::to_string(h_.fields()) + " values per stime.dat line, 1 to 1001 expected");
    } else {
        // A window of `lines` rows; j1 is not recorded (no table needs it),
        // j3 follows from the length of the stime.dat lines.
        h_.j1 = 0;
        h_.j2 = lines - 1;
        rio::InputFile st("stime.dat");
        std::string first;
        if (!st.next_line(first))
            refuse("stime.dat: empty, the run header gives " + std::to_string(lines) +
                   " window rows");
        // The lower bound, one field per window row, keeps j3 from becoming negative, and 10010
        // characters are the same 1001 fields allowed for a full header. With 7 header lines and
        // 120 characters there are 12 fields, so j3 = 12 - 7 = 5.
        if (first.size() % 10 != 0 || first.size() < static_cast<std::size_t>(lines) * 10 ||
            first.size() > 10010)
            refuse("stime.dat line 1: " + std::to_string(first.size()) +
                   " characters, a multiple of 10 from " + std::to_string(lines * 10) +
                   " to 10010 expected for a window of " + std::to_string(lines) + " rows");
        h_.j3 = static_cast<int>(first.size() / 10) - lines;
    }
}

void RunTables::check_header_against_tables()
{
    // thist.dat: samples x rows records of 1000 F10.3 fields and CR LF (LF
    // alone accepted), checked on its size before anything is allocated.
    const std::string file = "thist.dat";
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    // A file whose size cannot be obtained is reported as a run-time error, unlike a size that
    // does not fit, which goes through refuse.
    if (ec) rio::runtime_error(file, "cannot open: " + ec.message());
    const std::uintmax_t rows = static_cast<std::uintmax_t>(h_.rows());
    if (header_lines_ < 9) {
        // A short header: the samples follow from the size.
        const std::uintmax_t per_sample = rows * 10002;
        if (bytes % per_sample != 0 ||
            bytes / per_sample > static_cast<std::uintmax_t>(ages::max_samples))
            refuse(file + ": " + std::to_string(bytes) + " bytes is not a whole number (0 to " +
                   std::to_string(ages::max_samples) + ") of samples of " + std::to_string(rows) +
                   " records of 10002 bytes");
        h_.samples = static_cast<int>(bytes / per_sample);
        const int most = std::min(ages::max_samples, rio::itrunc(h_.nage()) + 1);
        if (h_.samples > most)
            refuse(file + ": " + std::to_string(h_.samples) + " samples, more than the " +
                   std::to_string(most) + " of run_time " + text(h_.run_time) + " Myr");
    }
    const std::uintmax_t records = rows * static_cast<std::uintmax_t>(h_.samples);
    if (bytes != records * 10002 && bytes != records * 10001)
        refuse(file + ": " + std::to_string(bytes) + " bytes where the run header gives " +
               std::to_string(records) + " records of 10002 bytes (" + std::to_string(h_.samples) +
               " samples of " + std::to_string(rows) + " rows)");
}

// Keeps the whole table, untracked columns included, since table_rows needs those values as well,
// then checks the tracked cells and numbers them as nodes.
void RunTables::read_stime()
{
    const std::string file = "stime.dat";
    rio::InputFile in(file);
    const int rows = h_.rows(), n = h_.fields();
    stime_.assign(static_cast<std::size_t>(rows) * n, 0.0f);
    std::string line;
    for (int r = 0; r < rows; ++r) {
        if (!in.next_line(line))
            refuse(file + ": " + std::to_string(r) + " lines where the run header gives " +
                   std::to_string(rows));
        expect_length(file, r + 1, line, static_cast<std::size_t>(n) * 10);
        for (int i = 0; i < n; ++i)
            stime_[static_cast<std::size_t>(r) * n + i] = field_value(file, r + 1, line, i);
    }
    if (in.next_line(line))
        refuse(file + ": more lines than the " + std::to_string(rows) + " of the run header");
    // A tracked node surfaced within the run (at most start_age, younger
    // than start_age - run_time by the last step's overshoot, never by a
    // whole Myr) or carries the never value start_age - run_time - 1.
    const double never = h_.never_value(), lo = never + 0.0005, hi = h_.start_age + 0.0005;
    for (int r = 0; r < rows; ++r)
        for (int i = 1; i <= h_.last_tracked(r); ++i) {
            const double a = stime(r, i);
            // With start_age 20 and run_time 5 the never value is 14: 14.000 passes as never, ages
            // from 14.0005 to 20.0005 pass as surfacing ages, and 13.9 is refused. Half a unit of
            // the third decimal allows for the rounding in the table.
            if (!(std::fabs(a - never) <= 0.0005 || (a >= lo && a <= hi)))
                refuse(where(file, r + 1, i) + ": " + text(a) +
                       " Ma is neither a surfacing age (after " + text(never) + " to " +
                       text(h_.start_age) + " Ma) nor the never value " + text(never));
        }

    // row_start_[r] becomes the number of nodes in the rows before r, which is what node_index
    // adds to. If rows 0 and 1 track 3 and 4 columns, row 1 starts at 3 and its column 2 is node
    // 4.
    row_start_.assign(rows, 0);
    node_row_.clear();
    node_col_.clear();
    for (int r = 0; r < rows; ++r) {
        row_start_[r] = static_cast<int>(node_row_.size());
        for (int i = 1; i <= h_.last_tracked(r); ++i) {
            node_row_.push_back(r);
            node_col_.push_back(i);
        }
    }
}

void RunTables::read_exhumation()
{
    const std::string file = "par-tkt.dat";
    rio::InputFile in(file);
    exhum_.assign(node_row_.size(), 0.0f);
    std::string line;
    const double nage = h_.nage();
    for (int r = 0; r < h_.rows(); ++r) {
        if (!in.next_line(line))
            refuse(file + ": " + std::to_string(r) + " lines where the run header gives " +
                   std::to_string(h_.rows()));
        // Lines of this table have 1001 fields whatever the window, so the length is not taken
        // from h_.fields() as it is for stime.dat.
        expect_length(file, r + 1, line, 10010);
        // Column 0 repeats the run header down the rows, which ties this table to param.dat. Only
        // rows that have a header line are compared.
        if (r < header_lines_) {
            const float first = field_value(file, r + 1, line, 0);
            // header_ may hold an unrounded value from the marker: 12.34567 against 12.346 in the
            // table differs by 0.00033 and passes.
            if (std::fabs(first - static_cast<float>(header_[r])) > 0.0005)
                refuse(where(file, r + 1, 0) + ": " + text(first) + " where param.dat line " +
                       std::to_string(r + 1) + " gives " + text(header_[r]) +
                       " (the tables come from different runs)");
        }
        for (int i = 1; i <= h_.last_tracked(r); ++i) {
            const float e = field_value(file, r + 1, line, i);
            // Decided before the index test because nage need not be a whole number: a run_time of
            // 5.25 Myr at 0.1 Myr gives about 52.5, which the floor test would refuse.
            const bool never = std::fabs(e - nage) <= 0.0005;
            if (!never && (e != std::floor(e) || e < 1.0f || e > h_.samples))
                refuse(where(file, r + 1, i) + ": " + text(e) +
                       " is neither a sample index (1 to " + std::to_string(h_.samples) +
                       ") nor nage = " + text(nage));
            exhum_[node_index(r, i)] = e;
        }
    }
    if (in.next_line(line))
        refuse(file + ": more lines than the " + std::to_string(h_.rows()) + " of the run header");
}

// The file runs sample by sample and, within a sample, row by row, whereas history_ keeps the
// samples of one node next to each other. One pass over the file fills it, so the table text is
// never held as a whole.
void RunTables::read_histories()
{
    const std::string file = "thist.dat";
    rio::InputFile in(file);
    const int rows = h_.rows(), s_count = h_.samples;
    history_.assign(node_row_.size() * static_cast<std::size_t>(s_count), 0);
    std::string line;
    long line_no = 0;
    for (int k = 0; k < s_count; ++k)
        for (int r = 0; r < rows; ++r) {
            if (!in.next_line(line))
                refuse(file + ": " + std::to_string(line_no) +
                       " lines where the run header gives " +
                       std::to_string(static_cast<long>(s_count) * rows) + " (" +
                       std::to_string(s_count) + " samples of " + std::to_string(rows) + " rows)");
            // Before this step line_no is the number of lines already read, as the message above
            // needs it; after it, the number of the current line counted from 1.
            ++line_no;
            expect_length(file, line_no, line, 10000);
            const int last = h_.last_tracked(r);
            for (int i = 1; i <= last; ++i) {
                int64_t m = 0;
                // Records here have no column 0, so column i lies in field i - 1, one field
                // earlier than in stime.dat and par-tkt.dat.
                const char* f = line.data() + static_cast<std::size_t>(i - 1) * 10;
                if (!rio::field_milli(f, m))
                    refuse(where(file, line_no, i - 1) + ": \"" + std::string(f, 10) +
                           "\" is not a number");
                // m is in thousandths of a degree, so -273.150 is refused and 2000.000 is
                // accepted. Values in this range fit int32_t, which makes the cast below lossless.
                if (m <= -273150 || m > 2000000)
                    refuse(where(file, line_no, i - 1) + ": temperature " + std::string(f, 10) +
                           " °C is outside (-273.15, 2000]");
                // With 50 samples per node, sample 7 of node 4 goes to 4 * 50 + 7 = 207.
                history_[static_cast<std::size_t>(node_index(r, i)) * s_count + k] =
                    static_cast<int32_t>(m);
            }
        }
    if (in.next_line(line))
        refuse(file + ": more lines than the " + std::to_string(static_cast<long>(s_count) * rows) +
               " of the run header");
}

// Needs a completed read() and an n from 0 to nodes() - 1, which is not checked here.
std::vector<ages::PathPoint> RunTables::node_path(int n, double prehistory) const
{
    // Passes a pointer to the first of the node's h_.samples consecutive temperatures, which
    // relies on the layout set up in read_histories.
    return ages::history_path(h_, history_.data() + static_cast<std::size_t>(n) * h_.samples, exhum_[n],
                        stime(node_row_[n], node_col_[n]), prehistory);
}

}  // namespace agematx
