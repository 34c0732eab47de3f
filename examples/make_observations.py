#!/usr/bin/env python3
"""Makes the synthetic observations of the example, examples/observations.csv.

The "true" model is the example with a slightly different history: the
footwall of phase 2 rises at 3.3 km/Myr instead of 3.0 (agefit's
--set phase2.footwall_rate=-3.3), with the example's prehistory of 20 Myr
(agefit --prehistory 20: every rock held at its first temperature for 20 Myr
before the run, so rock the run never resets keeps an inherited age).  Its
predictions at 30 bedrock positions
(the surface at x = 8, 16, 24, 32, 40 and 46 km in four systems: apatite and
zircon (U-Th)/He, apatite and zircon fission track; and a borehole at x = 40 km
with AHe and AFT at 0.5, 1.5 and 2.5 km below the datum) and its detrital
distribution of the rock exposed at 7.0 Ma (AFT) become the observations,
with noise drawn from a seeded generator (numpy default_rng(25)):

  - bedrock ages: age_err_ma = 5 % of the predicted age for He, 8 % for
    fission track; age_ma = predicted + age_err_ma * N(0, 1);
  - AFT mean track lengths: mtl_err_um = 0.2 um, mtl_um = predicted +
    0.2 * N(0, 1);
  - detrital: 100 grains, each an age drawn from the model's distribution
    (inverse of its quantiles in misfit.json) plus 10 % of it times N(0, 1),
    with age_err_ma = 10 % of the measured age (as a laboratory reports a
    single-grain fission-track age);
  - confined track lengths of the AFT samples S16 and S40: 100 c-axis
    projected lengths each, drawn from the model's predicted length density
    of the sample's rock (length_predictions.csv: the inverse of its
    piecewise-linear cumulative distribution), to 0.01 um; the density is
    that of measured lengths already, so no noise is added.  These draws
    come last, so the rows above do not depend on them.

Usage: examples/make_observations.py [--agefit PATH] [--out FILE]
(defaults: build/bin/agefit, examples/observations.csv).
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
HISTORY = "phase2.footwall_rate=-3.3"
PREHISTORY = "20"   # Myr, the example's (examples/run_example.sh, examples/invert.yaml)
GRAIN_ERROR = 0.10
SEED = 25
LENGTH_SAMPLES = ("S16", "S40")
LENGTHS_PER_SAMPLE = 100


def positions():
    rows = []
    for x in (8, 16, 24, 32, 40, 46):
        for system in ("ahe", "zhe", "aft", "zft"):
            rows.append((f"S{x:02d}", system, x, ""))
    for depth in (0.5, 1.5, 2.5):
        for system in ("ahe", "aft"):
            rows.append((f"B40-{depth}", system, 40, -depth))
    return rows


def main(argv):
    ap = argparse.ArgumentParser(prog="make_observations.py")
    ap.add_argument("--agefit", default=os.path.join(ROOT, "build", "bin", "agefit"))
    ap.add_argument("--out", default=os.path.join(HERE, "observations.csv"))
    args = ap.parse_args(argv)
    agefit = args.agefit
    rng = np.random.default_rng(SEED)
    with tempfile.TemporaryDirectory() as run:
        for name in ("param2.in", "vhist2.in", "Denflex.in"):
            shutil.copy(os.path.join(HERE, name), run)
        pos = os.path.join(run, "positions.csv")
        with open(pos, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["sample", "system", "x_km", "elevation_km", "age_ma", "age_err_ma",
                        "deposition_age_ma", "length_um"])
            for sample, system, x, elev in positions():
                w.writerow([sample, system, x, elev, 1.0, 1.0, "", ""])
            w.writerow(["D7", "aft", "", "", 1.0, "", 7.0, ""])
            w.writerow(["D7", "aft", "", "", 2.0, "", 7.0, ""])
            for sample in LENGTH_SAMPLES:   # one length: the sample's predicted density
                w.writerow([sample, "aft", "", "", "", "", "", 15.0])
        subprocess.run([agefit, "-C", run, "--observed", pos, "--set", HISTORY,
                        "--prehistory", PREHISTORY, "--quiet"], check=True)
        with open(os.path.join(run, "predictions.csv"), newline="") as f:
            pred = [r for r in csv.DictReader(f) if r["kind"] == "bedrock"]
        with open(os.path.join(run, "misfit.json")) as f:
            quantiles = [t for t in json.load(f)["terms"]
                         if t["name"] == "detrital:D7"][0]["model_quantiles"]
        with open(os.path.join(run, "length_predictions.csv"), newline="") as f:
            densities = {r["sample"]: np.array([float(r[k]) for k in r if k.startswith("density_")])
                         for r in csv.DictReader(f)}

    out = args.out
    with open(out, "w", newline="") as f:
        f.write("# Synthetic observations of the example: made by examples/make_observations.py\n")
        f.write(f"# from the example with {HISTORY}, prehistory {PREHISTORY} Myr and seeded noise "
                "(see that script).\n")
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["sample", "system", "x_km", "elevation_km", "age_ma", "age_err_ma",
                    "mtl_um", "mtl_err_um", "deposition_age_ma", "length_um"])
        for r in pred:
            age = float(r["predicted_age_ma"])
            err = age * (0.05 if r["system"] in ("ahe", "zhe") else 0.08)
            mtl = mtl_err = ""
            if r["system"] == "aft" and r["predicted_mtl_um"]:
                mtl_err = 0.2
                mtl = f"{float(r['predicted_mtl_um']) + mtl_err * rng.standard_normal():.2f}"
            elev = r["elevation_km"] if r["sample"].startswith("B") else ""
            w.writerow([r["sample"], r["system"], r["x_km"], elev,
                        f"{age + err * rng.standard_normal():.3f}", f"{err:.3f}",
                        mtl, mtl_err, "", ""])
        q = np.array(quantiles)
        for u in rng.random(100):
            age = float(np.interp(u * 100.0, np.arange(101), q))
            measured = age * (1 + GRAIN_ERROR * rng.standard_normal())
            w.writerow(["D7", "aft", "", "", f"{measured:.3f}", f"{GRAIN_ERROR * measured:.3f}",
                        "", "", 7.0, ""])
        edges = np.arange(201) * 0.1   # the 0.1 um bins of the predicted density
        for sample in LENGTH_SAMPLES:
            cum = np.concatenate(([0.0], np.cumsum(densities[sample] * 0.1)))
            for u in rng.random(LENGTHS_PER_SAMPLE):
                length = float(np.interp(u * cum[-1], cum, edges))
                w.writerow([sample, "aft", "", "", "", "", "", "", "", f"{length:.2f}"])
    print(f"wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
