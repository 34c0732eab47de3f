#!/usr/bin/env python3
"""Runs agefit in the exact and in the search mode (--search-mode) on random
variations of the bundled example and compares them: a search-mode run that
fails where the exact one succeeds (the temperature range check stops an
unstable step) and the largest differences of the predicted ages, mean
track lengths and misfit.

The models are those of bench/time_loop_sweep.py (dips 30 to 80 degrees,
run times of 3 to 12 Myr, a fast phase and two of any rate from 0.02 to 2
km/Myr, the surface shapes; seeded), or with --slow every phase slow (0.02
to 1 km/Myr, rz at the bound of 4), against bedrock ages at the present
surface across the footwall in four systems with mean track lengths (the
exact model's own values with seeded noise of their errors, 0.3 Ma and 0.2
um, as the observed ones: the misfit of a model near the best).  A model the exact agefit
refuses or fails is drawn again.

Usage: bench/search_mode_sweep.py [--models N] [--seed S] [--jobs J]
                                  [--agefit PATH] [--slow]
Prints one line per model and the largest differences; exit status 1 when a
search-mode run fails or a difference exceeds 0.01 Ma, 0.02 um or 0.005.
"""

import argparse
import csv
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import time_loop_sweep  # noqa: E402

MAKE_INPUTS = os.path.join(ROOT, "tools", "make_inputs.py")
EXAMPLE = os.path.join(ROOT, "examples")
TOLERANCE = {"age": 0.01, "mtl": 0.02, "misfit": 0.005}


def draw_slow(rng):
    model = time_loop_sweep.draw(rng)
    for k in (1, 2, 3):
        model[f"phase{k}.footwall_rate"] = f"{-10 ** rng.uniform(-1.7, 0.0):.3f}"
    return model


def observations(path):
    with open(path, "w") as f:
        f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma,mtl_um,mtl_err_um\n")
        for x in (6, 14, 22, 30, 38, 44):
            for system in ("ahe", "zhe", "aft", "zft"):
                mtl = "14.0,0.2" if system == "aft" else ","
                f.write(f"S{x},{system},{x},,5.0,0.3,{mtl}\n")


def predictions(folder):
    with open(os.path.join(folder, "predictions.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    with open(os.path.join(folder, "misfit.json")) as f:
        misfit = json.load(f)["misfit"]
    return rows, misfit


def run(model, agefit, obs, work):
    folder = tempfile.mkdtemp(dir=work)
    try:
        made = subprocess.run([sys.executable, MAKE_INPUTS, EXAMPLE, folder] +
                              [f"{k}={v}" for k, v in model.items()],
                              capture_output=True, text=True)
        if made.returncode:
            return {"refused": "inputs: " + made.stderr.strip()}
        env = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="PASSIVE")
        out = {}
        for mode, extra in (("positions", []), ("exact", []), ("search", ["--search-mode"])):
            done = subprocess.run([agefit, "-C", folder, "--observed", obs, "--quiet",
                                   "--threads", "1"] + extra, capture_output=True, text=True,
                                  env=env)
            if mode == "positions" and done.returncode == 0:
                # The exact model's own ages and lengths with noise of their
                # errors as the observations: the misfit of a model near the best.
                rows, _ = predictions(folder)
                noise = random.Random(len(rows) + int(float(model["fault_dip"]) * 100))
                obs = os.path.join(folder, "observed.csv")
                with open(obs, "w") as f:
                    f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma,mtl_um,"
                            "mtl_err_um\n")
                    for r in rows:
                        length = r["predicted_mtl_um"]
                        mtl = f"{float(length) + noise.gauss(0, 0.2):.3f},0.2" if length else ","
                        age = float(r["predicted_age_ma"]) + noise.gauss(0, 0.3)
                        f.write(f"{r['sample']},{r['system']},{r['x_km']},,{age:.4f},0.3,{mtl}\n")
                continue
            if done.returncode:
                message = (done.stderr.strip().splitlines() or [""])[-1]
                if mode != "search":
                    return {"refused": f"exact status {done.returncode}: {message}"}
                return {"failed": f"search mode status {done.returncode}: {message}"}
            out[mode] = predictions(folder)
        (a, ma), (b, mb) = out["exact"], out["search"]
        d = {"age": 0.0, "mtl": 0.0, "misfit": abs(ma - mb)}
        for x, y in zip(a, b):
            d["age"] = max(d["age"], abs(float(x["predicted_age_ma"]) - float(y["predicted_age_ma"])))
            if x["predicted_mtl_um"] or y["predicted_mtl_um"]:
                if not (x["predicted_mtl_um"] and y["predicted_mtl_um"]):
                    d["mtl"] = float("inf")
                else:
                    d["mtl"] = max(d["mtl"], abs(float(x["predicted_mtl_um"]) -
                                                 float(y["predicted_mtl_um"])))
        return {"diff": d}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", type=int, default=40)
    ap.add_argument("--seed", type=int, default=34)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--agefit", default=os.path.join(ROOT, "build", "bin", "agefit"))
    ap.add_argument("--slow", action="store_true", help="every phase slow (0.02 to 1 km/Myr)")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    draw = draw_slow if a.slow else time_loop_sweep.draw
    work = tempfile.mkdtemp(prefix="search-mode-sweep-")
    obs = os.path.join(work, "observations.csv")
    observations(obs)
    done, failed, worst, refusals = 0, 0, {k: 0.0 for k in TOLERANCE}, []
    try:
        for model, r in time_loop_sweep.accepted_runs(draw, lambda m: run(m, a.agefit, obs, work),
                                                      rng, a.models, a.jobs, refusals):
            done += 1
            what = (f"dip {model['fault_dip']} rates {model['phase1.footwall_rate']} "
                    f"{model['phase2.footwall_rate']} {model['phase3.footwall_rate']} "
                    f"{model['run_time']} Myr {model['surface_shape']}")
            if "failed" in r:
                failed += 1
                print(f"{done:3d} FAILED {r['failed']}  {what}", flush=True)
                print("      " + " ".join(f"{k}={v}" for k, v in model.items()))
                continue
            d = r["diff"]
            bad = any(d[k] > TOLERANCE[k] for k in TOLERANCE)
            failed += bad
            for k in worst:
                worst[k] = max(worst[k], d[k])
            print(f"{done:3d} {'BAD ' if bad else 'ok  '} age {d['age']:.4f} Ma  "
                  f"mtl {d['mtl']:.4f} um  misfit {d['misfit']:.5f}  {what}", flush=True)
            if bad:
                print("      " + " ".join(f"{k}={v}" for k, v in model.items()))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{done} models ({failed} failing or beyond the bounds), {len(refusals)} drawn again; "
          f"largest differences: age {worst['age']:.4f} Ma, mtl {worst['mtl']:.4f} um, "
          f"misfit {worst['misfit']:.5f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
