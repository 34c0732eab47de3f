#!/usr/bin/python3
"""The time of an appraisal (tools/appraise) of a large ensemble on one core.

    bench/appraisal_speed.py [--models N] [--parameters D] [--work DIR]

Makes the out folder of a search of N models (default 10 000) over D values
(default 4) with the stand-in agefit of the tests (an analytic Gaussian
likelihood; the ensemble drawn by the search's own Neighbourhood Algorithm
in this process, no model run), then runs

    taskset -c 0 /usr/bin/time -f '%e s %M KB' tools/appraise CONFIG --no-reruns

with one thread for NumPy, and prints its line and the sampler's seconds from
appraisal.json (the default 40 walks of 50 + 500 sweeps)."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_inputs  # noqa: E402
from inversion import models_table, neighbourhood, search  # noqa: E402
from inversion import settings as cfg  # noqa: E402

NAMES = ["fault_dip", "phase2.footwall_rate", "shear_stress", "surface_heat_flow",
         "mantle_heat_flow", "heat_prod_depth"]
RANGES = [[40.0, 64.0], [-3.5, -1.5], [6.0, 30.0], [46.0, 78.0], [20.0, 40.0], [5.0, 15.0]]


def main(argv):
    ap = argparse.ArgumentParser(prog="appraisal_speed.py")
    ap.add_argument("--models", type=int, default=10000)
    ap.add_argument("--parameters", type=int, default=4, choices=range(1, len(NAMES) + 1))
    ap.add_argument("--work", default=None)
    a = ap.parse_args(argv)
    work = a.work or tempfile.mkdtemp(prefix="appraisal-speed-")
    os.makedirs(work, exist_ok=True)
    names, ranges = NAMES[:a.parameters], RANGES[:a.parameters]
    truth = {n: 0.5 * (lo + hi) for n, (lo, hi) in zip(names, ranges)}
    scale = {n: (hi - lo) / 8.0 for n, (lo, hi) in zip(names, ranges)}
    observed = os.path.join(work, "obs.json")
    with open(observed, "w") as f:
        json.dump({"truth": truth, "scale": scale}, f)
    out = os.path.join(work, "out")
    if os.path.exists(out):
        shutil.rmtree(out)
    initial, per = max(a.models // 10, 1), max(a.models // 20, 1)
    iterations = max(0, (a.models - initial + per - 1) // per)
    config = os.path.join(work, "search.yaml")
    with open(config, "w") as f:
        json.dump({"base": os.path.join(ROOT, "examples"), "observed": observed, "out": out,
                   "agefit": os.path.join(ROOT, "tests", "inversion", "agefit_standin.py"),
                   "parameters": dict(zip(names, ranges)), "misfit": "chi2",
                   "na": {"initial": initial, "per_iteration": per, "cells": per // 2 or 1,
                          "iterations": iterations}, "best": {"rerun": False}}, f)
    s, _, lock = search.prepare(config, make_inputs)
    lo, hi = np.array(s["lower"]), np.array(s["upper"])
    t = np.array([truth[n] for n in names])
    sd = np.array([scale[n] for n in names])
    table = models_table.Table(os.path.join(out, "models.csv"), search.table_layout(s))
    points = np.empty((0, len(names)))
    misfit = np.empty(0)
    first = 1
    for it in range(iterations + 1):
        rng = neighbourhood.generator(s["seed"], it)
        if it == 0:
            u = neighbourhood.first_generation(initial, len(names), rng)
        else:
            u = neighbourhood.resample(points, misfit, per, s["cells"], rng)
        u = u[:a.models - len(points)]
        v = lo + u * (hi - lo)
        chi2 = (((v - t) / sd) ** 2).sum(axis=1)
        for k, (row, c) in enumerate(zip(v, chi2)):
            values = {n: cfg.value_text(x) for n, x in zip(names, row)}
            table.add(models_table.row_of({"iteration": it, "id": first + k, "misfit": float(c),
                                           "terms": {}, "status": "ok", "message": "",
                                           "seconds": 0.0}, values, names, s["terms"]))
        first += len(u)
        points = np.vstack([points, u])
        misfit = np.concatenate([misfit, chi2])
        if len(points) >= a.models:
            break
    table.settle()
    table.close()
    lock.release()  # the appraisal takes the out folder's lock itself
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    command = ["/usr/bin/time", "-f", "%e s %M KB", sys.executable,
               os.path.join(ROOT, "tools", "appraise"), config, "--no-reruns", "--quiet"]
    if shutil.which("taskset"):
        command = ["taskset", "-c", "0"] + command
    done = subprocess.run(command, env=env, stderr=subprocess.PIPE, text=True)
    with open(os.path.join(out, "appraisal", "appraisal.json")) as f:
        result = json.load(f)
    print(f"{len(points)} models, {len(names)} parameters: tools/appraise {done.stderr.strip()} "
          f"(sampler {result['seconds']['sampler']} s, {result['samples']} samples)")
    if not a.work:
        shutil.rmtree(work)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
