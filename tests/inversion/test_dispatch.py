#!/usr/bin/env python3
"""Tests of the local pool's order (tools/inversion/local_pool.py,
model_cost.py): the example's plan against heatramp's own figures (230 rows,
3306 passes; search-mode groups of 7, 10 and 4 as the C++ rule gives them),
the longest models first with ties by id, an idle tail counted per core, and
a pool that runs models in that order with the same results as any order."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import make_inputs  # noqa: E402
from inversion import local_pool, model_cost  # noqa: E402

EXAMPLE = os.path.join(HERE, "..", "..", "examples")


class Plan(unittest.TestCase):
    def test_the_example_as_heatramp_steps_it(self):
        values = make_inputs.read_values(EXAMPLE)
        nj, passes, steps, grouped = model_cost.plan(values, False)
        self.assertEqual(nj, 230)
        self.assertAlmostEqual(passes, 3306, delta=1.5)  # 1150 + 1725 + 431 passes
        self.assertAlmostEqual(steps, passes)
        self.assertEqual(grouped, 0.0)
        nj, passes, steps, grouped = model_cost.plan(values, True)
        # Phases of 2, 2 and 1 Myr in steps of 1/575, 1/862.5 and 1/431 Myr,
        # grouped by 7, 10 and 4.
        self.assertAlmostEqual(grouped, 1150 / 7 + 1725 / 10 + 431.25 / 4, delta=1.0)
        self.assertEqual(steps, 0.0)

    def test_steeper_and_longer_models_cost_more(self):
        values = make_inputs.read_values(EXAMPLE)
        base = model_cost.seconds(values, False)
        self.assertGreater(model_cost.seconds(dict(values, fault_dip="45"), False), 2 * base)
        self.assertLess(model_cost.seconds(dict(values, fault_dip="75"), False), base)
        self.assertLess(model_cost.seconds(values, True), 0.5 * base)
        # A model agefit will refuse costs next to nothing.
        self.assertEqual(model_cost.seconds(dict(values, fault_dip="x"), False),
                         model_cost.PER_MODEL)


class Order(unittest.TestCase):
    def test_longest_first_ties_by_id(self):
        models = [{"id": k, "cost": c} for k, c in enumerate([1.0, 3.0, 2.0, 3.0, 0.5], 1)]
        order = local_pool.dispatch_order(models, lambda m: m["cost"])
        self.assertEqual([m["id"] for m in order], [2, 4, 3, 1, 5])
        self.assertEqual(local_pool.dispatch_order(models, None), models)

    def test_idle_tail_per_core(self):
        # Three cores; two finish at 7 and 9 of an iteration ending at 10,
        # the third never ran a model.
        self.assertAlmostEqual(local_pool.idle_tail({"a": 7.0, "b": 9.0, "c": 10.0}, 3, 0.0, 10.0),
                               4.0)
        self.assertAlmostEqual(local_pool.idle_tail({"a": 10.0}, 3, 2.0, 10.0), 16.0)

    def test_results_do_not_depend_on_the_order(self):
        # The pool with a stand-in model run: every result comes back, each once.
        calls = []

        def run(setup, model, live=None):
            calls.append(model["id"])
            return {"id": model["id"], "value": model["id"] * 2}

        real = local_pool.model_run.run
        local_pool.model_run.run = run
        try:
            got = {}
            models = [{"id": k} for k in range(1, 21)]
            spent = local_pool.run_models({}, models, 1, lambda r: got.update({r["id"]: r}),
                                          cost=lambda m: m["id"] % 7)
        finally:
            local_pool.model_run.run = real
        self.assertEqual(sorted(got), list(range(1, 21)))
        self.assertEqual(calls, [m["id"] for m in local_pool.dispatch_order(
            models, lambda m: m["id"] % 7)])  # one core: exactly the dispatch order
        self.assertGreaterEqual(spent["wall"], 0.0)
        self.assertAlmostEqual(spent["idle_tail"], 0.0, places=6)


if __name__ == "__main__":
    unittest.main()
