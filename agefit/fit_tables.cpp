// Writing "predictions.csv" and "misfit.json".
#include "agefit/fit_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ages/track_length_distribution.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// A number with `decimals` decimals; empty for NaN (no table receives inf or NaN).
std::string fixed(double v, int decimals)
{
    if (!std::isfinite(v)) return "";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string json_number(double v, int decimals = 6)
{
    return std::isfinite(v) ? fixed(v, decimals) : "null";
}

std::string csv_text(const std::string& t)
{
    if (t.find_first_of(",\"") == std::string::npos) return t;
    std::string q = "\"";
    for (const char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string json_text(const std::string& t)
{
    std::string q = "\"";
    for (const unsigned char c : t) {
        if (c == '"' || c == '\\') q += '\\', q += static_cast<char>(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            q += b;
        } else q += static_cast<char>(c);
    }
    return q + "\"";
}

const std::vector<std::string> columns = {
    "line",          "sample",           "system",        "kind",          "x_km",
    "elevation_km",  "age_ma",           "age_err_ma",    "predicted_age_ma", "sigma_ma",
    "residual",      "mtl_um",           "mtl_err_um",    "predicted_mtl_um", "mtl_residual",
    "deposition_age_ma", "model_cdf",    "start_x_km",    "start_depth_km", "end_x_km",
    "end_elevation_km", "distance_km",  "nodes", "length_um"};

}  // namespace

const std::vector<std::string>& prediction_columns() { return columns; }

void write_predictions(const Observations& obs, const Predictions& p, const Misfit& m,
                       const RockPaths& rock)
{
    rio::OutputFile out("predictions.csv");
    std::string line;
    for (const auto& c : columns) line += (line.empty() ? "" : ",") + c;
    out.write_record(line);
    const double row_km = (rock.header.model_depth + rock.header.air_layer) / rock.nj;
    for (std::size_t b = 0; b < p.bedrock.size(); ++b) {
        const BedrockPrediction& bp = p.bedrock[b];
        const Observation& o = obs.rows[static_cast<std::size_t>(bp.row)];
        const std::size_t n = static_cast<std::size_t>(bp.match.nodes.front());
        const Residual& a = m.age_residuals[b];
        const Residual& l = m.mtl_residuals[b];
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
            fixed(rock.end_x[n], 4),
            fixed(rock.end_elevation[n], 4),
            fixed(bp.match.distance_km, 4),
            std::to_string(bp.match.nodes.size()),
            ""};
        line.clear();
        for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
        out.write_record(line);
    }
    for (std::size_t d = 0; d < obs.detrital.size(); ++d) {
        const std::vector<double>& model = p.detrital[d].model_ages;
        for (const int r : obs.detrital[d].rows) {
            const Observation& o = obs.rows[static_cast<std::size_t>(r)];
            const auto below = std::upper_bound(model.begin(), model.end(), o.age_ma) - model.begin();
            const double cdf = static_cast<double>(below) / static_cast<double>(model.size());
            const std::vector<std::string> cells = {
                std::to_string(o.line), csv_text(o.sample), o.system, "detrital", "", "",
                fixed(o.age_ma, 6), fixed(o.age_err_ma, 6), "", "", "", "", "", "", "",
                fixed(o.deposition_age_ma, 6), fixed(cdf, 6), "", "", "", "", "",
                std::to_string(model.size()), ""};
            line.clear();
            for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
            out.write_record(line);
        }
    }
    // Track lengths: the rock of the sample's bedrock row; model_cdf is the
    // predicted cumulative distribution at the length.
    for (std::size_t s = 0; s < obs.lengths.size(); ++s) {
        const LengthPrediction& lp = p.lengths[s];
        const BedrockPrediction& bp = p.bedrock[static_cast<std::size_t>(lp.bedrock)];
        const Observation& rock_row = obs.rows[static_cast<std::size_t>(bp.row)];
        const std::size_t n = static_cast<std::size_t>(bp.match.nodes.front());
        for (const int r : obs.lengths[s].rows) {
            const Observation& o = obs.rows[static_cast<std::size_t>(r)];
            const std::vector<std::string> cells = {
                std::to_string(o.line), csv_text(o.sample), o.system, "length",
                fixed(rock_row.x_km, 4), fixed(bp.match.elevation_km, 4), "", "", "", "", "",
                "", "", "", "", "",
                lp.density.has_tracks ? fixed(ages::length_cdf(lp.density, o.length_um), 6)
                                      : "",
                fixed(rock.node_col[n] * rock.dx, 4), fixed(rock.node_row[n] * row_km, 4),
                fixed(rock.end_x[n], 4), fixed(rock.end_elevation[n], 4),
                fixed(bp.match.distance_km, 4), std::to_string(bp.match.nodes.size()),
                fixed(o.length_um, 4)};
            line.clear();
            for (const auto& c : cells) line += (line.empty() ? "" : ",") + c;
            out.write_record(line);
        }
    }
    out.close();
}

void write_length_predictions(const Observations& obs, const Predictions& p, const Misfit& m)
{
    rio::OutputFile out("length_predictions.csv");
    std::string line =
        "sample,n,mean_um,predicted_mean_um,predicted_sd_um,ks_d,ks_p,kuiper_v,loglik";
    char b[32];
    for (int k = 0; k < ages::LengthDensity::bins; ++k) {
        std::snprintf(b, sizeof b, ",density_%.2f", ages::LengthDensity::centre(k));
        line += b;
    }
    out.write_record(line);
    std::size_t s = 0;
    for (const MisfitTerm& t : m.terms) {
        if (!t.lengths) continue;
        const ages::LengthDensity& d = p.lengths[s].density;
        line = csv_text(obs.lengths[s].sample) + "," + std::to_string(t.n) + "," +
               fixed(t.mean_um, 4) + "," + (t.predicted_tracks ? fixed(t.predicted_mean_um, 4) : "") +
               "," + (t.predicted_tracks ? fixed(t.predicted_sd_um, 4) : "") + "," +
               fixed(t.ks_d, 6) + "," + fixed(t.ks_p, 6) + "," + fixed(t.kuiper_v, 6) + "," +
               fixed(t.loglik, 6);
        for (const double f : d.density) {
            std::snprintf(b, sizeof b, ",%.6g", static_cast<double>(static_cast<float>(f)));
            line += b;
        }
        out.write_record(line);
        ++s;
    }
    out.close();
}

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
                     ", \"length_loglik\": " + json_number(m.length_loglik) +
                     ", \"length_ks_mean\": " + json_number(m.length_ks_mean) +
                     ", \"length_kuiper_mean\": " + json_number(m.length_kuiper_mean) + "},");
    out.write_record("  \"terms\": [");
    int d = 0;
    for (std::size_t k = 0; k < m.terms.size(); ++k) {
        const MisfitTerm& t = m.terms[k];
        std::string s = "    {\"name\": " + json_text(t.name) + ", \"n\": " + std::to_string(t.n);
        if (t.gaussian) {
            s += ", \"chi2\": " + json_number(t.chi2) + ", \"loglik\": " + json_number(t.loglik) +
                 ", \"rms\": " + json_number(std::sqrt(t.chi2 / t.n));
        } else if (t.lengths) {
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
                 json_number(t.kuiper_v) + ", \"subsample_share\": " +
                 json_number(t.subsample_share) + ", \"model_quantiles\": [";
            // The model's distribution in 101 quantiles (0, 1, ..., 100 %): the
            // value below which that share of the surface nodes' ages lies.
            const std::vector<double>& model = p.detrital[static_cast<std::size_t>(d++)].model_ages;
            for (int q = 0; q <= 100; ++q) {
                const std::size_t at = std::min(
                    model.size() - 1,
                    static_cast<std::size_t>(std::floor(q / 100.0 * static_cast<double>(model.size() - 1) + 0.5)));
                s += (q ? ", " : "") + json_number(model[at]);
            }
            s += "]";
        }
        out.write_record(s + "}" + (k + 1 < m.terms.size() ? "," : ""));
    }
    out.write_record("  ],");
    std::string sets;
    for (const auto& s : o.sets) sets += (sets.empty() ? "" : ", ") + json_text(s);
    out.write_record("  \"options\": {\"observed\": " + json_text(obs.file) + ", \"set\": [" + sets +
                     "], \"misfit\": " + json_text(o.misfit.kind) + ", \"model_error\": " +
                     json_number(o.misfit.model_error) + ", \"threads\": " +
                     std::to_string(o.threads) + (o.search_mode ? ", \"search_mode\": true" : "") +
                     "},");
    out.write_record("  \"model\": {\"bedrock_rows\": " + std::to_string(p.bedrock.size()) +
                     ", \"detrital_samples\": " + std::to_string(p.detrital.size()) +
                     ", \"length_samples\": " + std::to_string(p.lengths.size()) +
                     ", \"nodes_followed\": " + std::to_string(p.nodes_followed) +
                     ", \"history_samples\": " + std::to_string(p.samples) + "}");
    out.write_record("}");
    out.close();
}

}  // namespace agefit
