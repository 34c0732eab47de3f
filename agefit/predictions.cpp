// Ages of the observed rock.
#include "agefit/predictions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "agefit/profiles.h"
#include "agefit/thermal_cache.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// Turns the located observations into model ages. predict first settles which nodes are needed
// (bedrock matches, profile points, surfaced nodes of detrital samples), fetches all their
// histories in one call, then lists each distinct age and track-length computation before one
// parallel loop runs them. The results are then gathered back through lists of task indices.
// followed_path rebuilds a node's path from the kept histories, so it works only on a Predictions
// whose histories and history_slot are already filled. Input that cannot be predicted, or a
// computation that throws, stops the program.
std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

// The test is written as a negated "inside" so that a NaN age is refused too. Both ends belong to
// the run: with start_age 100 and run_time 60, ages from 40 to 100 Ma pass.
void check_deposition_ages(const Observations& obs, const ModelInputs& in)
{
    const double start = in.p.start_age, end = static_cast<double>(in.p.start_age) - in.p.run_time;
    for (const auto& d : obs.detrital)
        if (!(d.deposition_age_ma >= end && d.deposition_age_ma <= start))
            rio::stop(obs.file + ": line " + std::to_string(d.first_line) +
                      ", column deposition_age_ma: " + num(d.deposition_age_ma) +
                      " Ma lies outside the run, " + num(end) + " to " + num(start) + " Ma");
}

// Reads the flag from the row's own settings, after row_settings has applied the row to the base,
// so two rows of one system can give different answers. A system not in the list below gives the
// empty string.
std::string he_age_kind(const Observation& o, const ages::Settings& base)
{
    // The pointer below refers into this local copy, so the copy must live until the flag has been
    // read.
    const ages::Settings s = row_settings(base, o);
    const ages::HeGrain* g = o.system == "ahe"           ? &s.ahe.grain
                             : o.system == "ahe-farley"  ? &s.ahe_farley.grain
                             : o.system == "zhe"         ? &s.zhe.grain
                             : o.system == "zhe-reiners" ? &s.zhe_reiners.grain
                                                         : nullptr;
    return g == nullptr ? "" : g->corrected ? "yes" : "no";
}

// Scans each window row and keeps nodes in row order. For t = 10 it takes stime from 9.75 to
// 10.25, both ends included. The result may be empty; predict checks its size.
std::vector<int> surface_nodes(const RockPaths& r, double t)
{
    // As grainmix: the deposition time as a 4-byte real, the window formed in double.
    const float tf = static_cast<float>(t);
    // The bounds are rounded back to float because they are compared with float stime values;
    // comparing in double could change which nodes on the edge are taken.
    const float lo = static_cast<float>(tf - 0.25), hi = static_cast<float>(tf + 0.25);
    const float never = static_cast<float>(r.header.never_value());
    std::vector<int> out;
    for (int k = 0; k < r.header.rows(); ++k) {
        // The column limit is the smaller of j3 + k and the row's last tracked column, so a row
        // whose last tracked column is negative adds nothing.
        const int last = r.header.last_tracked(k);
        for (int i = 0; i <= r.header.j3 + k && i <= last; ++i) {
            // Column 0 is read as column 1, so a node of column 1 that qualifies is pushed for i =
            // 0 and again for i = 1, and later contributes two equal model ages.
            const int n = r.node_index(k, std::max(i, 1));
            const float s = r.stime[static_cast<std::size_t>(n)];
            if (lo <= s && s <= hi && std::fabs(s - never) > 0.0005f) out.push_back(n);
        }
    }
    return out;
}

namespace {

// The sample count must be that of the kept histories, because it describes the temperature array
// handed over with this header; the other fields stay those of the rock.
ages::RunHeader followed_header(const Predictions& p, const RockPaths& rock)
{
    ages::RunHeader header = rock.header;
    header.samples = p.histories.samples;
    return header;
}

}  // namespace

// Two indices are in play: the histories are indexed by the node's slot, stime by the node itself.
// Temperatures lie slot after slot, so with 200 samples slot 3 starts at element 600. A node that
// was not followed makes at() throw std::out_of_range.
std::vector<ages::PathPoint> followed_path(const Predictions& p, const RockPaths& rock, int node,
                                           std::vector<int>& sample_of_point)
{
    const std::size_t h = static_cast<std::size_t>(p.history_slot.at(node));
    const std::size_t samples = static_cast<std::size_t>(p.histories.samples);
    return ages::history_path(followed_header(p, rock), p.histories.temps_milli.data() + h * samples,
                                 p.histories.exhum[h], rock.stime[static_cast<std::size_t>(node)],
                                 p.prehistory, sample_of_point);
}

// For callers that need the path only; the sample indices are computed and dropped.
std::vector<ages::PathPoint> followed_path(const Predictions& p, const RockPaths& rock, int node)
{
    std::vector<int> sources;
    return followed_path(p, rock, node, sources);
}

// Everything up to the parallel loop is serial. The task vectors must be complete before that
// loop, since its threads hold references to their elements and growth would move them.
Predictions predict(const Observations& obs, const ages::Settings& settings, const ModelInputs& in,
                    const RockPaths& rock, const PredictOptions& o, ThermalCache* model)
{
    Predictions p;
    p.prehistory = o.prehistory;
    p.present_ma = static_cast<double>(in.p.start_age) - in.p.run_time;
    const RockColumns columns = rock_columns(rock);
    // The order of obs.bedrock is kept. Age, length and He kind are placeholders here and are
    // filled in further down.
    for (const int row : obs.bedrock)
        p.bedrock.push_back({row,
                             locate_rock(columns, rock, obs.rows[static_cast<std::size_t>(row)],
                                         obs.file, o.surface_tolerance),
                             0.0, 0.0, ""});
    // Needs the bedrock matches, whose elevations define the vertical profiles, and must come
    // before the node list is built so that the nodes of the lines get histories too.
    if (o.profiles) p.profiles = profile_points(obs, p.bedrock, rock, columns);
    std::vector<std::vector<int>> detrital_nodes;
    for (const auto& d : obs.detrital) {
        detrital_nodes.push_back(surface_nodes(rock, d.deposition_age_ma));
        if (detrital_nodes.back().size() < 2)
            rio::stop(obs.file + ": line " + std::to_string(d.first_line) + ": detrital sample " +
                      rio::printable(d.sample) + ": " +
                      std::to_string(detrital_nodes.back().size()) +
                      " tracked nodes surface within 0.25 Myr of the deposition age " +
                      num(d.deposition_age_ma) + " Ma; the distribution needs at least 2");
    }

    // The nodes whose histories are needed, each once.
    std::map<int, int>& slot = p.history_slot;  // node -> index in `needed`
    std::vector<int> needed;
    // emplace leaves a known node alone, and the size is read before the push, so a slot equals
    // the node's position in the list. Nodes 7, 9, 7 give the list 7, 9 with slots 0 and 1.
    auto need = [&](int n) {
        if (slot.emplace(n, static_cast<int>(needed.size())).second) needed.push_back(n);
    };
    for (const auto& b : p.bedrock)
        for (const int n : b.match.nodes) need(n);
    for (const auto& q : p.profiles)
        for (const int n : q.match.nodes) need(n);
    for (const auto& v : detrital_nodes)
        for (const int n : v) need(n);
    // Both sources are given the same list, and history_slot is valid only if the histories come
    // back in its order.
    p.histories = model ? model->histories(needed, o.depths)
                        : run_thermal_model(in, rock, needed, o.depths);
    p.nodes_followed = static_cast<int>(needed.size());
    p.samples = p.histories.samples;

    // One prepared system per distinct system and kinetic values.
    std::map<std::string, std::unique_ptr<ages::AgeSystem>> systems;
    // Rows with equal keys share the system prepared for the first of them. The key keeps the
    // order of the kinetic values, so the same values in another order prepare a second system.
    // The map holds pointers, so the address of a system stays fixed while more are added, which
    // the tasks rely on.
    auto system_of = [&](const Observation& o) -> const ages::AgeSystem& {
        std::string key = o.system;
        for (const auto& k : o.kinetics) key += "|" + k;
        auto& s = systems[key];
        if (!s) s = ages::AgeSystem::make(o.system, row_settings(settings, o));
        return *s;
    };
    // The work: (system, node) pairs, computed once each.
    struct Task {
        const ages::AgeSystem* system;
        int node;
        ages::SystemResult result;
    };
    std::vector<Task> tasks;
    std::map<std::pair<const ages::AgeSystem*, int>, int> task_of;
    // Returns an index, not a pointer, because the vector may still reallocate. Two rows of one
    // system and equal kinetics that share a node get the same index, and its age is computed
    // once.
    auto task = [&](const ages::AgeSystem* s, int n) {
        const auto [it, added] = task_of.emplace(std::make_pair(s, n), static_cast<int>(tasks.size()));
        if (added) tasks.push_back({s, n, {}});
        return it->second;
    };
    // One inner list per prediction, in the same order as its nodes, so that entry k pairs with
    // weight k of the match.
    std::vector<std::vector<int>> bedrock_tasks, profile_tasks, detrital_tasks;
    for (auto& b : p.bedrock) {
        const Observation& row = obs.rows[static_cast<std::size_t>(b.row)];
        const ages::AgeSystem* s = &system_of(row);
        bedrock_tasks.emplace_back();
        for (const int n : b.match.nodes) bedrock_tasks.back().push_back(task(s, n));
        b.corrected = he_age_kind(row, settings);
    }
    for (const auto& q : p.profiles) {
        const ages::AgeSystem* s = &system_of(obs.rows[static_cast<std::size_t>(q.row)]);
        profile_tasks.emplace_back();
        for (const int n : q.match.nodes) profile_tasks.back().push_back(task(s, n));
    }
    // The kinetic values of a detrital sample's first row are used for all its nodes.
    for (std::size_t d = 0; d < obs.detrital.size(); ++d) {
        const Observation& first =
            obs.rows[static_cast<std::size_t>(obs.detrital[d].rows.front())];
        const ages::AgeSystem* s = &system_of(first);
        detrital_tasks.emplace_back();
        for (const int n : detrital_nodes[d]) detrital_tasks.back().push_back(task(s, n));
    }

    // Track-length densities: (kinetics, node) pairs of the length samples'
    // rock, each computed once.
    struct LengthTask {
        ages::ApatiteFT aft;
        int node;
        ages::LengthDensity density;
    };
    std::vector<LengthTask> length_tasks;
    std::vector<std::vector<int>> sample_length_tasks;
    {
        // The system name is not part of this key: the density is computed from the apatite
        // fission-track settings alone.
        std::map<std::pair<std::string, int>, int> length_task_of;
        for (const auto& l : obs.lengths) {
            const Observation& first = obs.rows[static_cast<std::size_t>(l.rows.front())];
            std::string key;
            for (const auto& k : first.kinetics) key += "|" + k;
            const ages::ApatiteFT aft = row_settings(settings, first).aft;
            // Finds the position in p.bedrock, which is not the row number. The bedrock_row must
            // be among obs.bedrock, since a match is the only way out of the search.
            int b = 0;
            while (p.bedrock[static_cast<std::size_t>(b)].row != l.bedrock_row) ++b;
            p.lengths.push_back({b, {}});
            sample_length_tasks.emplace_back();
            for (const int n : p.bedrock[static_cast<std::size_t>(b)].match.nodes) {
                const auto [it, added] = length_task_of.emplace(
                    std::make_pair(key, n), static_cast<int>(length_tasks.size()));
                if (added) length_tasks.push_back({aft, n, {}});
                sample_length_tasks.back().push_back(it->second);
            }
        }
    }

    // An exception must not leave an OpenMP loop, so the threads store a message here and the
    // program stops after the loop. Only the first failure to take the lock is kept; with several,
    // which one is reported can vary between runs.
    std::string failure;
    std::mutex lock;
    // Only reads p and rock, so the threads can call it at the same time without the lock.
    auto node_path = [&](int node) { return ages::TTPath(followed_path(p, rock, node)); };
    auto fail = [&](int node, const std::exception& e) {
        const std::size_t n = static_cast<std::size_t>(node);
        const std::lock_guard<std::mutex> g(lock);
        if (failure.empty())
            failure = "node of window row " + std::to_string(rock.node_row[n] + 1) +
                      ", column " + std::to_string(rock.node_col[n]) + ": " + e.what();
    };
    const int count = static_cast<int>(tasks.size());
    const int length_count = static_cast<int>(length_tasks.size());
#pragma omp parallel for schedule(dynamic, 4)
    // One loop covers both lists so that threads stay busy across them. With 10 age tasks and 3
    // length tasks, t = 11 is length task 1. Each iteration writes only its own task's result.
    for (int t = 0; t < count + length_count; ++t) {
        const int node = t < count ? tasks[static_cast<std::size_t>(t)].node
                                   : length_tasks[static_cast<std::size_t>(t - count)].node;
        try {
            if (t < count) {
                Task& k = tasks[static_cast<std::size_t>(t)];
                k.result = k.system->compute(node_path(node));
            } else {
                LengthTask& k = length_tasks[static_cast<std::size_t>(t - count)];
                k.density = ages::aft_length_density(node_path(node), k.aft);
            }
        } catch (const std::exception& e) {
            fail(node, e);
        }
    }
    if (!failure.empty()) rio::stop("agefit: " + failure);

    // The age and mean track length of a match: the weighted node values
    // (the length over the nodes in which a track survives).
    const auto interpolated = [&](const RockMatch& m, const std::vector<int>& ts, double& age_ma,
                                  double& mtl_um) {
        // With weights 0.6 and 0.4 and ages 10 and 20 Ma the age is 14 Ma. If only the first node
        // keeps tracks, of mean length 12 um, the length is 0.6 * 12 / 0.6 = 12 um, not 7.2.
        double age = 0.0, len = 0.0, wlen = 0.0;
        bool tracks = false;
        for (std::size_t k = 0; k < m.nodes.size(); ++k) {
            const ages::SystemResult& r = tasks[static_cast<std::size_t>(ts[k])].result;
            age += m.weights[k] * r.age_ma;
            if (r.fission_track && r.has_tracks) {
                len += m.weights[k] * r.mean_length_um;
                wlen += m.weights[k];
                tracks = true;
            }
        }
        age_ma = age;
        mtl_um = tracks ? len / wlen : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t b = 0; b < p.bedrock.size(); ++b)
        interpolated(p.bedrock[b].match, bedrock_tasks[b], p.bedrock[b].age_ma, p.bedrock[b].mtl_um);
    for (std::size_t q = 0; q < p.profiles.size(); ++q)
        interpolated(p.profiles[q].match, profile_tasks[q], p.profiles[q].age_ma,
                     p.profiles[q].mtl_um);
    for (std::size_t s = 0; s < p.lengths.size(); ++s) {
        const RockMatch& m = p.bedrock[static_cast<std::size_t>(p.lengths[s].bedrock)].match;
        std::vector<ages::LengthDensity> d;
        // Filled in the order of the match's nodes, as the weights passed with it are.
        for (const int t : sample_length_tasks[s])
            d.push_back(length_tasks[static_cast<std::size_t>(t)].density);
        p.lengths[s].density = ages::mixed_density(d, m.weights);
    }
    for (std::size_t d = 0; d < obs.detrital.size(); ++d) {
        DetritalPrediction dp;
        for (const int t : detrital_tasks[d])
            dp.model_ages.push_back(tasks[static_cast<std::size_t>(t)].result.age_ma);
        // Sorting loses the link from age to node, which does no harm because the ages carry equal
        // weights.
        std::sort(dp.model_ages.begin(), dp.model_ages.end());
        p.detrital.push_back(std::move(dp));
    }
    return p;
}

}  // namespace agefit
