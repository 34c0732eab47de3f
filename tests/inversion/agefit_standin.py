#!/usr/bin/env python3
"""A stand-in for agefit in the tests of the search: the same command line
(-C RUN --observed FILE --set NAME=VALUE ... --misfit KIND --threads N
--quiet --search-mode --thermal-cache FILE), the same files (predictions.csv,
misfit.json in RUN; the thermal-cache file made when missing) and exit
statuses, with an analytic misfit instead of the thermal model.

The observation file is JSON: {"truth": {name: value}, "scale": {name: s},
"refuse": [name, below, message], "sleep": seconds,
"defaults": {kinetic key: value}}.  Each value is taken
from --set or else from RUN's inputs (make_inputs.read_values); the misfit
is a quadratic bowl around the truth: chi2 = sum(((v - truth) / scale)^2).
A value below `refuse`'s limit is refused with its message (status 1)."""

import json
import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import make_inputs  # noqa: E402


def stop(message, status=1):
    print(f"agefit: {message}", file=sys.stderr)
    sys.exit(status)


def main(argv):
    run, observed, kind, sets = ".", None, "rms", {}
    k = 0
    while k < len(argv):
        a = argv[k]
        if a in ("-C", "--observed", "--set", "--misfit", "--threads", "--model-error"):
            if k + 1 >= len(argv):
                stop(f"{a} needs a value")
            v = argv[k + 1]
            if a == "-C":
                run = v
            elif a == "--observed":
                observed = v
            elif a == "--set":
                name, _, text = v.partition("=")
                sets[name] = text
            elif a == "--misfit":
                kind = v
            k += 2
        elif a in ("--quiet", "--search-mode"):
            k += 1
        elif a == "--thermal-cache":  # kept as agefit keeps it, with no model in it
            if k + 1 >= len(argv):
                stop(f"{a} needs a value")
            if not os.path.exists(argv[k + 1]):
                with open(argv[k + 1], "w") as f:
                    f.write("stand-in\n")
            k += 2
        else:
            stop(f"unknown option {a}")
    if observed is None:
        stop("--observed FILE is needed")
    try:
        with open(observed) as f:
            obs = json.load(f)
    except OSError as e:
        stop(f"{observed}: {e.strerror}", 2)
    except ValueError:
        stop(f"{observed}, row 1: not an observation file")
    if kind not in ("rms", "chi2", "reduced-chi2", "loglik"):
        stop(f"--misfit {kind}: unknown")
    try:
        values = make_inputs.read_values(run)
    except (OSError, make_inputs.InputError) as e:
        stop(f"{run}: {e}", 2)
    values.update(obs.get("defaults", {}))
    values.update(sets)
    refuse = obs.get("refuse")
    if refuse and float(values[refuse[0]]) < refuse[1]:
        stop(refuse[2])
    time.sleep(float(obs.get("sleep", 0)))
    names = sorted(obs["truth"])
    res = {n: (float(values[n]) - obs["truth"][n]) / obs["scale"][n] for n in names}
    chi2 = sum(r * r for r in res.values())
    n = len(names)
    totals = {"chi2": chi2, "n": n, "reduced_chi2": chi2 / n, "rms": math.sqrt(chi2 / n),
              "loglik": -0.5 * chi2}
    misfit = -totals["loglik"] if kind == "loglik" else totals[kind.replace("-", "_")]
    terms = {"misfit": misfit, "kind": kind, "totals": totals,
             "terms": [{"name": "ages", "n": n, "chi2": chi2, "rms": totals["rms"]}],
             "options": {"misfit": kind}, "model": {"bedrock_rows": n}}
    with open(os.path.join(run, "predictions.csv"), "w") as f:
        f.write("name,value,residual\n")
        f.writelines(f"{n},{values[n]},{res[n]!r}\n" for n in names)
    with open(os.path.join(run, "misfit.json"), "w") as f:
        json.dump(terms, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
