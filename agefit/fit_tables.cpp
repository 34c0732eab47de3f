// Writing "predictions.csv" and "misfit.json".
#include "agefit/fit_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "ages/track_length_distribution.h"
#include "recordio/recordio.h"

namespace agefit {

// A value that is NaN or infinite becomes an empty string, which in the CSV tables reads as an
// empty cell. Callers rely on this to leave out what was not computed.
std::string fixed(double v, int decimals)
{
    if (!std::isfinite(v)) return "";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Text is quoted only when it holds a comma or a quote, and inner quotes are doubled: a,"b becomes
// "a,""b".
std::string csv_text(const std::string& t)
{
    if (t.find_first_of(",\"") == std::string::npos) return t;
    std::string q = "\"";
    for (const char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

namespace {

// Gives paths one form so that == can compare them, with links and dots resolved. The weak variant
// also accepts a file that does not exist yet; if it fails, the path is only tidied as text.
std::filesystem::path resolved(const std::filesystem::path& p)
{
    std::error_code ec;
    const std::filesystem::path r = std::filesystem::weakly_canonical(std::filesystem::absolute(p), ec);
    return ec ? std::filesystem::absolute(p).lexically_normal() : r;
}


// JSON has no NaN or infinity, so these are written as null.
std::string json_number(double v, int decimals = 6)
{
    return std::isfinite(v) ? fixed(v, decimals) : "null";
}

// A JSON string.  The observations are UTF-8 (the reader refuses other
// text); a byte of the echoed options (a file name) that is no UTF-8
// character is written as U+FFFD, so the file stays valid JSON.
std::string json_text(const std::string& t)
{
    std::string q = "\"";
    for (std::size_t k = 0; k < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[k]);
        // A length of 0 marks a byte that starts no valid character. Only that byte is replaced
        // and skipped, so the valid text after it is kept.
        const std::size_t len = utf8_length_at(t, k);
        if (len == 0) {
            q += "\\ufffd";
            ++k;
            continue;
        }
        if (c == '"' || c == '\\') {
            q += '\\';
            // Quotes and backslashes are one byte long, as are the control characters below, so
            // advancing by len at the end of the loop fits all three branches.
            q += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            q += b;
        } else {
            q.append(t, k, len);
        }
        k += len;
    }
    return q + "\"";
}

// The cell lists in write_predictions follow this order by position alone. A column added or moved
// here needs the same change in all three lists there, with an empty cell where a kind of row has
// no value.
const std::vector<std::string> columns = {
    "line",          "sample",           "system",        "kind",          "x_km",
    "elevation_km",  "age_ma",           "age_err_ma",    "predicted_age_ma", "sigma_ma",
    "residual",      "mtl_um",           "mtl_err_um",    "predicted_mtl_um", "mtl_residual",
    "deposition_age_ma", "model_cdf",    "start_x_km",    "start_depth_km", "end_x_km",
    "end_elevation_km", "distance_km",  "nodes", "length_um", "depth_km",
    "surface_elevation_km", "surface_shift_km", "corrected"};

}  // namespace

const std::vector<std::string>& prediction_columns() { return columns; }

// Writes three blocks in turn: bedrock ages, detrital grains, track lengths. Rows therefore need
// not follow the order of the observation file, and the line number in the first cell leads back
// to it.
void write_predictions(const Observations& obs, const Predictions& p, const Misfit& m,
                       const RockPaths& rock)
{
    rio::OutputFile out("predictions.csv");
    std::string line;
    for (const auto& c : columns) line += (line.empty() ? "" : ",") + c;
    out.write_record(line);
    // The row spacing comes from the printed header values, not from rock.dz.
    const double row_km = (rock.header.model_depth + rock.header.air_layer) / rock.nj;
    // p.bedrock and the two residual lists of the misfit share the index b, while bp.row points
    // into the observation rows.
    for (std::size_t b = 0; b < p.bedrock.size(); ++b) {
        const BedrockPrediction& bp = p.bedrock[b];
        const Observation& o = obs.rows[static_cast<std::size_t>(bp.row)];
        // The first matched node supplies the start position. At least one node must have matched,
        // as front() is not checked.
        const std::size_t n = static_cast<std::size_t>(bp.match.nodes.front());
        const Residual& a = m.age_residuals[b];
        const Residual& l = m.mtl_residuals[b];
        // A NaN length means that none was observed. The observed cells and the residual are then
        // left empty, but the predicted length is still written if it is finite.
        const bool has_mtl = !std::isnan(o.mtl_um);
        const std::vector<std::string> cells = {
            std::to_string(o.line),
            csv_text(o.sample),
            o.system,
            "bedrock",
            fixed(o.x_km, 4),
            fixed(bp.match.elevation_km, 4),
            fixed(o.age_ma, 6),
            fixed(o.age_err_ma, 6),
            fixed(bp.age_ma, 6),
            fixed(a.sigma, 6),
            fixed(a.residual, 6),
            has_mtl ? fixed(o.mtl_um, 4) : "",
            has_mtl ? fixed(o.mtl_err_um, 4) : "",
            fixed(bp.mtl_um, 6),
            has_mtl ? fixed(l.residual, 6) : "",
            "",
            "",
            fixed(rock.node_col[n] * rock.dx, 4),
            // Starting depth below the datum: window row k lies k row spacings below it.
            fixed(rock.node_row[n] * row_km, 4),
            fixed(bp.match.end_x_km, 4),
            fixed(bp.match.end_elevation_km, 4),
            fixed(bp.match.distance_km, 4),
            std::to_string(bp.match.nodes.size()),
            "",
            fixed(o.depth_km, 4),
            fixed(bp.match.surface_km, 4),
            fixed(bp.match.shift_km, 4),
            bp.corrected};
        line.clear();
        // The first cell is the line number and never empty, so an empty line identifies the first
        // cell alone, and later empty cells still get their comma.
        for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
        out.write_record(line);
    }
    // Collects the detrital terms in their order in m.terms. The d-th one is then paired with the
    // d-th detrital sample, so the misfit must list its detrital terms in the order of
    // obs.detrital, one for each sample.
    std::vector<const MisfitTerm*> detrital_terms;
    for (const MisfitTerm& t : m.terms)
        if (!t.gaussian && !t.lengths) detrital_terms.push_back(&t);
    for (std::size_t d = 0; d < obs.detrital.size(); ++d) {
        const std::vector<double>& model = p.detrital[d].model_ages;
        const MisfitTerm& t = *detrital_terms[d];
        // grain_cdf runs parallel to the sample's rows, one value per grain.
        for (std::size_t g = 0; g < obs.detrital[d].rows.size(); ++g) {
            const Observation& o = obs.rows[static_cast<std::size_t>(obs.detrital[d].rows[g])];
            // A grain has no single rock, so the position cells stay empty, and the "nodes" column
            // holds the number of model ages it was compared with.
            const std::vector<std::string> cells = {
                std::to_string(o.line), csv_text(o.sample), o.system, "detrital", "", "",
                fixed(o.age_ma, 6), fixed(o.age_err_ma, 6), "", "", "", "", "", "", "",
                fixed(o.deposition_age_ma, 6), fixed(t.grain_cdf[g], 6), "", "", "", "", "",
                std::to_string(model.size()), "", "", "", "", ""};
            line.clear();
            for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
            out.write_record(line);
        }
    }
    // Track lengths: the rock of the sample's bedrock row; model_cdf is the
    // predicted cumulative distribution at the length.
    for (std::size_t s = 0; s < obs.lengths.size(); ++s) {
        // The lengths take their place from the bedrock prediction that lp.bedrock points to. It
        // supplies the x, depth and match cells, while the line, sample and system come from the
        // length's own row.
        const LengthPrediction& lp = p.lengths[s];
        const BedrockPrediction& bp = p.bedrock[static_cast<std::size_t>(lp.bedrock)];
        const Observation& rock_row = obs.rows[static_cast<std::size_t>(bp.row)];
        const std::size_t n = static_cast<std::size_t>(bp.match.nodes.front());
        for (const int r : obs.lengths[s].rows) {
            const Observation& o = obs.rows[static_cast<std::size_t>(r)];
            // When the prediction has no tracks there is no distribution to evaluate, and the
            // model_cdf cell stays empty.
            const std::vector<std::string> cells = {
                std::to_string(o.line), csv_text(o.sample), o.system, "length",
                fixed(rock_row.x_km, 4), fixed(bp.match.elevation_km, 4), "", "", "", "", "",
                "", "", "", "", "",
                lp.density.has_tracks ? fixed(ages::length_cdf(lp.density, o.length_um), 6)
                                      : "",
                fixed(rock.node_col[n] * rock.dx, 4), fixed(rock.node_row[n] * row_km, 4),
                fixed(bp.match.end_x_km, 4), fixed(bp.match.end_elevation_km, 4),
                fixed(bp.match.distance_km, 4), std::to_string(bp.match.nodes.size()),
                fixed(o.length_um, 4), fixed(rock_row.depth_km, 4), fixed(bp.match.surface_km, 4),
                fixed(bp.match.shift_km, 4), ""};
            line.clear();
            for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
            out.write_record(line);
        }
    }
    out.close();
}

// Each point is written with its predicted values. The system and the line number are looked up
// through q.row, which ties the point to an observation.
void write_profiles(const Observations& obs, const Predictions& p)
{
    rio::OutputFile out("profiles.csv");
    out.write_record("profile,system,line,x_km,elevation_km,predicted_age_ma,predicted_mtl_um");
    for (const ProfilePoint& q : p.profiles) {
        const Observation& o = obs.rows[static_cast<std::size_t>(q.row)];
        out.write_record(q.profile + "," + o.system + "," + std::to_string(o.line) + "," +
                         fixed(q.x_km, 4) + "," + fixed(q.elevation_km, 4) + "," +
                         fixed(q.age_ma, 6) + "," + fixed(q.mtl_um, 6));
    }
    out.close();
}

void write_length_predictions(const Observations& obs, const Predictions& p, const Misfit& m)
{
    rio::OutputFile out("length_predictions.csv");
    std::string line =
        "sample,n,mean_um,predicted_mean_um,predicted_sd_um,ks_d,ks_p,kuiper_v,loglik";
    char b[32];
    // The header gets one density column per bin, named by the bin's centre to two decimals. The
    // rows below append d.density in the same order, so both must have the same number of entries.
    for (int k = 0; k < ages::LengthDensity::bins; ++k) {
        std::snprintf(b, sizeof b, ",density_%.2f", ages::LengthDensity::centre(k));
        line += b;
    }
    out.write_record(line);
    // Counts only the length terms, because m.terms mixes all kinds while p.lengths and
    // obs.lengths hold one entry per length sample. It must advance only for terms that are
    // written.
    std::size_t s = 0;
    for (const MisfitTerm& t : m.terms) {
        if (!t.lengths) continue;
        const ages::LengthDensity& d = p.lengths[s].density;
        // Without predicted tracks the predicted mean and spread have no meaning, so their cells
        // are left empty.
        line = csv_text(obs.lengths[s].sample) + "," + std::to_string(t.n) + "," +
               fixed(t.mean_um, 4) + "," + (t.predicted_tracks ? fixed(t.predicted_mean_um, 4) : "") +
               "," + (t.predicted_tracks ? fixed(t.predicted_sd_um, 4) : "") + "," +
               fixed(t.ks_d, 6) + "," + fixed(t.ks_p, 6) + "," + fixed(t.kuiper_v, 6) + "," +
               fixed(t.loglik, 6);
        for (const double f : d.density) {
            // Narrowed to float and printed with six significant digits, so very small densities
            // keep their digits where fixed decimals would show zero.
            std::snprintf(b, sizeof b, ",%.6g", static_cast<double>(static_cast<float>(f)));
            line += b;
        }
        out.write_record(line);
        ++s;
    }
    out.close();
}

// The JSON is put together by hand, one record at a time, so commas and brackets depend on the
// order of these calls. Free text goes through json_text and reals through json_number, which
// keeps the result parseable.
void write_misfit(const Observations& obs, const Predictions& p, const Misfit& m,
                  const FitOptionsEcho& o)
{
    rio::OutputFile out("misfit.json");
    out.write_record("{");
    out.write_record("  \"misfit\": " + json_number(m.objective) + ",");
    out.write_record("  \"kind\": " + json_text(o.misfit.kind) + ",");
    out.write_record("  \"totals\": {\"chi2\": " + json_number(m.chi2) + ", \"n\": " +
                     std::to_string(m.n) + ", \"reduced_chi2\": " + json_number(m.reduced_chi2) +
                     ", \"rms\": " + json_number(m.rms) + ", \"loglik\": " +
                     json_number(m.loglik) + ", \"ks_mean\": " + json_number(m.ks_mean) +
                     ", \"kuiper_mean\": " + json_number(m.kuiper_mean) +
                     ", \"ks_nd2\": " + json_number(m.ks_nd2) +
                     ", \"kuiper_nv2\": " + json_number(m.kuiper_nv2) +
                     ", \"length_loglik\": " + json_number(m.length_loglik) +
                     ", \"length_ks_mean\": " + json_number(m.length_ks_mean) +
                     ", \"length_kuiper_mean\": " + json_number(m.length_kuiper_mean) + "},");
    out.write_record("  \"terms\": [");
    // Advances only at detrital terms, pairing each with its entry in p.detrital as
    // write_predictions does.
    int d = 0;
    for (std::size_t k = 0; k < m.terms.size(); ++k) {
        const MisfitTerm& t = m.terms[k];
        std::string s = "    {\"name\": " + json_text(t.name) + ", \"n\": " + std::to_string(t.n);
        // The flags are tested in a fixed order: gaussian first, then lengths, and whatever is
        // left is a detrital sample. Each kind writes its own set of keys after the shared name
        // and count.
        if (t.gaussian) {
            // The root mean square of the residuals of this term: a chi2 of 12 over 3 values gives
            // 2.
            s += ", \"chi2\": " + json_number(t.chi2) + ", \"loglik\": " + json_number(t.loglik) +
                 ", \"rms\": " + json_number(std::sqrt(t.chi2 / t.n));
        } else if (t.lengths) {
            // Passing NaN to json_number yields null, so the predicted keys are present even when
            // there are no tracks.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            s += ", \"system\": " + json_text(t.system) + ", \"ks_d\": " + json_number(t.ks_d) +
                 ", \"ks_p\": " + json_number(t.ks_p) + ", \"kuiper_v\": " +
                 json_number(t.kuiper_v) + ", \"loglik\": " + json_number(t.loglik) +
                 ", \"mean_um\": " + json_number(t.mean_um) + ", \"predicted_mean_um\": " +
                 json_number(t.predicted_tracks ? t.predicted_mean_um : nan) +
                 ", \"predicted_sd_um\": " +
                 json_number(t.predicted_tracks ? t.predicted_sd_um : nan);
        } else {
            s += ", \"system\": " + json_text(t.system) + ", \"n_model\": " +
                 std::to_string(t.n_model) + ", \"ks_d\": " + json_number(t.ks_d) +
                 ", \"ks_p\": " + json_number(t.ks_p) + ", \"kuiper_v\": " +
                 json_number(t.kuiper_v) + ", \"draw_share\": " + json_number(t.draw_share) +
                 ", \"relative_error\": " + json_number(t.relative_error) +
                 ", \"model_quantiles\": [";
            // The model's ages (not broadened) in 101 quantiles, q = 0, 1, ...,
            // 100 %: the age of rank round(q / 100 (m - 1)) of the m sorted ages.
            const std::vector<double>& model = p.detrital[static_cast<std::size_t>(d++)].model_ages;
            // With 5 model ages, q = 30 gives floor(0.3 * 4 + 0.5) = 1, the second age. With fewer
            // than 101 ages some are repeated. The list must hold at least one age, since size() -
            // 1 is unsigned, and must already be sorted.
            for (int q = 0; q <= 100; ++q) {
                const std::size_t at = std::min(
                    model.size() - 1,
                    static_cast<std::size_t>(std::floor(q / 100.0 * static_cast<double>(model.size() - 1) + 0.5)));
                s += (q ? ", " : "") + json_number(model[at]);
            }
            s += "]";
        }
        // Every term but the last is followed by a comma, as JSON allows none before the closing
        // bracket.
        out.write_record(s + "}" + (k + 1 < m.terms.size() ? "," : ""));
    }
    out.write_record("  ],");
    std::string sets;
    // Without any settings the text stays empty and the array is written as [].
    for (const auto& s : o.sets) sets += (sets.empty() ? "" : ", ") + json_text(s);
    // The search_mode key appears only when the mode is on, so a reader must take its absence as
    // off.
    out.write_record("  \"options\": {\"observed\": " + json_text(obs.file) + ", \"set\": [" + sets +
                     "], \"misfit\": " + json_text(o.misfit.kind) + ", \"model_error\": " +
                     json_number(o.misfit.model_error) + ", \"prehistory\": " +
                     json_number(o.prehistory) + ", \"surface_tolerance\": " +
                     json_number(o.surface_tolerance) + ", \"threads\": " +
                     std::to_string(o.threads) + (o.search_mode ? ", \"search_mode\": true" : "") +
                     "},");
    // The last member of the object, hence no comma after its brace.
    out.write_record("  \"model\": {\"bedrock_rows\": " + std::to_string(p.bedrock.size()) +
                     ", \"detrital_samples\": " + std::to_string(p.detrital.size()) +
                     ", \"length_samples\": " + std::to_string(p.lengths.size()) +
                     ", \"nodes_followed\": " + std::to_string(p.nodes_followed) +
                     ", \"history_samples\": " + std::to_string(p.samples) +
                     ", \"present_ma\": " + json_number(p.present_ma) + "}");
    out.write_record("}");
    out.close();
}

// Compares resolved paths, not the text as typed, so a file of the run is recognised under another
// spelling: from within a folder named fit, ../fit/misfit.json is the same file as misfit.json. It
// opens nothing, and must be called before the output file is created.
void check_extra_output(const std::string& option, const std::string& file,
                        const std::vector<std::string>& also_read)
{
    namespace fs = std::filesystem;
    const fs::path target = resolved(file);
    const fs::path run = resolved(".");
    // Files ending in .run and run.lock are refused only directly in the working directory; the
    // same names in another folder are allowed.
    bool taken = target.parent_path() == run &&
                 (target.extension() == ".run" || target.filename() == "run.lock");
    // These names are relative, so they resolve against the working directory, which must be the
    // run folder at this point.
    for (const char* own : {"param2.in", "vhist2.in", "Denflex.in", "predictions.csv",
                            "length_predictions.csv", "profiles.csv", "misfit.json"})
        taken = taken || target == resolved(own);
    // An empty entry stands for no file and is skipped, as resolving it would not name one.
    for (const auto& other : also_read)
        taken = taken || (!other.empty() && target == resolved(other));
    if (taken)
        rio::stop("agefit: " + option + " " + rio::printable(file) +
                  ": a file of the run (an input, a table of agefit, a run marker, the "
                  "observation file or another file agefit writes); name another file");
}

}  // namespace agefit
