// Path mode: read the path, run every requested system, print the ages.
#include "agematx/path_mode.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "agematx/length_tables.h"
#include "recordio/recordio.h"

namespace agematx {

namespace {

// Turns a text file of ages and temperatures into a path, runs each requested system on it and
// prints one line for each. read_path_file checks every line as it comes and leaves the remaining
// rules to the TTPath constructor. run_path_mode holds all result lines, and the length density if
// one is asked for, until everything has succeeded; then it prints the lines and hands the density
// to write_path_lengths.
bool parse_double(std::string_view t, double& v)
{
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The number must fill the whole word, so 12.5C is refused. from_chars also accepts inf and
    // nan, which isfinite turns away.
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(v);
}

}  // namespace

ages::TTPath read_path_file(const std::string& name)
{
    rio::InputFile in(name);
    std::string line;
    std::vector<ages::PathPoint> pts;
    while (in.next_line(line)) {
        const std::string where = name + " line " + std::to_string(in.lines_read());
        std::vector<std::string_view> words;
        std::size_t k = 0;
        while (k < line.size()) {
            while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
            const std::size_t b = k;
            while (k < line.size() && line[k] != ' ' && line[k] != '\t') ++k;
            // The words are views into line and hold until the next line is read. The test drops
            // the empty word that trailing blanks would make.
            if (k > b) words.emplace_back(line.data() + b, k - b);
        }
        // The emptiness test must come first, as words[0] needs a word. A # counts just at the
        // start of the first word: "100 20 # note" has four words and is refused.
        if (words.empty() || words[0][0] == '#') continue;
        double age = 0.0, temp = 0.0;
        if (words.size() != 2)
            rio::stop("agematx: " + where + ": expected two numbers, age_Ma temperature_C");
        if (!parse_double(words[0], age) || !parse_double(words[1], temp))
            rio::stop("agematx: " + where + ": \"" + line + "\" is not two numbers");
        if (age < 0.0 || age > 4600.0)
            rio::stop("agematx: " + where + ": age " + std::string(words[0]) +
                      " Ma is outside 0 to 4600 Ma");
        // Tested before the point is added, so point 20000 is accepted and the next one stops the
        // program.
        if (pts.size() == max_path_points)
            rio::stop("agematx: " + where + ": more than " + std::to_string(max_path_points) +
                      " path points, the most agematx takes");
        // Equal ages pass here: 100 followed by 100 is accepted, 100 followed by 101 is not.
        if (!pts.empty() && age > pts.back().age_ma)
            rio::stop("agematx: " + where + ": age " + std::string(words[0]) +
                      " Ma is older than the line before; the path must run oldest first");
        pts.push_back({age, temp});
    }
    try {
        // A file with no points also reaches this constructor.
        return ages::TTPath(std::move(pts));
    } catch (const ages::InputError& e) {
        rio::stop("agematx: " + name + ": " + e.what());
    }
}

std::string result_line(const std::string& name, const ages::SystemResult& r)
{
    char buf[128];
    // The dash stands at the right edge of the 7-wide length field, so the columns line up with
    // and without tracks.
    if (!r.fission_track)
        std::snprintf(buf, sizeof buf, "%-12s %10.3f Ma", name.c_str(), r.age_ma);
    else if (r.has_tracks)
        std::snprintf(buf, sizeof buf, "%-12s %10.3f Ma %7.2f um", name.c_str(), r.age_ma,
                      r.mean_length_um);
    else
        std::snprintf(buf, sizeof buf, "%-12s %10.3f Ma       - um", name.c_str(), r.age_ma);
    return buf;
}

void run_path_mode(const Options& o, const ages::Settings& settings)
{
    const ages::TTPath path = read_path_file(o.path_file);
    // Every result first: a path one system or the lengths refuse prints no
    // line of the others.
    std::vector<std::string> lines;
    for (const auto& name : o.systems) {
        const auto sys = ages::AgeSystem::make(name, settings);
        ages::SystemResult r;
        try {
            r = sys->compute(path);
        } catch (const ages::InputError& e) {
            rio::stop("agematx: " + name + ": " + o.path_file + ": " + e.what());
        }
        // The settings are bounded so that this never happens; a result that
        // is not a finite age of at most 99999.999 Ma is never printed.
        if (!(std::fabs(r.age_ma) <= 99999.999) ||
            (r.fission_track && r.has_tracks && !(std::fabs(r.mean_length_um) <= 9999.99)))
            rio::stop("agematx: " + name + ": the model gives no finite age for " + o.path_file +
                      " with these settings");
        // The test above is written as a negated <= because comparisons with NaN are false, so NaN
        // is refused along with values that are too large.
        lines.push_back(result_line(name, r));
    }
    // Stays at its default unless a table is asked for; the write at the end has the same
    // condition.
    ages::LengthDensity lengths;
    if (!o.lengths_file.empty()) {
        try {
            lengths = ages::aft_length_density(path, settings.aft);
        } catch (const ages::InputError& e) {
            rio::stop("agematx: --lengths: " + o.path_file + ": " + e.what());
        }
    }
    for (const auto& line : lines) rio::console().write_record(line);
    if (!o.lengths_file.empty()) write_path_lengths(o, lengths);
}

}  // namespace agematx
