// The grainmix driver: table loading, dialogue, selection of the surface nodes
// of the deposition time, "grainmix.dat", locate_in_table and the detrital sampling.
#include "grainmix/grainmix_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "grainmix/surface_age_profile.h"
#include "recordio/convert.h"
#include "runtime/run_markers.h"

namespace grainmix {

namespace {

// Six significant digits, which is enough because the result only goes into messages; two reals
// that differ beyond the sixth digit print alike, as 10.00001 and 10 do.
std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Reads window row k of a table (plain read) and refuses values beyond a real.
void read_table_row(rio::InputFile& in, const rio::Layout& layout, float* row, int N, int k)
{
    rio::read_fixed_plain(in, layout, std::span<float>(row, static_cast<std::size_t>(N)));
    // A NaN or infinity has to stop here: every ordered comparison with a NaN is false, so it
    // would pass silently through the range search in load_tables and the window test in
    // select_surface_nodes.
    for (int i = 0; i < N; ++i)
        if (!std::isfinite(row[i]))
            rio::runtime_error(in.name(), "line " + std::to_string(k + 1) + ", value " +
                                              std::to_string(i + 1) +
                                              " lies beyond the range of a real");
}

// The line just read from "agematx_new.dat" holds as many fields as the
// lines of "stime.dat" (one record each, agematx writes the same layout).
void check_same_shape(rio::InputFile& am, int k, int N)
{
    // The length is tested against the N taken from stime.dat, so N = 300 asks for exactly 3000
    // characters. The line counter is tested too, so that window row k is known to come from line
    // k + 1.
    const std::size_t chars = am.line_buffer().size();
    if (am.lines_read() != k + 1 || chars != static_cast<std::size_t>(N) * 10)
        rio::stop("agematx_new.dat: line " + std::to_string(am.lines_read()) + " has " +
                  std::to_string(chars) + " characters where the lines of stime.dat have " +
                  std::to_string(N * 10) + "; agematx_new.dat must have the shape of stime.dat "
                  "(run agematx on this run again)");
}

} // namespace

void locate_in_table(std::span<const float> table, int m, float u, int& J)
{
    // Both bounds start outside the searched entries, and j_mid lies strictly between them, so
    // table(m + 1) is never read. With table 0, 0.2, 0.6, 1 and u = 0.5, the bounds go from (0, 4)
    // to (0, 2) to (1, 2), giving J = 1.
    int j_lo = 0, j_hi = m + 1;
    const bool ascending = table[static_cast<std::size_t>(m)] > table[0];
    while (j_hi - j_lo > 1) {
        const int j_mid = (j_hi + j_lo) / 2;
        // The comparison is strict, so in an ascending table a u equal to an entry moves the upper
        // bound: u = 0.6 in the table above still gives J = 1. draw_from and draw_reach both rely
        // on this choice of side.
        if (ascending == (u > table[static_cast<std::size_t>(j_mid)]))
            j_lo = j_mid;
        else
            j_hi = j_mid;
    }
    J = j_lo;
}

TableWindow load_tables(const RunValues& rv, WindowTable& w)
{
    TableWindow tw;
    // Both end rows belong to the window, so K is the index of the last row and the row count is K
    // + 1: j1 = 10 and j2 = 20 give K = 10 and 11 rows.
    tw.K = rv.j2 - rv.j1;
    if (tw.K < 0 || tw.K > WindowTable::rows - 1)
        rio::stop("param2.in: the window of rows j1 = " + std::to_string(rv.j1) + " to j2 = " +
                  std::to_string(rv.j2) + " holds " + std::to_string(tw.K + 1) +
                  " rows, the age tables hold at most 376");
    const int K = tw.K;
    // stime.dat of a finished heatramp run, agematx_new.dat of agematx on
    // that run, checked before and after they are read.
    const std::vector<runtime::TablesOf> sources = {{"heatramp", {"stime.dat"}},
                                                {"agematx", {"agematx_new.dat"}}};
    runtime::check_run_folder("grainmix", sources, true);

    // The line length of "stime.dat" gives the values per line: heatramp
    // writes every line with the same number of 10-column fields.
    {
        // A first pass that only measures line lengths, because N must be known before any row can
        // be read into the tables.
        rio::InputFile scan("stime.dat");
        std::string line;
        std::size_t length = 0;
        for (int k = 0; k <= K; ++k) {
            if (!scan.next_line(line))
                rio::runtime_error("stime.dat", "end of file after " + std::to_string(k) +
                                                    " lines, the window has " +
                                                    std::to_string(K + 1) + " rows");
            if (k == 0) {
                length = line.size();
            } else if (line.size() != length) {
                rio::stop("stime.dat: line " + std::to_string(k + 1) + " has " +
                          std::to_string(line.size()) + " characters, line 1 has " +
                          std::to_string(length) + "; every line must hold the same fields");
            }
        }
        scan.close();
        // An empty first line passes this test and the next one with N = 0; the test of j3 below
        // is what refuses it.
        if (length % 10 != 0)
            rio::stop("stime.dat: lines of " + std::to_string(length) +
                      " characters are no whole number of 10-column fields");
        if (length / 10 > static_cast<std::size_t>(WindowTable::max_values))
            rio::stop("stime.dat: lines of " + std::to_string(length / 10) +
                      " values, at most 1000 can be read");
        tw.N = static_cast<int>(length / 10);
    }
    // The footwall gains one column per row, and j3 is set so that the last row ends on the last
    // value of its line. With N = 300 and K = 49, j3 is 250: row 0 uses columns 0 to 250 and row
    // 49 columns 0 to 299.
    tw.j3 = tw.N - K - 1;
    if (tw.j3 < 0)
        rio::stop("stime.dat: lines of " + std::to_string(tw.N) + " values are too short for a "
                  "window of " + std::to_string(K + 1) + " rows (at least " +
                  std::to_string(K + 1) + " values needed)");

    // The difference is taken in double and rounded to a real once, since the value is later
    // compared for exact equality with reals from the table. A start_age of 20 and a run_time of
    // 15 give 4.0.
    tw.never_value = static_cast<float>(
        (static_cast<double>(rv.start_age) - rv.run_time) - 1.0);
    if (!std::isfinite(tw.never_value))
        rio::stop("param2.in: start_age - run_time - 1 = " + num(tw.never_value) +
                  " is not a finite real");
    // These are starting values for the search: if every entry equals never_value, tmin stays at
    // 10000.0. The two limits are only shown in the prompt; dialogue does not refuse a time
    // outside them.
    tw.tmin = 10000.0f;
    tw.tmax = 0.0f;

    static const rio::Layout layout = rio::Layout::parse("1X,1000F10.3");
    rio::InputFile st("stime.dat");
    rio::InputFile am("agematx_new.dat");
    for (int k = 0; k <= K; ++k) {
        float* s = w.stime_row(k);
        read_table_row(st, layout, s, tw.N, k);
        for (int i = 0; i < tw.N; ++i) {
            if (s[i] < tw.tmin && s[i] != tw.never_value) tw.tmin = s[i];
            if (s[i] > tw.tmax) tw.tmax = s[i];
        }
        read_table_row(am, layout, w.agematx_row(k), tw.N, k);
        // A short line would read its missing fields as ages of 0.0 Ma.
        check_same_shape(am, k, tw.N);
    }
    std::string extra;
    if (am.next_line(extra))
        rio::stop("agematx_new.dat: line " + std::to_string(K + 2) + ": more lines than the " +
                  std::to_string(K + 1) + " of stime.dat; agematx_new.dat must have the shape of "
                  "stime.dat (run agematx on this run again)");
    st.close();
    am.close();
    runtime::check_run_folder("grainmix", sources, false);
    return tw;
}

float dialogue(const RunValues& rv, const WindowTable& w, const TableWindow& tw,
               rio::InputFile& in, rio::RecordSink& out)
{
    float tdep = 0.0f;
    std::string answer;
    rio::list_write(out, {"Enter Surface deposition time"});
    // The time is read before the question, so each "y" writes the profile of the time just given
    // and then asks for another. The answers 5, y, 8, n write the profile for 5 and return 8, for
    // which this loop writes none.
    for (;;) {
        rio::list_write(out, {tw.tmin, " < time < ", tw.tmax});
        rio::read_free_plain(in, {tdep});
        if (!std::isfinite(tdep))
            rio::stop("deposition time: " + num(tdep) + " is not a finite real");
        rio::list_write(out, {"Want to calculate the Surface Age Distribution?(y/n)"});
        rio::read_free_plain(in, {rio::TextDest{&answer, 1}});
        if (answer != "y") break;
        write_surface_age_profile(tdep, w, tw.j3, rv.nj, rv.model_depth, rv.model_length);
    }
    return tdep;
}

Selection select_surface_nodes(const RunValues& rv, const WindowTable& w,
                               const TableWindow& tw, float tdep)
{
    // Both limits are rounded to reals before the comparison with the table's reals; a tdep of 10
    // selects 9.75 to 10.25.
    const float t_lo = static_cast<float>(tdep - 0.25);
    const float t_hi = static_cast<float>(tdep + 0.25);
    // Rock that never reached the surface carries never_value, the age one
    // Myr before the end of the run: it is no surface node, however close a
    // deposition time comes to that age.
    auto selected = [&](int i, int k) {
        const float s = w.stime(i, k);
        return t_lo <= s && s <= t_hi && s != tw.never_value;
    };
    // Counted first, so that the list is sized once.
    std::size_t count = 0;
    // The bounds and test must match those of the filling loops below. A mismatch would not lose
    // nodes, but the reserved size would no longer fit the list.
    for (int k = 0; k <= tw.K; ++k)
        for (int i = 0; i <= tw.j3 + k; ++i)
            if (selected(i, k)) ++count;

    Selection sel;
    sel.sel_age.reserve(count);
    sel.sel_x.reserve(count);
    sel.sel_z.reserve(count);
    // The nj row steps span the model depth and the air layer together. With a depth of 30, an air
    // layer of 5 and nj = 350, a step is 0.1 km, so row 10 lies at 1 km. Columns are thousandths
    // of the model length: column 250 of 100 km lies at 25 km.
    const double full = static_cast<double>(rv.model_depth) + rv.air_layer;
    for (int k = 0; k <= tw.K; ++k)
        for (int i = 0; i <= tw.j3 + k; ++i)
            if (selected(i, k)) {
                sel.sel_age.push_back(w.agematx(i, k));
                sel.sel_x.push_back(static_cast<float>(i * static_cast<double>(rv.model_length) / 1000.0));
                sel.sel_z.push_back(static_cast<float>(k * full / rv.nj));
            }
    return sel;
}

void write_grainmix(const Selection& sel, float tdep)
{
    rio::OutputFile out("grainmix.dat");
    for (int n = 0; n < sel.nsel(); ++n)
        rio::list_write(out, {sel.sel_age[n], sel.sel_x[n], sel.sel_z[n]});
    // The closing line is written for an empty selection as well, in which case it is the only
    // line of the file.
    rio::list_write(out, {"& time=", tdep});
    out.close();
}

void check_selection(const Selection& sel, float tdep)
{
    const std::string window = "within 0.25 Myr of the deposition time " + num(tdep) + " Ma";
    if (sel.nsel() < 2)
        rio::stop("grainmix.dat: " + std::to_string(sel.nsel()) + " surface node" +
                  (sel.nsel() == 1 ? "" : "s") + " " + window +
                  "; the age distribution needs at least 2");
    // The count test above must come first: for an empty list minmax_element returns the end
    // iterator, which may not be dereferenced.
    const auto [lo, hi] = std::minmax_element(sel.sel_age.begin(), sel.sel_age.end());
    if (*lo == *hi)
        rio::stop("grainmix.dat: all " + std::to_string(sel.nsel()) + " surface nodes " + window +
                  " carry the same age " + num(*lo) + " Ma; the age distribution needs a spread");
}

bool draw_from(const Bins& b, float draw_width, float u, float& s)
{
    // One entry more than nbins, because cum_frac(0) = 0.0 belongs to the table and sets its
    // ascending sense.
    const std::span<const float> cum(b.cum_frac.data(), static_cast<std::size_t>(b.nbins) + 1);
    int J = 0;
    locate_in_table(cum, b.nbins, u, J);
    // This test also guards the reads below: J = nbins would take cum_frac(nbins + 1), which is
    // not part of the distribution.
    if (J < 1 || J >= b.nbins) return false;
    const double c0 = b.cum_frac[J];
    // The divisor is positive because locate_in_table found cum_frac(J) < u <= cum_frac(J + 1); a
    // bin with no rise is never located. With cum_frac 0.2 and 0.6, centre 10, draw_width 2 and u
    // = 0.5, the slope is 5 and s = 0.3 * 5 + 10 = 11.5.
    const float slope = static_cast<float>(draw_width / (b.cum_frac[J + 1] - c0));
    s = static_cast<float>((u - c0) * slope + b.bin_centre[J]);
    return true;
}

// Works out by bin what draw_from would return, so the slope and the line here must stay the same
// as there. With centres 6, 8, 10, cum_frac 0.2, 0.6, 1, draw_width 2 and min_draw 7, bin 1 adds
// 0.6 - 0.4 = 0.2 and bin 2 its whole 0.4, a share of 0.6.
DrawReach draw_reach(const Bins& b, float draw_width)
{
    DrawReach r;
    bool any = false;
    // Deviates u with cum_frac(J) < u <= cum_frac(J + 1), J = 1 ... nbins - 1,
    // map onto bin_centre(J) ... bin_centre(J + 1); J = 0 is drawn again.
    for (int J = 1; J <= b.nbins - 1; ++J) {
        const double c0 = b.cum_frac[J], c1 = b.cum_frac[J + 1];
        // An empty bin has no deviates of its own, and its slope would divide by zero.
        if (!(c1 > c0)) continue;
        const float slope = static_cast<float>(draw_width / (c1 - c0));
        const float top = static_cast<float>((c1 - c0) * slope + b.bin_centre[J]);
        // The flag lets the first bin set the value whatever its sign; comparing with the initial
        // 0.0 alone would hide draws that are all negative.
        if (!any || top > r.largest) r.largest = top;
        any = true;
        if (top < min_draw) continue;
        // u_star is the deviate whose draw equals min_draw. Below c0 it means the whole bin
        // qualifies, so it is clamped to the bin; the upper clamp keeps rounding from making the
        // contribution negative.
        const double u_star = c0 + (static_cast<double>(min_draw) - b.bin_centre[J]) / slope;
        r.share += c1 - std::max(c0, std::min(u_star, c1));
    }
    if (!any) r.largest = b.nbins >= 1 ? b.bin_centre[1] : 0.0f;
    return r;
}

void detrital_sampling(std::span<float> sel_age, UniformGenerator& g, Sampling& res)
{
    const int n = static_cast<int>(sel_age.size());
    if (n < 2)
        rio::stop("detrital sampling: " + std::to_string(n) + (n == 1 ? " age" : " ages") +
                  " given, the age distribution needs at least 2");
    // Sorting comes first because bin_ages needs ascending data and the code below takes front and
    // back as the smallest and largest age.
    sort_ascending(sel_age);
    if (sel_age.front() == sel_age.back())
        rio::stop("detrital sampling: all " + std::to_string(n) + " ages equal " +
                  num(sel_age.front()) + " Ma; the age distribution needs a spread");

    // The range is widened by a twentieth of the spread at each end: ages from 10 to 30 give a pad
    // of 1 and a range of 9 to 31, hence bins 0.11 wide.
    res.pad = static_cast<float>((static_cast<double>(sel_age.back()) - sel_age.front()) / 20.0);
    res.range_lo = static_cast<float>(static_cast<double>(sel_age.front()) - res.pad);
    res.range_hi = static_cast<float>(static_cast<double>(res.pad) + sel_age.back());

    // Decide before any table is written that the draws can be made.
    Bins& first = res.first;
    if (!bin_ages(sel_age, res.range_lo, res.range_hi, first))
        refuse_binning(sel_age, res.range_lo, res.range_hi);
    if (first.nbins < 2)
        rio::stop("detrital sampling: the ages from " + num(sel_age.front()) + " to " +
                  num(sel_age.back()) + " Ma give " + std::to_string(first.nbins) +
                  " bins, at least 2 needed");
    // The bin holding the largest age is not emitted, so the last cumulative value falls short of
    // 1. Without this line, deviates above it would find no bin in draw_from.
    first.cum_frac[first.nbins] = 1.0f;  // the last emitted bin closes the distribution
    res.draw_width =
        static_cast<float>(static_cast<double>(first.bin_centre[2]) - first.bin_centre[1]);
    // Written as a negation so that a NaN is refused together with zero and negative widths.
    if (!(res.draw_width > 0.0f))
        refuse_binning(sel_age, res.range_lo, res.range_hi);
    const DrawReach reach = draw_reach(first, res.draw_width);
    if (reach.share < min_accepted_share)
        rio::stop("detrital sampling: the surface ages from " + num(sel_age.front()) + " to " +
                  num(sel_age.back()) + " Ma give draws up to " + num(reach.largest) +
                  " Ma; a share " + num(reach.share) + " of them reaches " + num(min_draw) +
                  " Ma, at least " + num(min_accepted_share) + " needed for a sample of " +
                  std::to_string(ndraw) + " (" +
                  (reach.share > 0.0 ? "it would take about " + num(ndraw / reach.share) + " draws"
                                     : std::string("no draw reaches it")) +
                  ", at most 10 million)");

    // This binning writes the table and fills `first` afresh, which undoes the closing value set
    // above; it therefore has to be set again before the draws.
    bin_age_distribution(sel_age, res.range_lo, res.range_hi, first);
    first.cum_frac[first.nbins] = 1.0f;

    for (int k = 0; k < ndraw; ++k) {
        // The loop has no limit of its own; it ends because the share tested above guarantees that
        // enough deviates reach min_draw. A rejected draw uses up a deviate, so the ages obtained
        // depend on the order of the calls to the generator.
        for (;;) {
            float s = 0.0f;
            if (draw_from(first, res.draw_width, uniform_deviate(g), s) && s >= min_draw) {
                res.draw[k] = s;
                break;
            }
        }
    }
    sort_ascending(res.draw);
    // The draws are binned over the range of the surface ages, not their own, so both
    // distributions use the same bin edges. This call replaces the "distfunc.dat" written for the
    // surface ages.
    bin_age_distribution(res.draw, res.range_lo, res.range_hi, res.second);

    rio::OutputFile pdf("PDFdist.dat");
    // The last emitted bin is left out; with fewer than two bins the file is created without
    // lines.
    for (int i = 1; i <= res.second.nbins - 1; ++i)
        rio::list_write(pdf, {res.second.bin_centre[i], res.second.cum_frac[i]});
    pdf.close();
}

void run(const GrainmixOptions& options)
{
    const RunValues rv = read_run_values();
    const auto w = std::make_unique<WindowTable>();
    const TableWindow tw = load_tables(rv, *w);
    // Declared at this level because `answers` may refer to the object it owns, which has to live
    // until the dialogue is over.
    std::unique_ptr<rio::InputFile> given;
    if (!options.deposition_time.empty())
        given = rio::InputFile::from_text("--deposition-time", dialogue_answers(options));
    rio::InputFile& answers = given ? *given : rio::InputFile::standard_input();
    const float tdep = dialogue(rv, *w, tw, answers, rio::console());
    Selection sel = select_surface_nodes(rv, *w, tw, tdep);
    // Must precede detrital_sampling, which sorts sel_age alone: afterwards the ages no longer
    // match their entries in sel_x and sel_z. Writing before the check also leaves the table on
    // disk when the selection is refused.
    write_grainmix(sel, tdep);
    check_selection(sel, tdep);
    UniformGenerator g;  // seed word 0: every run draws the same sequence
    const auto res = std::make_unique<Sampling>();
    detrital_sampling(sel.sel_age, g, *res);
    rio::stop_normal();
}

} // namespace grainmix
