// The --lengths tables: the density of one path, or one row per tracked
// column for the rock now at the surface (its surfacing age, apatite
// fission-track age, the moments and the density of its track lengths).
#include "agematx/length_tables.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "agematx/run_mode.h"
#include "recordio/recordio.h"
#include "recordio/table_identity.h"

namespace agematx {

namespace {

// Vets the --lengths target, picks the surface rock of each column and formats the densities as
// CSV. check_lengths_request has to run before any output, as it keeps the table from replacing a
// file of the run. In path mode write_path_lengths writes a density it is given. In run mode
// write_run_lengths takes the nodes from present_surface_nodes, computes one record for each in
// parallel, and opens the file once all have succeeded. The header and record functions must keep
// the same column order.
bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(a, ea);
    const auto pb = std::filesystem::weakly_canonical(b, eb);
    // A name that cannot be resolved counts as different. weakly_canonical also accepts a file
    // that does not exist yet, as an output often does not.
    return !ea && !eb && pa == pb;
}

// A file of a run folder that some program of the pipeline reads or writes:
// the three inputs, the tables of heatramp, agematx, grainmix and agefit,
// the run markers, the lock and the staged files.
bool run_folder_file(const std::string& name)
{
    static const std::set<std::string> names = {
        "param2.in",    "vhist2.in",     "Denflex.in",    "geotherm.dat",  "chist2.dat",
        "samp-pos2.dat", "thist.dat",    "par-tkt.dat",   "param.dat",     "surft2.dat",
        "surface.dat",  "buoyforce.dat", "mantleflex.dat", "FFT.dat",      "stime.dat",
        "posit.dat",    "surfagedist.dat", "grainmix.dat", "distfunc.dat", "PDFdist.dat",
        "agematx_new.dat", "predictions.csv", "length_predictions.csv", "misfit.json",
        "heatramp.run", "agematx.run",   "grainmix.run",  "agefit.run",    rio::run_lock_name};
    // regex_match must cover the whole name: isot12.dat matches, isot.dat and isot12.dat.bak do
    // not.
    static const std::regex patterns(R"((isot[0-9]+|ages-.*)\.dat|\..*\.tmp-.*)");
    return names.count(name) != 0 || std::regex_match(name, patterns);
}

// Values are narrowed to float before printing, which also bounds their length: the largest float
// with a comma, a sign and three decimals takes 45 characters, within the 48, where a large double
// could need over 300.
void append(std::string& line, const char* format, double v)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, format, static_cast<double>(static_cast<float>(v)));
    line += buf;
}

// The density columns of a record, ",f" for each bin.
void append_density(std::string& line, const ages::LengthDensity& d)
{
    for (double f : d.density) append(line, ",%.6g", f);
}

}  // namespace

void check_lengths_request(const Options& o, const ages::Settings& s)
{
    if (o.lengths_file.empty()) return;
    if (s.aft.l0_um > ages::LengthDensity::max_l0_um) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "agematx: --lengths: aft.l0=%g µm puts tracks beyond the 20 µm end of the "
                      "length grid (aft.l0 at most %.1f µm with --lengths)",
                      s.aft.l0_um, ages::LengthDensity::max_l0_um);
        rio::stop(buf);
    }
    // The files this run itself uses. They are compared one by one because a path file may lie
    // outside the run folder, where the folder check below does not look.
    std::vector<std::string> own;
    if (!o.path_file.empty()) {
        own.push_back(o.path_file);
    } else {
        own = {"param.dat", "stime.dat", "par-tkt.dat", "thist.dat", "agematx_new.dat"};
        for (const auto& name : o.systems) own.push_back(table_name(name));
        own.push_back(table_name(o.for_grainmix));
    }
    for (const auto& name : own)
        if (same_file(o.lengths_file, name))
            rio::stop("agematx: --lengths " + rio::printable(o.lengths_file) + ": that is " +
                      rio::printable(name) + ", which this run " +
                      (o.path_file.empty() ? "reads or writes" : "reads") + "; name another file");
    // A file of the run folder (a name resolved through its links).
    std::error_code e1, e2;
    // Resolving first means sub/../stime.dat is seen as stime.dat of the run folder and refused,
    // while out/stime.dat has another parent folder and passes this check.
    const auto target =
        std::filesystem::weakly_canonical(std::filesystem::absolute(o.lengths_file, e1), e1);
    const auto folder = std::filesystem::weakly_canonical(std::filesystem::current_path(), e2);
    if (!e1 && !e2 && target.parent_path() == folder && run_folder_file(target.filename().string()))
        rio::stop("agematx: --lengths " + rio::printable(o.lengths_file) + ": " +
                  rio::printable(target.filename().string()) +
                  " is a file of the run folder that the programs read or write; name another "
                  "file");
}

std::vector<std::string> density_records(const ages::LengthDensity& d)
{
    std::vector<std::string> out;
    // One more than the bins, for the header record.
    out.reserve(ages::LengthDensity::bins + 1);
    out.emplace_back("length_um,density_per_um");
    for (int k = 0; k < ages::LengthDensity::bins; ++k) {
        std::string line;
        append(line, "%.2f", ages::LengthDensity::centre(k));
        append(line, ",%.6g", d.density[k]);
        out.push_back(std::move(line));
    }
    return out;
}

// Scans each column downward from its first tracked row and takes the first surfaced node with an
// unsurfaced one directly below.
std::vector<SurfaceNode> present_surface_nodes(const RunTables& t)
{
    const ages::RunHeader& h = t.header();
    const int last_row = h.rows() - 1;
    // The last row sets the columns to visit, so the search for a column's first tracked row ends
    // at the last row at the latest.
    const int columns = h.last_tracked(last_row);
    auto surfaced = [&](int r, int i) {
        // A time within 0.0005 of never_value counts as never surfaced, so a difference below half
        // a unit of the third decimal does not matter.
        return std::fabs(t.stime(r, i) - h.never_value()) > 0.0005;
    };
    std::vector<SurfaceNode> out;
    for (int i = 1; i <= columns; ++i) {
        int r = 0;
        while (r <= last_row && h.last_tracked(r) < i) ++r;  // the column's first tracked row
        // Stops one row early because it looks at r + 1. With yes, yes, no, yes, no in rows 0 to 4
        // the node of row 1 is taken, and the break ignores the later change at row 3.
        for (; r < last_row; ++r)
            if (surfaced(r, i) && !surfaced(r + 1, i)) {
                out.push_back({i, r, t.node_index(r, i)});
                break;
            }
    }
    return out;
}

std::string run_lengths_header()
{
    std::string line = "column,x_km,row,surface_age_ma,aft_age_ma,mean_um,sd_um";
    // Same bins in the same order as append_density, so each name stands over its own value.
    for (int k = 0; k < ages::LengthDensity::bins; ++k)
        append(line, ",density_%.2f", ages::LengthDensity::centre(k));
    return line;
}

std::string run_lengths_record(const RunTables& t, const SurfaceNode& s, double aft_age_ma,
                               const ages::LengthDensity& d)
{
    const ages::RunHeader& h = t.header();
    std::string line = std::to_string(s.column);
    // The column number times the spacing, in thousands: column 12 with a model_length of 500
    // gives 6.000.
    append(line, ",%.3f", s.column * h.model_length / 1000.0);
    line += "," + std::to_string(s.row);
    append(line, ",%.3f", t.stime(s.row, s.column));
    append(line, ",%.3f", aft_age_ma);
    if (d.has_tracks) {
        append(line, ",%.3f", d.mean_um);
        append(line, ",%.3f", d.sd_um);
    } else {
        // Two empty fields keep the density values under their own headings.
        line += ",,";  // no track survives: no moments
    }
    append_density(line, d);
    return line;
}

void write_path_lengths(const Options& o, const ages::LengthDensity& d)
{
    rio::OutputFile out(o.lengths_file);
    for (const auto& r : density_records(d)) out.write_record(r);
    // The file is complete before its moments are announced on the console.
    out.close();
    char buf[160];
    if (d.has_tracks)
        std::snprintf(buf, sizeof buf, "%-12s %10.2f um mean %7.2f um sd", "aft-lengths", d.mean_um,
                      d.sd_um);
    else
        std::snprintf(buf, sizeof buf, "%-12s          - um mean       - um sd", "aft-lengths");
    rio::console().write_record(buf);
}

void write_run_lengths(const Options& o, const RunTables& t, const ages::Settings& s, int threads)
{
    const std::vector<SurfaceNode> nodes = present_surface_nodes(t);
    const int n = static_cast<int>(nodes.size());
    // Sized in advance so that each thread fills its own slot without a lock, and the records come
    // out in column order whichever thread finishes first.
    std::vector<std::string> rows(n);
    std::string failure;
    std::mutex lock;
    const ages::ApatiteFT p = s.aft;
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads)
    for (int k = 0; k < n; ++k) {
        // An exception must not leave the body of an OpenMP loop, or the program is terminated. It
        // is turned into text here and reported after the loop.
        try {
            const ages::TTPath path(t.node_path(nodes[k].node, o.prehistory));
            // The age and the density share one refinement of the path, so they rest on the same
            // steps.
            const std::vector<ages::Step> steps =
                ages::refine_path(path, ages::fission_track_rules(p.refine));
            // Ages count back from the present, but aft_age counts from the end of the path: a
            // path ending at 5 Ma with an age of 20 gives 25 Ma.
            const double age = path.end_age() + ages::aft_age(steps, p).age_myr;
            rows[k] = run_lengths_record(t, nodes[k], age, ages::aft_length_density(steps, p));
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> g(lock);
            // Just one failure is kept, and which one can depend on thread timing. The message
            // counts window rows from 1, SurfaceNode from 0.
            if (failure.empty())
                failure = "node of window row " + std::to_string(nodes[k].row + 1) + ", column " +
                          std::to_string(nodes[k].column) + ": " + e.what();
        }
    }
    // Stops before the output is opened, so a failed node leaves no partial table.
    if (!failure.empty()) rio::stop("agematx: --lengths: " + failure);
    rio::OutputFile out(o.lengths_file);
    out.write_record(run_lengths_header());
    for (const auto& r : rows) out.write_record(r);
    out.close();
}

}  // namespace agematx
