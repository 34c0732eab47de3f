"""The Neighbourhood Algorithm (Sambridge 1999) in the unit-scaled parameter
space: a uniform first generation, then new models in the Voronoi cells of
the best models by a random walk along the axes, each step uniform between the
two walls of the cell on that axis line (found exactly from the distances to
every model of the ensemble).  Also every cell an axis line crosses, wall by
wall, for the appraisal's sampler (posterior.py)."""

import numpy as np


def generator(seed, iteration):
    """The random stream of one iteration: a function of the seed and the
    iteration only, so a resumed search draws what a straight one draws."""
    return np.random.Generator(np.random.PCG64(np.random.SeedSequence([int(seed), int(iteration)])))


def first_generation(count, dims, rng):
    return rng.random((count, dims))


def axis_interval(points, k, x, d2, axis):
    """The part [lower, upper] of the line through x along `axis` that lies in
    the Voronoi cell of points[k], clipped to [0, 1].

    d2 holds the squared distances from x to every point.  On the line
    x + (t - x_axis) e_axis the distance to point j is dperp_j + (t - v_j)^2;
    the walls between cell k and cell j lie at
        t_j = (v_k + v_j + (dperp_k - dperp_j) / (v_k - v_j)) / 2,
    an upper wall where v_j > v_k, a lower wall where v_j < v_k."""
    v = points[:, axis]
    dperp = d2 - (v - x[axis]) ** 2
    vk = v[k]
    diff = vk - v
    upper, lower = 1.0, 0.0
    above = diff < 0.0
    below = diff > 0.0
    if above.any():
        t = wall_positions(vk, dperp[k], v[above], dperp[above])
        upper = min(upper, float(t.min()))
    if below.any():
        t = wall_positions(vk, dperp[k], v[below], dperp[below])
        lower = max(lower, float(t.max()))
    return lower, upper, dperp


def wall_positions(vk, dk, v, dperp):
    """Where the axis line meets the wall between the cell of the model at
    coordinate vk (squared distance dk from the line) and each model at v
    (dperp from the line): t = (vk + v + (dk - dperp) / (vk - v)) / 2."""
    return 0.5 * (vk + v + (dk - dperp) / (vk - v))


def line_cells(v, dperp, among=None):
    """Every cell the axis line crosses within [0, 1], in order along it: the
    model index of each and the len + 1 positions of their walls (0 first, 1
    last).  v: each model's coordinate on the axis, dperp: its squared
    distance from the line; `among`: the indices of the only models that may
    own part of the line (all when None).

    Along the line x(t) the squared distance to model j is dperp_j +
    (t - v_j)^2 = t^2 + c_j - 2 v_j t with c_j = dperp_j + v_j^2, so the
    nearest model is the lowest of the lines c_j - 2 v_j t: the models of the
    lower convex hull of the points (v_j, c_j), in the order of v, each owning
    the line between its walls with its two hull neighbours (wall_positions,
    the search's walls)."""
    idx = np.arange(len(v)) if among is None else np.asarray(among)
    vc = v[idx]
    cc = dperp[idx] + vc * vc
    order = np.lexsort((cc, vc))
    vs, cs = vc[order], cc[order]
    # Of models at one coordinate only the lowest can be nearest.
    first = np.concatenate(([True], vs[1:] != vs[:-1]))
    order, vs, cs = order[first], vs[first], cs[first]
    hull = []
    xs, ys = vs.tolist(), cs.tolist()
    for i in range(len(xs)):
        xi, yi = xs[i], ys[i]
        while len(hull) >= 2:
            a, b = hull[-2], hull[-1]
            if (xs[b] - xs[a]) * (yi - ys[a]) - (ys[b] - ys[a]) * (xi - xs[a]) <= 0.0:
                hull.pop()
            else:
                break
        hull.append(i)
    cells = idx[order[hull]]
    walls = wall_positions(v[cells[:-1]], dperp[cells[:-1]], v[cells[1:]], dperp[cells[1:]])
    walls = np.maximum.accumulate(walls)  # a rounding never puts a wall before the last
    # A cell's part of the line: from the wall before it to the wall after it.
    inside = np.concatenate((walls > 0.0, [True])) & np.concatenate(([True], walls < 1.0))
    cells = cells[inside]
    walls = walls[(walls > 0.0) & (walls < 1.0)]
    return cells, np.concatenate(([0.0], walls, [1.0]))


def walk_cell(points, k, count, rng):
    """`count` new models in the cell of points[k]: a chain that starts at
    points[k]; each model is one pass over the axes in order, every step
    uniform in the cell's extent along that axis."""
    dims = points.shape[1]
    x = points[k].astype(float).copy()
    out = np.empty((count, dims))
    for s in range(count):
        d2 = ((points - x) ** 2).sum(axis=1)
        for axis in range(dims):
            lower, upper, dperp = axis_interval(points, k, x, d2, axis)
            if upper < lower:  # rounding at a wall: stay where the walk is
                lower = upper = x[axis]
            x[axis] = lower + rng.random() * (upper - lower)
            d2 = dperp + (points[:, axis] - x[axis]) ** 2
        out[s] = x
    return out


def ranking(misfits):
    """Indices from best to worst: lowest misfit first, NaN (failed models)
    last, ties in ensemble order."""
    key = np.where(np.isnan(misfits), np.inf, misfits)
    return np.lexsort((np.arange(len(key)), key))


def resample(points, misfits, count, cells, rng):
    """`count` new models in the cells of the `cells` best models: the
    better cells get the remainder of count / cells first."""
    order = ranking(misfits)[:min(cells, len(misfits))]
    share, extra = divmod(count, len(order))
    parts = []
    for rank, k in enumerate(order):
        n = share + (1 if rank < extra else 0)
        if n:
            parts.append(walk_cell(points, int(k), n, rng))
    return np.vstack(parts) if parts else np.empty((0, points.shape[1]))
