#!/usr/bin/env python3
"""Measures the one-thread CPU seconds of agefit on random variations of the
bundled example (the models of bench/time_loop_sweep.py, in the exact and in
the search mode) and compares them with the search's estimate of a model's
cost (tools/inversion/model_cost.py): the least-squares coefficients of its
five terms over the measured models, and the estimate's error per model with
the coefficients model_cost.py holds.

Usage: bench/model_cost_fit.py [--models N] [--seed S] [--jobs J] [--agefit PATH]
"""

import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import make_inputs  # noqa: E402
import time_loop_sweep  # noqa: E402
from inversion import model_cost  # noqa: E402

OBSERVED = os.path.join(ROOT, "examples", "observations.csv")


def cpu_seconds(cmd, env):
    """User + system seconds of one child process."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime


def measure(model, agefit, work):
    folder = tempfile.mkdtemp(dir=work)
    try:
        files = make_inputs.build(os.path.join(ROOT, "examples"),
                                  {k: str(v) for k, v in model.items()})
        make_inputs.write(folder, files)
        values = make_inputs.read_values(folder)
        env = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE")
        out = []
        for search in (False, True):
            cmd = [agefit, "-C", folder, "--observed", OBSERVED, "--threads", "1", "--quiet"]
            status, seconds = cpu_seconds(cmd + (["--search-mode"] if search else []), env)
            if status != 0:
                return None
            out.append((values, search, seconds))
        return out
    except make_inputs.InputError:
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def terms(values, search):
    nj, passes, steps, grouped = model_cost.plan(values, search)
    return [1.0, passes, nj * passes, nj * steps, nj * grouped]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", type=int, default=24)
    ap.add_argument("--seed", type=int, default=35)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--agefit", default=os.path.join(ROOT, "build", "bin", "agefit"))
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="model-cost-fit-")
    runs = []
    try:
        with ThreadPoolExecutor(a.jobs) as pool:
            while len(runs) < 2 * a.models:
                batch = [time_loop_sweep.draw(rng) for _ in range(a.models)]
                for r in pool.map(lambda m: measure(m, a.agefit, work), batch):
                    if r and len(runs) < 2 * a.models:
                        runs += r
    finally:
        shutil.rmtree(work, ignore_errors=True)
    x = np.array([terms(v, s) for v, s, _ in runs])
    y = np.array([sec for _, _, sec in runs])
    coef, *_ = np.linalg.lstsq(x / y[:, None], np.ones(len(y)), rcond=None)  # relative errors
    print("least-squares coefficients (per model, per pass, per pass and row, per step and row, "
          "per grouped step and row):")
    print("  " + ", ".join(f"{c:.3g}" for c in coef))
    held = np.array([model_cost.PER_MODEL, model_cost.PER_PASS, model_cost.PER_PASS_ROW,
                     model_cost.PER_STEP_ROW, model_cost.PER_GROUP_ROW])
    for name, c in (("fitted", coef), ("model_cost.py", held)):
        err = x @ c / y - 1.0
        print(f"{name}: estimate / measured - 1 over {len(y)} runs: median |e| "
              f"{100 * np.median(np.abs(err)):.1f} %, largest {100 * np.max(np.abs(err)):.1f} %")
    order_ok = sum(1 for i in range(len(y)) for j in range(len(y))
                   if (y[i] > 1.2 * y[j]) and (x[i] @ held > x[j] @ held))
    pairs = sum(1 for i in range(len(y)) for j in range(len(y)) if y[i] > 1.2 * y[j])
    print(f"pairs more than 20 % apart put in the right order: {order_ok} of {pairs}")
    for (v, s, sec), e in zip(runs, x @ held / y - 1.0):
        print(f"  {'search' if s else 'exact '} dip {float(v['fault_dip']):5.1f} "
              f"{float(v['run_time']):4.0f} Myr  measured {sec:6.2f} s  estimate {100 * e:+5.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
