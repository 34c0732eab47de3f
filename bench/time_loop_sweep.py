#!/usr/bin/env python3
"""Runs heatramp on random variations of the bundled example and checks what
every run's tables hold: the thermal-history samples (param.dat line 9, the
size of thist.dat) against run_time/dtage, the relief snapshot of runs that
pass 2.5 Myr, and the temperatures of thist.dat, chist2.dat and every
isotN.dat: finite and at least the surface temperature, 25 degC (the upper
bound, the run's physical range, heatramp checks itself: a run that leaves
it ends with status 2, counted here as failed), at most --bound if given.

Each model draws the dip (30 to 80 degrees), the run time, the phase starts,
a fast phase and two phases of any rate from 0.02 to 2 km/Myr (slow phases
after the relief is built among them), the hanging-wall rates, the model
depth, the shear stress and the surface shape (seeded, so the same seed gives
the same models).  Models that heatramp refuses before its loop (status 1)
are counted and replaced by new draws until --models runs have been
accepted.

Usage: bench/time_loop_sweep.py [--models N] [--seed S] [--jobs J]
                                [--heatramp PATH] [--bound DEGC]
Prints one line per accepted model and a summary; exit status 1 when any
accepted run breaks a check.
"""

import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_INPUTS = os.path.join(ROOT, "tools", "make_inputs.py")
EXAMPLE = os.path.join(ROOT, "examples")


def draw(rng):
    """One model: name=value settings of tools/make_inputs.py."""
    run_time = rng.choice([3, 5, 8, 12])
    p2 = rng.uniform(0.2, 0.6) * run_time
    p3 = rng.uniform(0.65, 0.9) * run_time
    rates = [-10 ** rng.uniform(-1.7, 0.3) for _ in range(3)]
    rates[rng.randrange(3)] = -rng.uniform(1.5, 6.0)
    return {
        "fault_dip": f"{rng.uniform(30, 80):.2f}", "run_time": run_time,
        "start_age": run_time + 5, "model_depth": f"{rng.uniform(20, 40):.1f}",
        "shear_stress": f"{rng.uniform(0, 30):.1f}",
        "surface_shape": rng.choice(["base", "full", "quarter", "fifth"]),
        "phase1.footwall_rate": f"{rates[0]:.3f}",
        "phase1.hangingwall_rate": f"{rng.uniform(0, 1):.3f}",
        "phase2.start": f"{p2:.3f}", "phase2.footwall_rate": f"{rates[1]:.3f}",
        "phase2.hangingwall_rate": f"{rng.uniform(0, 1):.3f}",
        "phase3.start": f"{p3:.3f}", "phase3.footwall_rate": f"{rates[2]:.3f}",
        "phase3.hangingwall_rate": f"{rng.uniform(0, 0.5):.3f}",
        "phase4.start": run_time,
    }


def fixed_fields(path, width):
    """Every field of a table of fixed-width fields, as a flat array (a field
    of asterisks, an overflow, as NaN)."""
    with open(path, "rb") as f:
        lines = [l for l in f.read().split(b"\r\n") if l]
    cells = [l[k:k + width] for l in lines for k in range(0, len(l), width)]
    a = np.array(cells, dtype=f"S{width}")
    bad = np.char.find(a, b"*") >= 0
    a[bad] = b"nan"
    return a.astype(float)


def temperatures(folder):
    """Every temperature the run's tables hold (degC); -1.0 in an isotherm
    table (a node below 24 degC) is kept as -1.0."""
    parts = [fixed_fields(os.path.join(folder, "thist.dat"), 10)]
    parts += [fixed_fields(p, 10) for p in glob.glob(os.path.join(folder, "isot*.dat"))]
    with open(os.path.join(folder, "chist2.dat"), "rb") as f:
        for line in (l for l in f.read().split(b"\r\n") if l):
            fields = [line[k:k + 8] for k in range(8, len(line), 16)]
            parts.append(np.array([float("nan") if b"*" in x else float(x) for x in fields]))
    return np.concatenate(parts)


def run(model, heatramp, work):
    folder = tempfile.mkdtemp(dir=work)
    try:
        made = subprocess.run([sys.executable, MAKE_INPUTS, EXAMPLE, folder] +
                              [f"{k}={v}" for k, v in model.items()],
                              capture_output=True, text=True)
        if made.returncode:
            return {"refused": "inputs: " + made.stderr.strip()}
        env = dict(os.environ, OMP_NUM_THREADS="2", OMP_WAIT_POLICY="PASSIVE")
        done = subprocess.run([heatramp, "--quiet", "-C", folder], capture_output=True,
                              text=True, env=env)
        if done.returncode == 1:
            return {"refused": done.stderr.strip().splitlines()[-1]}
        if done.returncode:
            return {"failed": f"status {done.returncode}: {done.stderr.strip()}"}
        with open(os.path.join(folder, "param.dat")) as f:
            header = [float(x) for x in f.read().split()]
        run_time, samples, j1, j2 = header[4], int(header[8]), int(header[11]), int(header[9])
        t = temperatures(folder)
        return {"samples": samples, "expected": int(round(run_time / 0.1)),
                "thist_ok": os.path.getsize(os.path.join(folder, "thist.dat")) ==
                samples * (j2 - j1 + 1) * 10002,
                "snapshot": os.path.exists(os.path.join(folder, "surft2.dat")),
                "run_time": run_time, "t_min": float(np.nanmin(t)), "t_max": float(np.nanmax(t)),
                "non_finite": int(np.count_nonzero(~np.isfinite(t)))}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def accepted_runs(draw, run, rng, models, jobs, refused):
    """Drawn models run `jobs` at a time until `models` of them are accepted
    (not refused before the loop): yields (model, result) of each accepted
    one in draw order; the refusals' messages go into `refused`."""
    accepted = 0
    with ThreadPoolExecutor(jobs) as pool:
        while accepted < models:
            batch = [draw(rng) for _ in range(2 * (models - accepted))]
            for model, r in zip(batch, pool.map(run, batch)):
                if "refused" in r:
                    refused.append(r["refused"])
                    continue
                if accepted >= models:
                    continue
                accepted += 1
                yield model, r


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", type=int, default=50)
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--heatramp", default=os.path.join(ROOT, "build", "bin", "heatramp"))
    ap.add_argument("--bound", type=float, default=float("inf"),
                    help="highest temperature a table may hold, degC (default: no bound)")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="time-loop-sweep-")
    accepted, refused, broken, k = [], [], 0, 0
    try:
        for model, r in accepted_runs(draw, lambda m: run(m, a.heatramp, work), rng,
                                      a.models, a.jobs, refused):
            k += 1
            if "failed" in r:
                broken += 1
                print(f"{k:3d} FAILED {r['failed']}  {model}")
                continue
            ok = (r["samples"] >= r["expected"] and r["thist_ok"] and
                  (r["snapshot"] or r["run_time"] < 2.5) and r["non_finite"] == 0 and
                  r["t_min"] >= 25.0 and r["t_max"] <= a.bound)
            broken += not ok
            accepted.append(r)
            print(f"{k:3d} {'ok  ' if ok else 'BAD '} samples {r['samples']:3d}/"
                  f"{r['expected']:3d}  snapshot {'yes' if r['snapshot'] else 'no '}  "
                  f"T {r['t_min']:7.2f} .. {r['t_max']:8.2f} degC  dip {model['fault_dip']}"
                  f" rates {model['phase1.footwall_rate']} {model['phase2.footwall_rate']}"
                  f" {model['phase3.footwall_rate']} {model['surface_shape']}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lo = min(r["t_min"] for r in accepted)
    hi = max(r["t_max"] for r in accepted)
    print(f"{len(accepted)} accepted models ({broken} breaking a check), {len(refused)} refused "
          f"before the loop; table temperatures {lo:.3f} .. {hi:.3f} degC")
    reasons = {}
    for r in refused:
        key = " ".join(w for w in r.split(":")[0].split() if not any(c.isdigit() for c in w))
        reasons[key] = reasons.get(key, 0) + 1
    for key, n in sorted(reasons.items(), key=lambda x: -x[1]):
        print(f"  refused {n:3d}: {key}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
