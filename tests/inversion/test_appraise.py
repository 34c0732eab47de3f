#!/usr/bin/env python3
"""End-to-end tests of tools/appraise.

  test_appraise.py analytic CASE SOURCE_DIR BIN_DIR WORK_DIR
      an NA search of 2000 models through the stand-in agefit
      (agefit_standin.py) on an analytic likelihood, then its appraisal:
        gauss2  a Gaussian in 2 dimensions with a correlation of 0.8 (misfit chi2)
        gauss4  a Gaussian in 4 dimensions (misfit rms: L = exp(-N rms^2 / 2))
        peaks   two Gaussian peaks of masses 0.3 and 0.7 (misfit loglik)
      The posterior means lie within 0.1 sigma of the truth, the standard
      deviations within 15 %, the correlation within 0.1 and each peak's
      mass within 10 %; the same seed gives the same numbers.  The
      envelopes: the stand-in's t-T path and ages are known functions of
      the values, so the bands must be the quantiles of those functions of
      the draws, and the best path the best model's.

  test_appraise.py requests SOURCE_DIR BIN_DIR WORK_DIR
      a small search, then the refused requests (a misfit kind without a
      likelihood, bad options, a folder without this search, a folder whose
      lock another process holds, a models.csv edited by hand), each with
      one line and nothing written; --temperature for a distance kind; a
      stopped set of reruns continued; the reruns scored against the
      search's copy of the observations (the file edited while they run),
      with the search's surface tolerance and prehistory.

  test_appraise.py synthetic SOURCE_DIR BIN_DIR WORK_DIR
      the real model: observations predicted for a known model of the small
      grid (tests/inversion/case) with noise, a search over four values (one
      the observations cannot see), its appraisal and envelopes: the known
      values within the 95 % intervals, the unseen value's marginal close to
      its prior, the known model's t-T path inside the 95 % envelope, the
      best model's path the path of its ages.

Status 77 (skipped) when NumPy, PyYAML or Matplotlib are missing."""

import csv
import json
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_invert import STANDIN, SYSTEMS, case_base, check, known_predictions  # noqa: E402


class Env:
    def __init__(self, source, bin_dir, work):
        self.source, self.bin_dir, self.work = source, bin_dir, work
        self.invert = os.path.join(source, "tools", "invert")
        self.appraise = os.path.join(source, "tools", "appraise")

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            json.dump(data, f)  # JSON is YAML
        return path

    def config(self, name, observed, parameters, misfit, na, **over):
        conf = {"base": os.path.join(self.source, "examples"), "observed": observed,
                "out": os.path.join(self.work, name), "bin_dir": self.bin_dir,
                "agefit": STANDIN, "parameters": parameters, "misfit": misfit, "na": na,
                "seed": 3, "run": {"cores": 4}, "best": {"rerun": False}}
        conf.update(over)
        return self.write(name + ".yaml", conf)

    def run(self, program, args, timeout=240):
        proc = subprocess.run([sys.executable, program] + args, cwd=self.work,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=timeout)
        return proc


def load(out):
    with open(os.path.join(out, "appraisal", "appraisal.json")) as f:
        return json.load(f)


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def quantile(values, q):
    """Linear interpolation between order statistics (NumPy's default)."""
    v = sorted(values)
    h = (len(v) - 1) * q
    lo = math.floor(h)
    return v[lo] + (h - lo) * (v[min(lo + 1, len(v) - 1)] - v[lo])


# The analytic cases: truth, scales, correlation, ranges (each truth 4 to 5
# sigma inside), the misfit kind.  The search resamples as many cells as it
# draws models, so that the ensemble covers the posterior (docs/inversion.md:
# a greedy search makes the approximation wider).
NA = {"initial": 500, "per_iteration": 300, "cells": 300, "iterations": 5}
GAUSS2 = {"truth": {"fault_dip": 52.0, "phase2.footwall_rate": -2.5},
          "scale": {"fault_dip": 3.0, "phase2.footwall_rate": 0.25},
          "correlation": [["fault_dip", "phase2.footwall_rate", 0.8]]}
RANGES2 = {"fault_dip": [37.0, 67.0], "phase2.footwall_rate": [-3.75, -1.25]}
GAUSS4 = {"truth": {"fault_dip": 52.0, "phase2.footwall_rate": -2.5, "shear_stress": 18.0,
                    "surface_heat_flow": 62.0},
          "scale": {"fault_dip": 3.0, "phase2.footwall_rate": 0.25, "shear_stress": 3.0,
                    "surface_heat_flow": 4.0}}
RANGES4 = {"fault_dip": [40.0, 64.0], "phase2.footwall_rate": [-3.5, -1.5],
           "shear_stress": [6.0, 30.0], "surface_heat_flow": [46.0, 78.0]}
PEAKS = {"truth": {"fault_dip": 0.0, "phase2.footwall_rate": 0.0},
         "peaks": [{"weight": 0.3, "truth": {"fault_dip": 45.0, "phase2.footwall_rate": -3.0},
                    "scale": {"fault_dip": 2.0, "phase2.footwall_rate": 0.15}},
                   {"weight": 0.7, "truth": {"fault_dip": 58.0, "phase2.footwall_rate": -2.0},
                    "scale": {"fault_dip": 2.0, "phase2.footwall_rate": 0.15}}]}
CASES = {"gauss2": (GAUSS2, RANGES2, "chi2"), "gauss4": (GAUSS4, RANGES4, "rms"),
         "peaks": (PEAKS, RANGES2, "loglik")}
DRAWS = 60


def search(env, case):
    obs, ranges, misfit = CASES[case]
    observed = env.write(f"{case}.json", obs)
    conf = env.config(case, observed, ranges, misfit, NA)
    done = env.run(env.invert, [conf, "--quiet"])
    check(done.returncode == 0, f"the {case} search: {done.returncode}\n{done.stderr}")
    return conf, os.path.join(env.work, case)


def analytic(env, case):
    import numpy as np
    obs, ranges, _ = CASES[case]
    conf, out = search(env, case)
    done = env.run(env.appraise, [conf, "--draws", str(DRAWS)])
    check(done.returncode == 0, f"appraise {case}: {done.returncode}\n{done.stderr}")
    check(done.stdout.startswith("appraise: 20000 samples of 2000 models;"), done.stdout)
    a = load(out)
    check(a["samples"] == 20000 and a["walks"] == 40, f"samples {a['samples']}")
    names = sorted(ranges)
    p = a["parameters"]
    if case == "peaks":
        # The 2-D marginal's bins to the nearer peak (in units of the
        # scales; the bins on the line between them hold next to nothing):
        # the masses against 0.3 and 0.7.
        pk = obs["peaks"]
        first = total = 0.0
        for r in rows(os.path.join(out, "appraisal", "marginal_pairs.csv")):
            centre = {r["parameter_x"]: 0.5 * (float(r["x_lower"]) + float(r["x_upper"])),
                      r["parameter_y"]: 0.5 * (float(r["y_lower"]) + float(r["y_upper"]))}
            d = [sum(((centre[n] - q["truth"][n]) / q["scale"][n]) ** 2 for n in names)
                 for q in pk]
            total += float(r["probability"])
            first += float(r["probability"]) if d[0] < d[1] else 0.0
        check(abs(total - 1) < 1e-3, f"the 2-D marginal holds {total}")
        for mass, want in ((first, 0.3), (total - first, 0.7)):
            check(abs(mass / want - 1) <= 0.1, f"peak mass {mass:.4f}, true {want}")
        summary = f"peak masses {first:.3f} and {total - first:.3f} (true 0.3, 0.7)"
    else:
        worst = {"mean": 0.0, "sd": 0.0}
        for n in names:
            truth, sd = obs["truth"][n], obs["scale"][n]
            dm = (p[n]["mean"] - truth) / sd
            ds = p[n]["sd"] / sd - 1
            check(abs(dm) <= 0.1, f"{n}: mean {p[n]['mean']}, truth {truth} ({dm:+.3f} sigma)")
            check(abs(ds) <= 0.15, f"{n}: sd {p[n]['sd']}, truth {sd} ({100 * ds:+.1f} %)")
            worst["mean"] = max(worst["mean"], abs(dm))
            worst["sd"] = max(worst["sd"], abs(ds))
            check(p[n]["q2.5"] < p[n]["q16"] < p[n]["median"] < p[n]["q84"] < p[n]["q97.5"],
                  f"{n}: quantiles out of order")
            check(p[n]["prior"] == ranges[n], f"{n}: prior {p[n]['prior']}")
        m = a["correlation"]["matrix"]
        for i, x in enumerate(names):
            for j, y in enumerate(names):
                want = 1.0 if i == j else next((r for u, v, r in obs.get("correlation", [])
                                                if {u, v} == {x, y}), 0.0)
                check(abs(m[i][j] - want) <= 0.1, f"correlation {x}, {y}: {m[i][j]}, true {want}")
        summary = (f"means within {worst['mean']:.3f} sigma, sds within "
                   f"{100 * worst['sd']:.1f} %")
        if obs.get("correlation"):
            summary += f", correlation {m[0][1]:.3f} (true 0.8)"
    for fig in ("marginals", "marginal_pairs", "misfit_by_iteration", "tt_paths_a", "age_bands"):
        path = os.path.join(out, "appraisal", "figures", fig + ".png")
        check(os.path.isfile(path) and os.path.getsize(path) > 5000, f"no figure {fig}")
    envelopes_of_standin(out, names, a)
    same_seed(env, conf, out)
    print(f"{case}: {summary}; envelopes and determinism checked")


def envelopes_of_standin(out, names, a):
    """The stand-in's path of sample "a": 25 + v (age - 7) + 2.5 degC
    weighted over its two nodes, v the first name's value; its ages: the
    values.  The bands must be the quantiles of these over the draws."""
    folder = os.path.join(out, "appraisal")
    draws = rows(os.path.join(folder, "draws.csv"))
    check(len(draws) == DRAWS and all(d["status"] == "ok" for d in draws), "draws.csv")
    check(a["reruns"]["draws"] == DRAWS and a["reruns"]["models"] <= DRAWS + 1, a["reruns"])
    ran = len([n for n in os.listdir(os.path.join(folder, "runs")) if n.endswith("-histories.csv")])
    check(ran == a["reruns"]["models"] and ran <= DRAWS + 1, f"{ran} reruns for {DRAWS} draws")
    slope = [float(d[names[0]]) for d in draws]
    best = a["parameters"][names[0]]["best"]
    for r in rows(os.path.join(folder, "tt_envelopes.csv"))[::40]:
        age = float(r["time_ma"])
        temps = [27.5 + v * (age - 7.0) for v in slope]
        for q in ("2.5", "16", "50", "84", "97.5"):
            want = quantile(temps, float(q) / 100)
            check(abs(float(r[f"temperature_q{q}"]) - want) < 2e-3,
                  f"t-T band q{q} at {age} Ma: {r[f'temperature_q{q}']}, draws give {want}")
        check(abs(float(r["best_temperature_c"]) - (27.5 + best * (age - 7.0))) < 2e-3,
              f"best path at {age} Ma: {r['best_temperature_c']}")
        check(abs(float(r["depth_q50"]) - (age - 7.0)) < 1e-3, f"depth at {age}: {r['depth_q50']}")
    for r in rows(os.path.join(folder, "age_bands.csv")):
        values = [float(d[r["sample"]]) for d in draws]
        want = quantile(values, 0.16)
        check(abs(float(r["q16"]) - want) < 1e-5, f"age band of {r['sample']}: {r['q16']}, {want}")
        check(float(r["best_ma"]) == a["parameters"][r["sample"]]["best"], "best predicted age")


def same_seed(env, conf, out):
    """The same seed gives the same appraisal; another seed other numbers."""
    folder = os.path.join(out, "appraisal")
    quick = ["--walks", "4", "--steps", "60", "--burn-in", "5", "--no-reruns", "--quiet"]
    results = []
    for seed in ("5", "5", "6"):
        done = env.run(env.appraise, [conf, "--seed", seed] + quick)
        check(done.returncode == 0, f"appraise --seed {seed}: {done.stderr}")
        a = load(out)
        a.pop("seconds")
        a.pop("reruns", None)
        with open(os.path.join(folder, "marginals.csv")) as f:
            results.append((a, f.read()))
    check(results[0] == results[1], "the same seed gave other numbers")
    check(results[0][0]["parameters"] != results[2][0]["parameters"],
          "another seed gave the same numbers")


def requests(env):
    observed = env.write("small.json", GAUSS2)
    na = {"initial": 40, "per_iteration": 20, "cells": 10, "iterations": 2}
    conf = env.config("small", observed, RANGES2, "chi2", na)
    out = os.path.join(env.work, "small")
    ks = env.config("small-ks", observed, RANGES2, "ks", na)
    other = env.config("other", observed, RANGES2, "chi2", na, seed=4,
                       out=os.path.join(env.work, "small"))
    none = env.config("none", observed, RANGES2, "chi2", na)
    cases = [
        ([conf, "--walks", "0"], "--walks 0: a whole number from 1 to"),
        ([conf, "--steps", "x"], "--steps x: a whole number"),
        ([conf, "--draws"], "--draws needs a value"),
        ([conf, "--temperature", "-1"], "--temperature -1: a number above 0"),
        ([conf, "--temperature", "nan"], "--temperature nan: a number above 0"),
        ([conf, "--bogus"], "unknown option --bogus"),
        ([conf, conf], "give one configuration file"),
        ([conf, "--walks", "10000", "--steps", "1000000"], "above 10000000 sweeps"),
        ([none], f"out: {os.path.join(env.work, 'none')} holds no search yet"),
    ]
    for args, expected in cases:
        done = env.run(env.appraise, args)
        lines = done.stderr.strip().splitlines()
        check(done.returncode == 1 and len(lines) == 1 and expected in lines[0],
              f"{args}: status {done.returncode}, {done.stderr!r}, expected {expected!r}")
        check(not os.path.exists(os.path.join(env.work, "none")), "a folder was made")
    done = env.run(env.invert, [conf, "--quiet"])
    check(done.returncode == 0, done.stderr)
    done = env.run(env.invert, [ks, "--quiet"])
    check(done.returncode == 0, done.stderr)

    # The out folder's lock held by another process (a search running):
    # refused, the holder named.
    sys.path.insert(0, os.path.join(env.source, "tools"))
    from inversion import out_folder
    lock = out_folder.take_lock(out)
    try:
        done = env.run(env.appraise, [conf, "--quiet"])
    finally:
        lock.release()
    lines = done.stderr.strip().splitlines()
    check(done.returncode == 1 and len(lines) == 1 and
          f"run.lock: invert (process {os.getpid()}) is running this search" in lines[0],
          f"appraise beside a running search: {done.returncode} {done.stderr!r}")
    check(not os.path.exists(os.path.join(out, "appraisal")), "a refused appraisal wrote its folder")
    # models.csv edited by hand: the search's own checks, one line naming the
    # file and the line (status 2), nothing written.
    table = os.path.join(out, "models.csv")
    with open(table, newline="") as f:
        original = f.read()
    rows_ = original.split("\n")
    head, row = rows_[0].split(","), rows_[2].split(",")
    row[head.index("fault_dip")] = "99"
    with open(table, "w", newline="") as f:
        f.write("\n".join(rows_[:2] + [",".join(row)] + rows_[3:]))
    done = env.run(env.appraise, [conf, "--quiet"])
    with open(table, "w", newline="") as f:
        f.write(original)
    lines = done.stderr.strip().splitlines()
    check(done.returncode == 2 and len(lines) == 1 and
          f"{table}, line 3: fault_dip '99': a number from 37 to 67 expected" in lines[0] and
          "Traceback" not in done.stderr,
          f"a hand-edited models.csv: {done.returncode} {done.stderr!r}")
    check(not os.path.exists(os.path.join(out, "appraisal")), "a refused appraisal wrote its folder")
    for args, expected in (
            ([ks], "misfit ks (the sum of n D^2, the Kolmogorov-Smirnov distances of the "
                   "detrital samples) is not a likelihood; give the scale of its misfit with "
                   "--temperature T"),
            ([other], "holds another search (other seed)")):
        done = env.run(env.appraise, args)
        lines = done.stderr.strip().splitlines()
        check(done.returncode == 1 and len(lines) == 1 and expected in lines[0],
              f"{args}: {done.returncode} {done.stderr!r}")
    check(not os.path.exists(os.path.join(env.work, "small-ks", "appraisal")),
          "a refused appraisal wrote its folder")
    done = env.run(env.appraise, [ks, "--temperature", "0.05", "--draws", "5", "--quiet"])
    check(done.returncode == 0, f"ks with a temperature: {done.stderr}")
    check("T = 0.05" in load(os.path.join(env.work, "small-ks"))["likelihood"], "rule text")

    # Reruns stopped part-way (a result line cut short, one table missing)
    # are continued: only what is missing runs again.
    done = env.run(env.appraise, [conf, "--draws", "12", "--quiet"])
    check(done.returncode == 0, done.stderr)
    first = load(out)
    runs = os.path.join(out, "appraisal", "runs")
    with open(os.path.join(runs, "results.jsonl")) as f:
        lines = sorted((json.loads(line)["id"], line) for line in f)
    with open(os.path.join(runs, "results.jsonl"), "w") as f:
        f.writelines([line for k, line in lines if 1 <= k <= 5] + [lines[-1][1][:20]])
    os.unlink(os.path.join(runs, "m1-histories.csv"))
    done = env.run(env.appraise, [conf, "--draws", "12"])
    check(done.returncode == 0, done.stderr)
    again = load(out)
    check(again["reruns"]["ran_now"] == again["reruns"]["models"] - 4,
          f"continued reruns: {again['reruns']}")
    for a in (first, again):
        a.pop("seconds")
        a["reruns"].pop("ran_now")
    check(first == again, "the continued appraisal differs")
    copy_of_observations(env, na)
    tolerance_and_prehistory(env, na)
    print(f"{len(cases) + 4} refused requests; ks with a temperature; reruns continued; the "
          "reruns scored against the search's copy of the observations, with its surface "
          "tolerance and prehistory")


def copy_of_observations(env, na):
    """The observation file edited while the reruns run changes none of them:
    they are scored against the search's copy, as its models are."""
    import time
    go = os.path.join(env.work, "go")
    with open(go, "w") as f:
        f.write("go\n")  # the search's own models run at once
    observed = env.write("wait.json", dict(GAUSS2, wait_for=go))
    conf = env.config("wait", observed, RANGES2, "chi2", na, run={"cores": 2})
    done = env.run(env.invert, [conf, "--quiet"])
    check(done.returncode == 0, done.stderr)
    os.unlink(go)
    out = os.path.join(env.work, "wait")
    work = os.path.join(out, "appraisal", "work")
    proc = subprocess.Popen([sys.executable, env.appraise, conf, "--draws", "12", "--quiet"],
                            cwd=env.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # Its first reruns wait for `go`: the file is edited meanwhile.
        deadline = time.monotonic() + 120
        while not (os.path.isdir(work) and os.listdir(work)) and time.monotonic() < deadline:
            time.sleep(0.02)
        check(proc.poll() is None, "the appraisal ended before its reruns could run")
        moved = dict(GAUSS2, truth={n: v + 1.0 for n, v in GAUSS2["truth"].items()}, wait_for=go)
        with open(observed + ".tmp", "w") as f:
            json.dump(moved, f)
        os.replace(observed + ".tmp", observed)
    finally:
        with open(go, "w") as f:
            f.write("go\n")
    _, err = proc.communicate(timeout=200)
    check(proc.returncode == 0, f"the appraisal: {proc.returncode} {err}")
    runs = os.path.join(out, "appraisal", "runs")
    tables = [n for n in os.listdir(runs) if n.endswith("-predictions.csv")]
    check(len(tables) >= 5, f"reruns: {tables}")
    for name in tables:
        for r in rows(os.path.join(runs, name)):
            check(float(r["age_ma"]) == GAUSS2["truth"][r["sample"]],
                  f"{name}: scored against the edited observation file ({r['age_ma']})")


def tolerance_and_prehistory(env, na):
    """The reruns get the search's surface tolerance and fixed prehistory, as
    its models do: a sample 0.2 km above the surface, refused at agefit's
    0.1 km, and paths that begin 2.5 Myr before the run."""
    observed = env.write("above.json", dict(GAUSS2, above_surface=0.2))
    conf = env.config("above", observed, RANGES2, "chi2", na, surface_tolerance=0.3,
                      fixed={"prehistory": 2.5})
    done = env.run(env.invert, [conf, "--quiet"])
    check(done.returncode == 0, f"the search with a surface tolerance: {done.stderr}")
    done = env.run(env.appraise, [conf, "--draws", "6", "--quiet"])
    check(done.returncode == 0, f"the appraisal with a surface tolerance: {done.stderr}")
    out = os.path.join(env.work, "above")
    a = load(out)
    check(a["reruns"]["failed"] == 0, f"reruns refused: {a['reruns']}")
    band = rows(os.path.join(out, "appraisal", "tt_envelopes.csv"))
    check(float(band[0]["time_ma"]) == 12.5 and int(band[0]["draws"]) == 6,
          f"the envelope begins at {band[0]['time_ma']} Ma with {band[0]['draws']} draws")


# The synthetic search of the real model: the known model of
# tests/inversion/case, observations with 2 % errors and noise.
KNOWN = {"phase1.footwall_rate": -4.0, "phase2.start": 1.5, "phase2.footwall_rate": -2.0}
RANGES_REAL = {"phase1.footwall_rate": [-6.0, -2.0], "phase2.start": [0.6, 2.4],
               "phase2.footwall_rate": [-4.0, -0.5], "zhe-reiners.ea": [150.0, 190.0]}
UNSEEN = "zhe-reiners.ea"  # no zhe-reiners row: the ages do not depend on it
POSITIONS = [(x, "") for x in (8, 16, 24, 32, 40, 46)] + [(30, e) for e in (1.0, -0.5, -2.0)]
ERROR = 0.02


def synthetic(env):
    import numpy as np
    base = case_base(env)
    known = os.path.join(env.work, "known")
    predicted = known_predictions(env, base, POSITIONS,
                                  ("--histories", os.path.join(known, "histories.csv")))
    rng = np.random.default_rng(32)
    observed = os.path.join(env.work, "observed.csv")
    with open(observed, "w") as f:
        f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma\n")
        for (x, e), r in zip([p for p in POSITIONS for _ in SYSTEMS],
                             predicted):
            age = float(r["predicted_age_ma"])
            err = ERROR * age
            f.write(f"{r['sample']},{r['system']},{x},{e},{age + err * rng.standard_normal():.4f},"
                    f"{err:.4f}\n")
    out = os.path.join(env.work, "real")
    conf = env.write("real.yaml", {
        "base": base, "observed": observed, "out": out, "bin_dir": env.bin_dir,
        "parameters": RANGES_REAL, "misfit": "chi2", "seed": 2, "run": {"cores": 4},
        "na": {"initial": 200, "per_iteration": 100, "cells": 100, "iterations": 5},
        "best": {"systems": ["aft"], "plots": False, "threads": 2}})
    done = env.run(env.invert, [conf, "--quiet"], timeout=400)
    check(done.returncode == 0, f"the synthetic search: {done.returncode}\n{done.stderr}")
    # The default 100 draws: the 2.5 and 97.5 % quantiles of 40 draws lie
    # between their two most extreme paths, and a surface sample's path
    # (surfaced and buried rock mixed) left them at a few times of the run.
    done = env.run(env.appraise, [conf, "--draws", "100"], timeout=300)
    check(done.returncode == 0, f"appraise: {done.returncode}\n{done.stderr}")
    a = load(out)
    p = a["parameters"]
    for name, value in KNOWN.items():
        check(p[name]["q2.5"] <= value <= p[name]["q97.5"],
              f"{name}: known {value} outside the 95 % interval [{p[name]['q2.5']}, "
              f"{p[name]['q97.5']}]")
    # The unseen value: a flat marginal, mean and sd of the uniform prior.
    lo, hi = RANGES_REAL[UNSEEN]
    u = p[UNSEEN]
    check(abs(u["mean"] - 0.5 * (lo + hi)) <= 0.1 * (hi - lo), f"{UNSEEN}: mean {u['mean']}")
    check(abs(u["sd"] / ((hi - lo) / math.sqrt(12)) - 1) <= 0.2, f"{UNSEEN}: sd {u['sd']}")
    dens = [float(r["probability"]) for r in rows(os.path.join(out, "appraisal", "marginals.csv"))
            if r["parameter"] == UNSEEN]
    halves = [sum(dens[:20]), sum(dens[20:])]
    check(min(halves) >= 0.35, f"{UNSEEN}: the halves of its marginal hold {halves}")
    # The best model's path in the envelope is the path its ages were
    # computed from: best/histories.csv, written by the rerun that wrote
    # best/predictions.csv.
    check(a["reruns"]["best_from"] == os.path.join("best", "histories.csv"), a["reruns"])
    check(a["reruns"]["models"] <= 100, f"{a['reruns']['models']} reruns for 100 draws")
    from inversion import envelopes
    best_blocks = envelopes.read_histories(os.path.join(out, "best", "histories.csv"))
    truth_blocks = envelopes.read_histories(os.path.join(known, "histories.csv"))
    bands = {}
    for r in rows(os.path.join(out, "appraisal", "tt_envelopes.csv")):
        bands.setdefault((r["sample"], int(r["line"])), []).append(r)
    outside = []
    for key, band in bands.items():
        grid = np.array([float(r["time_ma"]) for r in band])
        best_t, _ = envelopes.weighted_path(best_blocks[key], grid)
        shown = np.array([float(r["best_temperature_c"]) for r in band])
        check(np.abs(best_t - shown).max() < 6e-4, f"{key}: the best path is not best/'s")
        true_t, _ = envelopes.weighted_path(truth_blocks[key], grid)
        lo95 = np.array([float(r["temperature_q2.5"]) for r in band])
        hi95 = np.array([float(r["temperature_q97.5"]) for r in band])
        share = float(np.mean((true_t >= lo95 - 1e-3) & (true_t <= hi95 + 1e-3)))
        outside.append((key[0], share))
    check(all(share == 1.0 for _, share in outside),
          f"the known model's path leaves the 95 % envelope: {outside}")
    print("synthetic: " + ", ".join(f"{n} {p[n]['q2.5']:.3g} to {p[n]['q97.5']:.3g} (known {v})"
                                    for n, v in KNOWN.items())
          + f"; {UNSEEN} mean {u['mean']:.1f}, sd {u['sd']:.1f} (prior {0.5 * (lo + hi):.0f}, "
          f"{(hi - lo) / math.sqrt(12):.1f}); the known paths inside the 95 % envelopes of "
          f"{len(bands)} samples")


def main():
    try:
        import numpy, yaml, matplotlib  # noqa: F401
    except ImportError:
        print("SKIPPED: NumPy, PyYAML or Matplotlib missing (bash tools/install_missing.sh search)")
        return 77
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    args = sys.argv[3:] if mode == "analytic" else sys.argv[2:]
    if mode not in ("analytic", "requests", "synthetic") or len(args) != 3 or \
            (mode == "analytic" and sys.argv[2] not in CASES):
        print("usage: test_appraise.py analytic gauss2|gauss4|peaks | requests | synthetic "
              "SOURCE_DIR BIN_DIR WORK_DIR")
        return 1
    env = Env(*map(os.path.abspath, args))
    sys.path.insert(0, os.path.join(env.source, "tools"))
    if os.path.isdir(env.work):
        shutil.rmtree(env.work)
    os.makedirs(env.work)
    if mode == "analytic":
        analytic(env, sys.argv[2])
    elif mode == "requests":
        requests(env)
    else:
        synthetic(env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
