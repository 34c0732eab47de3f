#!/usr/bin/env python3
"""Tests of the appraisal's posterior (tools/inversion/posterior.py): the
cells an axis line crosses against a brute-force nearest-model search; the
sampler's draws against the neighbourhood approximation computed exactly on
a small ensemble (with and without the jumps between sweeps); the
likelihood rule of every misfit kind; duplicates; the statistics."""

import math
import os
import sys
import unittest

try:
    import numpy as np
except ImportError:
    print("SKIPPED: NumPy is not installed (bash tools/install_missing.sh search)")
    sys.exit(77)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from inversion import neighbourhood as na  # noqa: E402
from inversion import posterior  # noqa: E402


def nearest_along(points, x, axis, ts):
    line = np.repeat(x[None, :], len(ts), axis=0)
    line[:, axis] = ts
    return np.array([int(np.argmin(((points - p) ** 2).sum(axis=1))) for p in line])


class LineCells(unittest.TestCase):
    def test_cells_are_the_nearest_models_along_the_line(self):
        """Random ensembles of 2 to 6 dimensions, spread and clustered (as a
        search leaves them), large enough that the sampler narrows the
        models it looks at: every point of the line lies in the cell of its
        nearest model, except within 1e-9 of a wall."""
        rng = np.random.default_rng(32)
        ts = np.linspace(0.0, 1.0, 1501)
        for trial in range(60):
            dims = int(rng.integers(2, 7))
            n = int(rng.integers(100, 1500))
            pts = rng.random((n, dims))
            if trial % 2:
                m = 3 * n // 4
                pts[:m] = np.clip(0.4 + 0.03 * rng.standard_normal((m, dims)), 0, 1)
            sampler = posterior.Sampler(pts, np.zeros(n))
            k = int(rng.integers(n))
            x = na.walk_cell(pts, k, 1, rng)[0]
            axis = int(rng.integers(dims))
            d2 = ((pts - x) ** 2).sum(axis=1)
            cells, walls, _ = sampler._cells(axis, x, k, d2)
            self.assertEqual(walls[0], 0.0)
            self.assertEqual(walls[-1], 1.0)
            self.assertTrue((np.diff(walls) >= 0).all())
            at = np.minimum(np.searchsorted(walls, ts, side="right") - 1, len(cells) - 1)
            near = nearest_along(pts, x, axis, ts)
            off_wall = np.abs(ts[:, None] - walls[None, :]).min(axis=1) > 1e-9
            wrong = (cells[at] != near) & off_wall
            self.assertFalse(wrong.any(), f"trial {trial}: {dims} dims, {n} models, "
                                          f"{int(wrong.sum())} points in the wrong cell")
            self.assertIn(k, cells.tolist())

    def test_walls_are_the_searchs_walls(self):
        """The wall between two neighbouring cells is where the search's
        cell interval ends (neighbourhood.axis_interval)."""
        rng = np.random.default_rng(4)
        pts = rng.random((80, 3))
        x = na.walk_cell(pts, 5, 1, rng)[0]
        d2 = ((pts - x) ** 2).sum(axis=1)
        lower, upper, dperp = na.axis_interval(pts, 5, x, d2, 1)
        cells, walls = na.line_cells(pts[:, 1], dperp)
        i = cells.tolist().index(5)
        self.assertEqual(walls[i], lower)
        self.assertEqual(walls[i + 1], upper)

    def test_one_dimension(self):
        cells, walls = na.line_cells(np.array([0.9, 0.1, 0.5, 0.4]), np.zeros(4))
        self.assertEqual(cells.tolist(), [1, 3, 2, 0])
        np.testing.assert_allclose(walls, [0.0, 0.25, 0.45, 0.7, 1.0])


class Sampler(unittest.TestCase):
    def exact(self, pts, logp, grid=400):
        """Mean, sd and mass per model of the neighbourhood approximation on
        a fine grid of the unit square."""
        g = (np.arange(grid) + 0.5) / grid
        xy = np.array(np.meshgrid(g, g, indexing="ij")).reshape(2, -1).T
        near = np.argmin(((xy[:, None, :] - pts[None, :, :]) ** 2).sum(axis=2), axis=1)
        p = np.exp(logp[near] - logp.max())
        p /= p.sum()
        mean = (p[:, None] * xy).sum(axis=0)
        sd = np.sqrt((p[:, None] * (xy - mean) ** 2).sum(axis=0))
        return mean, sd, np.bincount(near, weights=p, minlength=len(pts))

    def test_draws_follow_the_neighbourhood_approximation(self):
        """Two separate groups of cells (one of them holding some 28 % of the
        mass) and one cell of no mass: the draws' mean, sd and the share of
        each group and cell, with and without jumps, against the exact
        values; the draws never enter the cell of no mass."""
        rng = np.random.default_rng(11)
        pts = rng.random((60, 2))
        pts[:20] = 0.2 + 0.08 * rng.random((20, 2))
        pts[20:40] = 0.7 + 0.08 * rng.random((20, 2))
        logp = -0.5 * np.minimum(((pts - 0.24) ** 2).sum(axis=1),
                                 ((pts - 0.74) ** 2).sum(axis=1) - 0.0035) / 0.05 ** 2
        logp[50] = -np.inf
        mean, sd, mass = self.exact(pts, logp)
        for jumps in (True, False):
            x, cells, walks, share = posterior.sample(pts, logp, 60, 400, 20,
                                                      np.random.default_rng(2), jumps)
            self.assertEqual(x.shape, (24000, 2))
            self.assertNotIn(50, cells.tolist())
            np.testing.assert_allclose(x.mean(axis=0), mean, atol=0.03)
            np.testing.assert_allclose(x.std(axis=0), sd, rtol=0.05)
            got = np.bincount(cells, minlength=60) / len(cells)
            first = got[:20].sum()
            self.assertAlmostEqual(first, mass[:20].sum(), delta=0.05, msg=f"jumps {jumps}")
            self.assertLess(np.abs(got - mass).max(), 0.025)
            near = np.argmin(((x[:, None, :] - pts[None, :, :]) ** 2).sum(axis=2), axis=1)
            self.assertTrue((near == cells).all())
            if jumps:
                self.assertGreater(share, 0.05)
            else:
                self.assertIsNone(share)

    def test_same_seed_same_draws(self):
        rng = np.random.default_rng(1)
        pts = rng.random((300, 3))
        logp = -((pts - 0.5) ** 2).sum(axis=1) / 0.02
        a = posterior.sample(pts, logp, 3, 40, 5, np.random.default_rng(9))
        b = posterior.sample(pts, logp, 3, 40, 5, np.random.default_rng(9))
        c = posterior.sample(pts, logp, 3, 40, 5, np.random.default_rng(10))
        np.testing.assert_array_equal(a[0], b[0])
        self.assertFalse(np.array_equal(a[0], c[0]))


class Likelihood(unittest.TestCase):
    def test_rule_of_every_kind(self):
        m, n = np.array([2.0, np.nan]), np.array([10.0, 10.0])
        cases = {"loglik": 2.0, "lengths-loglik": 2.0, "loglik+lengths": 2.0, "chi2": 1.0,
                 "reduced-chi2": 10.0, "rms": 20.0}
        for kind, nll in cases.items():
            got = posterior.neg_log_likelihood(kind, m, n)
            self.assertEqual(got[0], nll, kind)
            self.assertEqual(got[1], math.inf, kind)  # a failed model
            self.assertEqual(posterior.neg_log_likelihood(kind, m, n, 4.0)[0], nll / 4.0)
        for kind in ("ks", "kuiper", "rms+ks", "lengths-ks", "lengths-kuiper", "rms+lengths-ks"):
            with self.assertRaises(posterior.NoLikelihood) as e:
                posterior.neg_log_likelihood(kind, m, n)
            self.assertIn("is not a likelihood; give the scale", str(e.exception))
            self.assertEqual(posterior.neg_log_likelihood(kind, m, n, 0.5)[0], 4.0)
        self.assertEqual(set(cases) | set(posterior.DISTANCES),
                         set(__import__("inversion.settings", fromlist=["MISFITS"]).MISFITS))

    def test_duplicates_keep_the_better_model(self):
        pts = np.array([[0.1, 0.2], [0.5, 0.5], [0.1, 0.2], [0.5, 0.5]])
        nll = np.array([3.0, np.inf, 1.0, 2.0])
        self.assertEqual(posterior.unique_models(pts, nll).tolist(), [2, 3])


class Statistics(unittest.TestCase):
    def test_moments_quantiles_and_walks(self):
        rng = np.random.default_rng(5)
        values = rng.standard_normal((40000, 2)) * [1.0, 3.0] + [2.0, -1.0]
        walk_of = np.repeat(np.arange(4), 10000)
        s = posterior.statistics(values, walk_of)
        self.assertAlmostEqual(s[0]["mean"], 2.0, delta=0.02)
        self.assertAlmostEqual(s[1]["sd"], 3.0, delta=0.05)
        self.assertAlmostEqual(s[0]["q2.5"], 2.0 - 1.96, delta=0.05)
        self.assertAlmostEqual(s[1]["q84"], -1.0 + 3.0 * 0.9945, delta=0.1)
        self.assertLess(abs(s[0]["rhat"] - 1.0), 0.01)
        # Walks that disagree: R far above 1.
        shifted = values.copy()
        shifted[walk_of == 0, 0] += 3.0
        self.assertGreater(posterior.statistics(shifted, walk_of)[0]["rhat"], 1.5)
        c = posterior.correlation(np.column_stack([values[:, 0], values[:, 0] + values[:, 1] / 3]))
        self.assertAlmostEqual(c[0, 1], 1 / math.sqrt(2), delta=0.01)


if __name__ == "__main__":
    unittest.main()
