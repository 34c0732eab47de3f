#!/usr/bin/env python3
"""Tests of the Neighbourhood Algorithm sampler (tools/inversion/neighbourhood.py):
every model drawn in a cell has that cell's model as its nearest neighbour;
the walk's interval on an axis is the cell's exact extent there (against a
bisection on nearest neighbours); the seed alone fixes the draws."""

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


def nearest(points, x):
    return int(np.argmin(((points - x) ** 2).sum(axis=1)))


class CellWalk(unittest.TestCase):
    def test_every_draw_lies_in_its_cell(self):
        """Many random ensembles, 2 to 8 dimensions, clustered and spread."""
        rng = np.random.default_rng(20260101)
        for dims in range(2, 9):
            for trial in range(12):
                n = int(rng.integers(5, 300))
                pts = rng.random((n, dims))
                if trial % 3 == 0:  # a tight cluster beside a sparse rest
                    pts[: n // 2] = 0.5 + 0.01 * rng.standard_normal((n // 2, dims))
                    pts = np.clip(pts, 0, 1)
                k = int(rng.integers(n))
                draws = na.walk_cell(pts, k, 25, np.random.default_rng(trial))
                self.assertTrue(((draws >= 0) & (draws <= 1)).all())
                for x in draws:
                    self.assertEqual(nearest(pts, x), k, f"dims {dims}, trial {trial}")

    def test_interval_is_the_exact_extent_of_the_cell(self):
        """The walk's bounds against an independent bisection on which model
        is nearest along the axis line."""
        rng = np.random.default_rng(7)
        for dims in (2, 3, 5, 8):
            for _ in range(20):
                pts = rng.random((60, dims))
                k = int(rng.integers(60))
                x = na.walk_cell(pts, k, 1, rng)[0]  # a point inside the cell
                axis = int(rng.integers(dims))
                d2 = ((pts - x) ** 2).sum(axis=1)
                lower, upper, _ = na.axis_interval(pts, k, x, d2, axis)

                def inside(t):
                    y = x.copy()
                    y[axis] = t
                    return nearest(pts, y) == k

                for end, outer in ((upper, 1.0), (lower, 0.0)):
                    if end == outer:
                        self.assertTrue(inside(outer))
                        continue
                    a, b = x[axis], outer  # a inside, b outside
                    self.assertFalse(inside(b))
                    for _ in range(60):
                        m = 0.5 * (a + b)
                        a, b = (m, b) if inside(m) else (a, m)
                    self.assertAlmostEqual(end, a, delta=1e-12)

    def test_one_dimension_cells_are_between_midpoints(self):
        pts = np.array([[0.1], [0.4], [0.5], [0.9]])
        rng = np.random.default_rng(3)
        draws = na.walk_cell(pts, 1, 2000, rng)[:, 0]
        self.assertGreaterEqual(draws.min(), 0.25)
        self.assertLessEqual(draws.max(), 0.45)
        # uniform over the cell: both ends are reached
        self.assertLess(draws.min(), 0.26)
        self.assertGreater(draws.max(), 0.44)

    def test_walk_of_a_lone_model_covers_the_cube(self):
        draws = na.walk_cell(np.array([[0.5, 0.5, 0.5]]), 0, 3000, np.random.default_rng(1))
        self.assertTrue((draws.min(axis=0) < 0.01).all() and (draws.max(axis=0) > 0.99).all())
        self.assertTrue(np.allclose(draws.mean(axis=0), 0.5, atol=0.02))


class Resampling(unittest.TestCase):
    def test_best_cells_get_the_models(self):
        rng = np.random.default_rng(11)
        pts = rng.random((50, 4))
        mis = rng.random(50)
        mis[[3, 9]] = np.nan  # failed models
        new = na.resample(pts, mis, 23, 5, na.generator(1, 2))
        self.assertEqual(new.shape, (23, 4))
        best = list(na.ranking(mis)[:5])
        owners = [nearest(pts, x) for x in new]
        # 23 = 5 * 4 + 3: the three best cells get five models, the others four
        self.assertEqual([owners.count(b) for b in best], [5, 5, 5, 4, 4])

    def test_failed_models_rank_last(self):
        mis = np.array([np.nan, 2.0, 1.0, np.nan, 1.0])
        self.assertEqual(list(na.ranking(mis)), [2, 4, 1, 0, 3])

    def test_same_seed_same_models(self):
        rng = np.random.default_rng(5)
        pts, mis = rng.random((40, 3)), rng.random(40)
        a = na.resample(pts, mis, 30, 6, na.generator(42, 3))
        b = na.resample(pts, mis, 30, 6, na.generator(42, 3))
        c = na.resample(pts, mis, 30, 6, na.generator(43, 3))
        d = na.resample(pts, mis, 30, 6, na.generator(42, 4))
        self.assertTrue(np.array_equal(a, b))
        self.assertFalse(np.array_equal(a, c))
        self.assertFalse(np.array_equal(a, d))
        self.assertTrue(np.array_equal(na.first_generation(10, 3, na.generator(42, 0)),
                                       na.first_generation(10, 3, na.generator(42, 0))))


if __name__ == "__main__":
    unittest.main()
