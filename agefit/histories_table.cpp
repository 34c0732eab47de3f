// Writing the histories table of agefit --histories.
#include "agefit/histories_table.h"

#include "agefit/column_interpolation.h"
#include "agefit/fit_tables.h"
#include "agefit/rock_locator.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// Writes a CSV table of rock paths, one record per point of each path a bedrock sample's ages rest
// on. Each bedrock prediction carries a match, a set of nodes with weights; for each of those
// nodes the path is fetched and every point is joined to the depth kept for it in the histories.
// The predictions must therefore hold depths beside temperatures, which is checked before the
// output is opened. The header and the records are built separately, so the order of these names
// must follow the order in which the fields are joined.
const std::vector<std::string> columns = {"sample",         "line",       "node",
                                          "weight",         "start_x_km", "start_depth_km",
                                          "time_ma",        "temperature_c", "depth_km"};

bool same_match(const RockMatch& a, const RockMatch& b)
{
    // Exact comparison, order of nodes included: weights that differ in the last digit count as
    // another position, and the paths are written again.
    return a.nodes == b.nodes && a.weights == b.weights;
}

}  // namespace

const std::vector<std::string>& history_columns() { return columns; }

void write_histories(const std::string& file, const Observations& obs, const Predictions& p,
                     const RockPaths& rock)
{
    // The depths are indexed with the same slots as the temperatures, so the two arrays must have
    // equal length.
    if (p.histories.depth_km.size() != p.histories.temps_milli.size())
        rio::runtime_error(file, "the histories were kept without the rock's depths");
    rio::OutputFile out(file);
    std::string line;
    for (const auto& c : columns) line += (line.empty() ? "" : ",") + c;
    out.write_record(line);
    const double row_km = (rock.header.model_depth + rock.header.air_layer) / rock.nj;
    const std::size_t samples = static_cast<std::size_t>(p.histories.samples);
    std::vector<int> sample_of_point;
    for (std::size_t b = 0; b < p.bedrock.size(); ++b) {
        const BedrockPrediction& bp = p.bedrock[b];
        const Observation& o = obs.rows[static_cast<std::size_t>(bp.row)];
        // A sample's rows at one position share their rock: written once.
        bool written = false;
        // Compares with the earlier rows only, so the first of several equal rows is the one
        // written and its line number stands for the others. Another sample at the same position
        // still gets its own records.
        for (std::size_t e = 0; e < b && !written; ++e)
            written = obs.rows[static_cast<std::size_t>(p.bedrock[e].row)].sample == o.sample &&
                      same_match(p.bedrock[e].match, bp.match);
        if (written) continue;
        const std::string head = csv_text(o.sample) + "," + std::to_string(o.line) + ",";
        for (std::size_t k = 0; k < bp.match.nodes.size(); ++k) {
            const int node = bp.match.nodes[k];
            const std::size_t n = static_cast<std::size_t>(node);
            // Each slot holds a run of `samples` consecutive depths, so slot 2 with 50 samples
            // starts at element 100.
            const std::size_t h = static_cast<std::size_t>(p.history_slot.at(node));
            const float* depth = p.histories.depth_km.data() + h * samples;
            const std::string node_text = head + std::to_string(k + 1) + "," +
                                          fixed(bp.match.weights[k], 9) + "," +
                                          fixed(rock.node_col[n] * rock.dx, 4) + "," +
                                          fixed(rock.node_row[n] * row_km, 4) + ",";
            // Surfaced rock stands where the interpolation placed it, at the
            // position it would have reached: at the end of the run its depth
            // is that position's (negative: above the land surface, eroded).
            double reached_x = 0.0, reached_elevation = 0.0;
            // The order matters: chain_position is asked only for a node no longer underground,
            // and the two reached values are used only when it succeeds.
            const bool reached = !rock.underground[n] &&
                                 chain_position(rock, node, reached_x, reached_elevation);
            // Refills sample_of_point for this node, one entry per path point; the vector is
            // shared between nodes to reuse its storage.
            const auto path = followed_path(p, rock, node, sample_of_point);
            for (std::size_t q = 0; q < path.size(); ++q) {
                const int s = sample_of_point[q];
                // Sample numbers count from 1, so number 1 reads depth[0]; a point with number 0
                // has no stored depth and gets 0.
                double d = s > 0 ? depth[s - 1] : 0.0;
                // Replaces the depth of the last point only: a surface at 1.2 and a reached
                // elevation of 1.5 give -0.3.
                if (reached && q + 1 == path.size())
                    d = surface_elevation_at(rock, reached_x) - reached_elevation;
                out.write_record(node_text + fixed(path[q].age_ma, 6) + "," +
                                 fixed(path[q].temp_c, 3) + "," + fixed(d, 4));
            }
        }
    }
    out.close();
}

}  // namespace agefit
