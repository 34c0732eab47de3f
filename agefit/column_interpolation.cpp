// Interpolation of the rock at a present position through the chains of the
// start columns.
#include "agefit/column_interpolation.h"

#include <algorithm>
#include <cmath>

namespace agefit {

// Works on the node's position at the end of the run. Rows are numbered downward, so row k + 1 of
// the same start column is the rock beneath. The outputs are written only when the result is true;
// on false the caller must not read them.
bool chain_position(const RockPaths& r, int node, double& x_km, double& elevation_km)
{
    const std::size_t u = static_cast<std::size_t>(node);
    if (r.underground[u]) {
        x_km = r.end_x[u];
        elevation_km = r.end_elevation[u];
        return true;
    }
    // Surfaced: kept when the rock one row below is still buried.
    const int k = r.node_row[u], i = r.node_col[u];
    // The row below may lie outside the window or have fewer tracked columns. This test must come
    // before node_index, which checks neither and would give the index of some other node.
    if (k + 1 >= r.header.rows() || i > r.header.last_tracked(k + 1)) return false;
    const std::size_t b = static_cast<std::size_t>(r.node_index(k + 1, i));
    if (!r.underground[b]) return false;
    x_km = r.end_x[b];
    // For example, buried rock ending at 1.20 km with a row spacing of 0.10 km puts the surfaced
    // rock above it at 1.30 km, with the same x.
    elevation_km = static_cast<double>(r.end_elevation[b]) + static_cast<double>(r.dz);
    return true;
}

RockColumns rock_columns(const RockPaths& r)
{
    RockColumns c;
    c.dx = r.dx;
    c.dz = r.dz;
    const ages::RunHeader& h = r.header;
    const int rows = h.rows();
    int columns = 0;
    // The number of tracked columns can differ from row to row, so the widest row sets the loop
    // and shorter rows are skipped below.
    for (int k = 0; k < rows; ++k) columns = std::max(columns, h.last_tracked(k));
    for (int i = 1; i <= columns; ++i) {
        std::vector<ChainRock> chain;
        for (int k = 0; k < rows; ++k) {
            if (i > h.last_tracked(k)) continue;
            const int n = r.node_index(k, i);
            double x = 0.0, e = 0.0;
            if (chain_position(r, n, x, e))
                chain.push_back({n, k, x, e, !r.underground[static_cast<std::size_t>(n)]});
        }
        // Dropping empty chains here is what allows chain_at to call front() and back() without a
        // test.
        if (chain.empty()) continue;
        double lo = chain.front().x_km, hi = lo;
        for (const ChainRock& p : chain) {
            lo = std::min(lo, p.x_km);
            hi = std::max(hi, p.x_km);
        }
        // chains, x_min and x_max share one index, so the three are pushed together, with the
        // range taken before the chain is moved away.
        c.chains.push_back(std::move(chain));
        c.x_min.push_back(lo);
        c.x_max.push_back(hi);
    }
    return c;
}

namespace {

// A chain at one elevation: its x there and the weights of one or two rocks.
struct ChainValue {
    bool found = false;
    double x = 0.0;
    int a = -1, b = -1;  // indices into the chain
    double wa = 1.0, wb = 0.0;
};

// Walks the chain from the top and takes the first pair of neighbours that brackets e, so where a
// chain passes an elevation twice the upper pair decides. The chain must not be empty.
ChainValue chain_at(const std::vector<ChainRock>& chain, double e, double dz)
{
    ChainValue v;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        const ChainRock& p = chain[k];
        const ChainRock& q = chain[k + 1];
        // A chain can skip rows that were untracked or left out. Rocks on either side of such a
        // gap are not neighbours, and nothing is interpolated between them.
        if (q.row != p.row + 1) continue;
        const double top = std::max(p.elevation_km, q.elevation_km);
        const double bottom = std::min(p.elevation_km, q.elevation_km);
        if (!(e <= top && e >= bottom)) continue;
        const double span = p.elevation_km - q.elevation_km;
        // With p at 2.0 km, q at 1.5 km and e = 1.6, t is 0.8, so q weighs 0.8 and p 0.2. The
        // signs cancel when q ends above p, and two rocks at equal elevation give t = 0, all
        // weight on p.
        const double t = span != 0.0 ? (p.elevation_km - e) / span : 0.0;
        v.found = true;
        v.x = p.x_km + t * (q.x_km - p.x_km);
        v.a = static_cast<int>(k);
        v.b = static_cast<int>(k + 1);
        v.wa = 1.0 - t;
        v.wb = t;
        return v;
    }
    // Within one row above the top or below the bottom: the end rock.
    const ChainRock& top = chain.front();
    // The end rock is used alone: b stays -1 and wa stays 1, which the caller's add step takes as
    // a single rock.
    const ChainRock& bottom = chain.back();
    if (e > top.elevation_km && e - top.elevation_km <= dz) {
        v.found = true;
        v.x = top.x_km;
        v.a = 0;
    } else if (e < bottom.elevation_km && bottom.elevation_km - e <= dz) {
        v.found = true;
        v.x = bottom.x_km;
        v.a = static_cast<int>(chain.size() - 1);
    }
    return v;
}

}  // namespace

ColumnInterpolation interpolate_columns(const RockColumns& c, double x, double e)
{
    ColumnInterpolation out;
    // The small relative margin keeps chains exactly two spacings apart from being lost to
    // rounding.
    const double reach = 2.0 * c.dx * (1.0 + 1e-6);
    int left = -1, right = -1;
    ChainValue lv, rv;
    for (std::size_t k = 0; k < c.chains.size(); ++k) {
        // The x a chain gives never leaves its x range, so a chain wholly beyond reach is skipped
        // before the costlier search in elevation.
        if (c.x_max[k] < x - reach || c.x_min[k] > x + reach) continue;
        const ChainValue v = chain_at(c.chains[k], e, c.dz);
        if (!v.found) continue;
        // Ties (rock held at the left edge): the chain of the column nearer
        // the rest of the rock.
        if (v.x <= x && (left < 0 || v.x >= lv.x)) {
            left = static_cast<int>(k);
            lv = v;
        }
        // The strict comparison keeps the first of several chains at the same x, while the left
        // side keeps the last. A chain exactly at x becomes both left and right.
        if (v.x >= x && (right < 0 || v.x < rv.x)) {
            right = static_cast<int>(k);
            rv = v;
        }
    }
    double w_left = 0.0;
    if (left >= 0 && right >= 0 && rv.x - lv.x <= reach) {
        // With the left chain at 10 km, the right at 11 km and x = 10.25, the left weight is 0.75.
        // Chains at practically the same x would divide by almost zero, so the left one takes all.
        w_left = rv.x - lv.x > 1e-9 ? (rv.x - x) / (rv.x - lv.x) : 1.0;
    } else {
        // One side only: the nearest chain within one column spacing.
        const bool use_left =
            left >= 0 && (right < 0 || x - lv.x <= rv.x - x) && x - lv.x <= c.dx * (1.0 + 1e-6);
        const bool use_right = !use_left && right >= 0 && rv.x - x <= c.dx * (1.0 + 1e-6);
        // An empty result tells the caller that no rock reaches the position.
        if (!use_left && !use_right) return out;
        w_left = use_left ? 1.0 : 0.0;
    }

    struct Used {
        double d2;
        int node;
        double w, x, e;
    };
    std::vector<Used> used;
    const auto add = [&](int chain, int at, double w) {
        // Skips absent rocks (index -1) and zero weights, so each node in the result really
        // contributes.
        if (chain < 0 || at < 0 || w <= 0.0) return;
        const ChainRock& p = c.chains[static_cast<std::size_t>(chain)][static_cast<std::size_t>(at)];
        const double ddx = p.x_km - x, ddz = p.elevation_km - e;
        used.push_back({ddx * ddx + ddz * ddz, p.node, w, p.x_km, p.elevation_km});
    };
    add(left, lv.a, w_left * lv.wa);
    add(left, lv.b, w_left * lv.wb);
    add(right, rv.a, (1.0 - w_left) * rv.wa);
    add(right, rv.b, (1.0 - w_left) * rv.wb);
    if (used.empty()) return out;
    // The stable sort keeps the order of insertion at equal distances, left before right, so the
    // first node is the same on every run.
    std::stable_sort(used.begin(), used.end(),
                     [](const Used& a, const Used& b) { return a.d2 < b.d2; });
    double sum = 0.0;
    for (const Used& u : used) sum += u.w;
    for (const Used& u : used) {
        out.nodes.push_back(u.node);
        out.weights.push_back(u.w / sum);
    }
    out.distance_km = std::sqrt(used.front().d2);
    out.end_x_km = used.front().x;
    out.end_elevation_km = used.front().e;
    return out;
}

double nearest_rock_km(const RockColumns& c, double x, double e)
{
    // Distances are measured to the rocks themselves, not to the line between two rocks of a
    // chain.
    double best = INFINITY;
    for (const auto& chain : c.chains)
        for (const ChainRock& p : chain) best = std::min(best, std::hypot(p.x_km - x, p.elevation_km - e));
    return best;
}

}  // namespace agefit
