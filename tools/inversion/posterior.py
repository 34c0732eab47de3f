"""The posterior of a search's ensemble (NA-Bayes, Sambridge 1999b): each
model's likelihood from its misfit by the rule of the misfit kind, the
neighbourhood approximation (the posterior constant in each model's Voronoi
cell of the unit-scaled space, equal to that model's prior x likelihood; the
prior uniform in the search ranges) and a Gibbs sampler that draws from it:
along one axis at a time the cells the axis line crosses are found exactly
(neighbourhood.line_cells), the conditional density along the line is
piecewise constant, and the next coordinate is drawn from it."""

import math

import numpy as np

from . import neighbourhood

# -log L of a model from its misfit m (and N, the number of Gaussian data):
# the rule of each misfit kind agefit has.  Kinds that are distances between
# distributions have no likelihood; they need a stated temperature T
# (-log L = m / T).
LIKELIHOOD = {
    "loglik": ("L = exp(-misfit)", lambda m, n: m),
    "lengths-loglik": ("L = exp(-misfit)", lambda m, n: m),
    "loglik+lengths": ("L = exp(-misfit)", lambda m, n: m),
    "chi2": ("L = exp(-chi2 / 2)", lambda m, n: 0.5 * m),
    "reduced-chi2": ("L = exp(-N reduced_chi2 / 2)", lambda m, n: 0.5 * n * m),
    "rms": ("L = exp(-N rms^2 / 2)", lambda m, n: 0.5 * n * m * m),
}
DISTANCES = {
    "ks": "the sum of n D^2, the Kolmogorov-Smirnov distances of the detrital samples",
    "kuiper": "the sum of n V^2, the Kuiper statistics of the detrital samples",
    "rms+ks": "an rms plus the sum of n D^2 of the detrital samples",
    "lengths-ks": "the mean Kolmogorov-Smirnov distance of the track lengths",
    "lengths-kuiper": "the mean Kuiper statistic of the track lengths",
    "rms+lengths-ks": "an rms plus a Kolmogorov-Smirnov distance of track lengths",
}
NEEDS_N = ("rms", "reduced-chi2")


class NoLikelihood(Exception):
    """A misfit kind without a likelihood and no temperature given."""


def rule(kind, temperature):
    """The likelihood rule as text (for appraisal.json)."""
    if kind in LIKELIHOOD:
        text = LIKELIHOOD[kind][0]
        if temperature is None or temperature == 1.0:
            return text
        return f"{text}, its log divided by T = {temperature:g}"
    return f"L = exp(-misfit / T), T = {temperature:g} (a stated scale: {kind} is not a likelihood)"


def neg_log_likelihood(kind, misfit, n, temperature=None):
    """-log L of every model (NaN misfit: a failed model, +inf).  `n`: the
    number of Gaussian data of each model (rms and reduced-chi2 only)."""
    misfit = np.asarray(misfit, dtype=float)
    if kind in LIKELIHOOD:
        t = 1.0 if temperature is None else temperature
        value = LIKELIHOOD[kind][1](misfit, None if n is None else np.asarray(n, dtype=float)) / t
    elif kind in DISTANCES:
        if temperature is None:
            raise NoLikelihood(f"{kind} ({DISTANCES[kind]}) is not a likelihood; give the scale "
                               "of its misfit with --temperature T (L = exp(-misfit / T))")
        value = misfit / temperature
    else:
        raise NoLikelihood(f"{kind}: no likelihood rule for this misfit kind")
    return np.where(np.isfinite(value), value, np.inf)


def unique_models(points, nll):
    """Models at the same point of the space share one cell: the one of the
    highest likelihood is kept.  Returns the kept indices in ensemble order."""
    order = np.lexsort((np.arange(len(nll)), nll))
    _, first = np.unique(points[order], axis=0, return_index=True)
    return np.sort(order[first])


class Sampler:
    """The Gibbs sampler over the cells of `points` (n, d) in the unit cube,
    whose cell values are exp(logp) (logp: -inf for a cell of no mass)."""

    BINS = 16  # slabs along an axis for the bound on the cells a line can cross

    def __init__(self, points, logp):
        self.points = np.ascontiguousarray(points, dtype=float)
        self.logp = np.asarray(logp, dtype=float)
        self.n, self.dims = self.points.shape
        self.columns = [np.ascontiguousarray(self.points[:, a]) for a in range(self.dims)]
        nb = self.BINS
        self.edges = np.linspace(0.0, 1.0, nb + 1)
        self.slab = [np.minimum((c * nb).astype(np.int64), nb - 1) for c in self.columns]
        self.order = [np.argsort(c, kind="stable") for c in self.columns]
        self.starts = [np.searchsorted(c[o], self.edges[:-1]) for c, o in
                       zip(self.columns, self.order)]
        self.ends = [np.append(s[1:], self.n) for s in self.starts]
        gap = np.maximum(np.abs(np.arange(nb)[:, None] - np.arange(nb)[None, :]) - 1, 0) / nb
        self.gap2 = gap * gap
        self.line = None  # one dimension: the one line, its cells and walls

    def _among(self, a, dperp, k):
        """The models that may own part of the axis line.  A few models, the
        nearest to the line in each slab along the axis, bound the distance
        to the nearest model along the line (each distance is convex in t, so
        its largest value on a slab is at an end): only models with dperp
        within that bound can be nearest anywhere.  Of those, a model is kept
        when it is nearer than the few somewhere on the line: the difference
        of its squared distance and theirs is convex and piecewise linear in
        t, so its lowest value is at their walls or the line's ends."""
        if self.n <= 64:
            return None
        v = self.columns[a]
        o, starts, ends = self.order[a], self.starts[a], self.ends[a]
        ds = dperp[o]
        chosen = [k]
        for b in range(self.BINS):
            if ends[b] > starts[b]:
                chosen.append(int(o[starts[b] + int(np.argmin(ds[starts[b]:ends[b]]))]))
        chosen = np.unique(chosen)
        vs = v[chosen]
        d = dperp[chosen][:, None] + (self.edges[None, :] - vs[:, None]) ** 2
        bound = np.maximum(d[:, :-1], d[:, 1:]).min(axis=0)       # per slab
        reach = (bound[None, :] - self.gap2).max(axis=1)           # per slab of the model
        limit = reach[self.slab[a]]
        near = np.flatnonzero(dperp <= limit + 1e-12 * (1.0 + np.abs(limit)))
        few_cells, few_walls = neighbourhood.line_cells(v, dperp, chosen)
        t = few_walls
        few = (dperp[few_cells][:, None] + (t[None, :] - v[few_cells][:, None]) ** 2).min(axis=0)
        own = dperp[near][:, None] + (t[None, :] - v[near][:, None]) ** 2
        lead = (own - few[None, :]).min(axis=1)
        return near[lead <= 1e-12 * (1.0 + few.max())]

    def _cells(self, a, x, k, d2):
        v = self.columns[a]
        dperp = d2 - (v - x[a]) ** 2
        if self.dims == 1:
            if self.line is None:
                order = np.argsort(v, kind="stable")
                walls = np.concatenate(([0.0], 0.5 * (v[order][1:] + v[order][:-1]), [1.0]))
                self.line = (order, walls)
            return self.line[0], self.line[1], dperp
        cells, walls = neighbourhood.line_cells(v, dperp, self._among(a, dperp, k))
        return cells, walls, dperp

    def walk(self, start, steps, burn_in, rng, jumps=None):
        """One walk from model `start`: burn_in + steps sweeps over the axes
        (each after a proposed jump, when `jumps` is given); the points
        (steps, d) and cells (steps) of the last `steps` sweeps, and the
        number of jumps taken."""
        x = self.points[start].copy()
        k = int(start)
        out = np.empty((steps, self.dims))
        cells_out = np.empty(steps, dtype=np.int64)
        taken = 0
        for s in range(burn_in + steps):
            if jumps is not None:
                x, k, took = jumps.step(self, x, k, rng)
                taken += took
            d2 = ((self.points - x) ** 2).sum(axis=1)
            for a in range(self.dims):
                cells, walls, dperp = self._cells(a, x, k, d2)
                lp = self.logp[cells]
                width = np.diff(walls)
                mass = width * np.exp(lp - lp.max())
                cum = np.cumsum(mass)
                i = int(np.searchsorted(cum, rng.random() * cum[-1], side="right"))
                i = min(i, len(cells) - 1)
                while mass[i] <= 0.0:  # never a cell of no mass or width
                    i -= 1
                x[a] = walls[i] + rng.random() * width[i]
                k = int(cells[i])
                d2 = dperp + (self.columns[a] - x[a]) ** 2
            if s >= burn_in:
                out[s - burn_in] = x
                cells_out[s - burn_in] = k
        return out, cells_out, taken


class Jumps:
    """A Metropolis-Hastings jump between sweeps, so that a walk also moves
    between peaks that no axis line joins.  The proposal: a model j drawn
    with probability pi_j in proportion to its likelihood (the models within
    a factor e^-20 of the best), then a point around it, Gaussian with the
    distance h_j from model j to its nearest neighbour as the spread; its
    density q(x) = sum_j pi_j N(x; p_j, h_j^2 I) is known everywhere, and the
    jump from x to x' is taken with probability min(1, P(x') q(x) / (P(x)
    q(x'))), P the neighbourhood approximation.  So the jumps, like the
    sweeps, leave that posterior unchanged."""

    SPAN = 20.0

    def __init__(self, points, logp):
        top = np.max(logp[np.isfinite(logp)])
        self.centres = np.flatnonzero(logp >= top - self.SPAN)
        w = np.exp(logp[self.centres] - top)
        self.pi = w / w.sum()
        self.log_pi = np.log(self.pi)
        c = points[self.centres]
        near = np.empty(len(c))
        for i in range(0, len(c), 256):  # nearest other model of each centre
            d2 = ((c[i:i + 256, None, :] - points[None, :, :]) ** 2).sum(axis=2)
            d2[np.arange(d2.shape[0]), self.centres[i:i + 256]] = np.inf
            near[i:i + 256] = np.sqrt(d2.min(axis=1)) if len(points) > 1 else 1.0
        self.h = np.maximum(near, 1e-9)
        self.dims = points.shape[1]

    def log_q(self, points, x):
        d2 = ((points[self.centres] - x) ** 2).sum(axis=1)
        terms = self.log_pi - self.dims * np.log(self.h) - 0.5 * d2 / (self.h * self.h)
        top = terms.max()
        return top + math.log(np.exp(terms - top).sum())  # the common 2 pi factor left out

    def step(self, sampler, x, k, rng):
        j = rng.choice(len(self.centres), p=self.pi)
        y = sampler.points[self.centres[j]] + self.h[j] * rng.standard_normal(self.dims)
        u = rng.random()
        if not ((y >= 0.0).all() and (y <= 1.0).all()):
            return x, k, 0
        ky = int(np.argmin(((sampler.points - y) ** 2).sum(axis=1)))
        if not np.isfinite(sampler.logp[ky]):
            return x, k, 0
        ratio = (sampler.logp[ky] - sampler.logp[k] + self.log_q(sampler.points, x) -
                 self.log_q(sampler.points, y))
        if math.log(u) < ratio if u > 0.0 else True:
            return y, ky, 1
        return x, k, 0


def sample(points, logp, walks, steps, burn_in, rng, jumps=True):
    """`walks` walks, each from a model drawn with probability in proportion
    to its likelihood; returns the samples (walks * steps, d), their cells,
    the walk of each sample and the share of the jumps taken (None without
    jumps)."""
    sampler = Sampler(points, logp)
    finite = np.isfinite(logp)
    weight = np.zeros(len(logp))
    weight[finite] = np.exp(logp[finite] - logp[finite].max())
    starts = rng.choice(len(logp), size=walks, p=weight / weight.sum())
    mover = Jumps(sampler.points, sampler.logp) if jumps else None
    xs, cs, taken = [], [], 0
    for w in range(walks):
        x, c, t = sampler.walk(int(starts[w]), steps, burn_in, rng, mover)
        xs.append(x)
        cs.append(c)
        taken += t
    walk_of = np.repeat(np.arange(walks), steps)
    share = taken / (walks * (steps + burn_in)) if jumps else None
    return np.vstack(xs), np.concatenate(cs), walk_of, share


QUANTILES = (0.025, 0.16, 0.5, 0.84, 0.975)


def statistics(values, walk_of):
    """Per column: mean, sd, quantiles and the potential scale reduction R
    of the walks (Gelman and Rubin 1992: near 1 when the walks agree)."""
    out = []
    walks = np.unique(walk_of)
    for col in values.T:
        q = np.quantile(col, QUANTILES)
        r = None
        if len(walks) > 1:
            per = [col[walk_of == w] for w in walks]
            m = np.array([p.mean() for p in per])
            within = float(np.mean([p.var(ddof=1) for p in per]))
            steps = min(len(p) for p in per)
            between = steps * float(m.var(ddof=1))
            if within > 0:
                r = math.sqrt(((steps - 1) / steps * within + between / steps) / within)
        out.append({"mean": float(col.mean()), "sd": float(col.std(ddof=1)),
                    "median": float(q[2]), "q2.5": float(q[0]), "q16": float(q[1]),
                    "q84": float(q[3]), "q97.5": float(q[4]), "rhat": r})
    return out


def correlation(values):
    if values.shape[1] == 1:
        return np.ones((1, 1))
    sd = values.std(axis=0)
    c = np.corrcoef(values, rowvar=False)
    c[:, sd == 0] = np.nan
    c[sd == 0, :] = np.nan
    return c
