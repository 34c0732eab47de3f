#!/usr/bin/python3 -S
"""A stand-in for agefit in the tests of the search and the appraisal: the
same command line (-C RUN --observed FILE --set NAME=VALUE ... --misfit KIND
--model-error F --surface-tolerance KM --profiles --histories FILE --threads
N --quiet --search-mode --thermal-cache FILE), the same files
(predictions.csv, misfit.json in RUN, the histories table; the thermal-cache
file made when missing) and exit statuses, with an analytic likelihood
instead of the thermal model.

The observation file is JSON: {"truth": {name: value}, "scale": {name: s},
"correlation": [[name, name, rho], ...], "peaks": [{"weight": w, "truth":
{...}, "scale": {...}}, ...], "refuse": [name, below, message], "sleep":
seconds, "defaults": {kinetic key: value}, "wait_for": path, "above_surface":
km}.  Each value is taken from --set or else from RUN's inputs
(make_inputs.read_values).  A sample `above_surface` km above the land
surface is refused, as agefit refuses it, unless --surface-tolerance (default
0.1) allows it.

  - truth and scale (and correlation): a Gaussian, chi2 = r' C^-1 r with
    r = value - truth and C from the scales and correlations; loglik =
    -chi2 / 2.
  - peaks: a mixture of such Gaussians (each normalised, so that a weight is
    the peak's mass); loglik = log of the mixture's density and chi2 =
    -2 loglik.
Every misfit kind of agefit is accepted: rms, chi2, reduced-chi2 and loglik
as agefit forms them (N = the number of truth names); the distance kinds
(ks, kuiper, lengths-..., rms+...) are the rms here.  A value below
`refuse`'s limit is refused with its message (status 1).

A model (a run given --set values; not the base model the search checks
first) waits until the file `wait_for` exists (at most 120 s), and with
AGEFIT_STANDIN_EXIT=N in its environment ends with status N at once, as
agefit does when SIGINT (130) or SIGTERM (143) ends it.

predictions.csv has agefit's columns: one bedrock row per truth name (sample
= the name, system ahe, x_km 10 k, elevation_km -k, age_ma the truth,
age_err_ma the scale, predicted_age_ma the value).  --histories writes one
sample "a" interpolated from two nodes (weights 0.75 and 0.25) whose paths
run from 10 Ma to 7 Ma in steps of 0.5 Myr: node 1 at 25 + v (age - 7) degC,
node 2 at 10 degC more, v the value of the first truth name in sorted
order; depth (age - 7) km; with --set prehistory=P a first point at 10 + P
Ma holds the temperature and depth of 10 Ma.

Run by Debian's interpreter without site packages (-S): it needs the
standard library alone and starts in a fraction of the time (a search runs
it thousands of times)."""

import json
import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import make_inputs  # noqa: E402

KINDS = ("rms", "chi2", "reduced-chi2", "loglik", "ks", "kuiper", "rms+ks", "lengths-ks",
         "lengths-kuiper", "lengths-loglik", "loglik+lengths", "rms+lengths-ks")
PRED_COLUMNS = ("line,sample,system,kind,x_km,elevation_km,age_ma,age_err_ma,predicted_age_ma,"
                "sigma_ma,residual,nodes")
HIST_COLUMNS = "sample,line,node,weight,start_x_km,start_depth_km,time_ma,temperature_c,depth_km"


def stop(message, status=1):
    print(f"agefit: {message}", file=sys.stderr)
    sys.exit(status)


def solve(matrix, vector):
    """matrix^-1 vector by Gaussian elimination (a few unknowns)."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][n] / a[i][i] for i in range(n)]


def log_det(matrix):
    n = len(matrix)
    a = [row[:] for row in matrix]
    total = 0.0
    for c in range(n):
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            a[r] = [x - f * y for x, y in zip(a[r], a[c])]
        total += math.log(abs(a[c][c]))
    return total


def gaussian(values, names, truth, scale, correlation):
    """chi2 and the log of the normalised density."""
    r = [float(values[n]) - truth[n] for n in names]
    cov = [[scale[a] * scale[b] if a == b else 0.0 for b in names] for a in names]
    for a, b, rho in correlation:
        i, j = names.index(a), names.index(b)
        cov[i][j] = cov[j][i] = rho * scale[a] * scale[b]
    chi2 = sum(x * y for x, y in zip(r, solve(cov, r)))
    return chi2, -0.5 * (chi2 + log_det(cov) + len(names) * math.log(2 * math.pi))


def main(argv):
    run, observed, kind, sets, histories, tolerance = ".", None, "rms", {}, None, 0.1
    k = 0
    while k < len(argv):
        a = argv[k]
        if a in ("-C", "--observed", "--set", "--misfit", "--threads", "--model-error",
                 "--surface-tolerance", "--histories"):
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
            elif a == "--histories":
                histories = v
            elif a == "--surface-tolerance":
                tolerance = float(v)
            k += 2
        elif a in ("--quiet", "--profiles", "--search-mode"):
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
    if kind not in KINDS:
        stop(f"--misfit {kind}: unknown")
    try:
        values = make_inputs.read_values(run)
    except (OSError, make_inputs.InputError) as e:
        stop(f"{run}: {e}", 2)
    values.update(obs.get("defaults", {}))
    values.update(sets)
    if sets and os.environ.get("AGEFIT_STANDIN_EXIT"):
        sys.exit(int(os.environ["AGEFIT_STANDIN_EXIT"]))
    if sets and obs.get("wait_for"):
        waited = 0.0
        while not os.path.exists(obs["wait_for"]) and waited < 120:
            time.sleep(0.01)
            waited += 0.01
    refuse = obs.get("refuse")
    if refuse and float(values[refuse[0]]) < refuse[1]:
        stop(refuse[2])
    above = obs.get("above_surface")
    if above is not None and above > tolerance + 0.0005:
        stop(f"{observed}: line 2 (sample a): elevation_km lies in the air, {above:.3f} km above "
             f"the land surface (--surface-tolerance {tolerance:.3f} km)")
    time.sleep(float(obs.get("sleep", 0)))
    names = sorted(obs["truth"])
    if "peaks" in obs:
        logs = [math.log(p["weight"]) + gaussian(values, names, p["truth"], p["scale"],
                                                 p.get("correlation", []))[1]
                for p in obs["peaks"]]
        top = max(logs)
        loglik = top + math.log(sum(math.exp(x - top) for x in logs))
        chi2 = -2.0 * loglik
    else:
        chi2, _ = gaussian(values, names, obs["truth"], obs["scale"], obs.get("correlation", []))
        loglik = -0.5 * chi2
    n = len(names)
    totals = {"chi2": chi2, "n": n, "reduced_chi2": chi2 / n,
              "rms": math.sqrt(max(chi2, 0.0) / n), "loglik": loglik}
    if kind in ("loglik", "lengths-loglik", "loglik+lengths"):
        misfit = -loglik
    elif kind in ("chi2", "reduced-chi2"):
        misfit = totals[kind.replace("-", "_")]
    else:
        misfit = totals["rms"]
    terms = {"misfit": misfit, "kind": kind, "totals": totals,
             "terms": [{"name": "ages", "n": n, "chi2": chi2, "rms": totals["rms"]}],
             "options": {"misfit": kind}, "model": {"bedrock_rows": n}}
    scale = obs.get("scale") or obs["peaks"][0]["scale"]
    truth = obs.get("truth")
    with open(os.path.join(run, "predictions.csv"), "w") as f:
        f.write(PRED_COLUMNS + "\n")
        for k, name in enumerate(names):
            v = float(values[name])
            t = truth[name]
            f.write(f"{k + 2},{name},ahe,bedrock,{10.0 * k},{-1.0 * k},{t!r},{scale[name]!r},"
                    f"{v!r},{scale[name]!r},{(t - v) / scale[name]!r},1\n")
    if histories:
        slope = float(values[names[0]])
        prehistory = float(values.get("prehistory", 0.0))
        with open(histories, "w") as f:
            f.write(HIST_COLUMNS + "\n")
            for node, (weight, extra) in enumerate(((0.75, 0.0), (0.25, 10.0)), 1):
                # The prehistory holds the first temperature (and depth).
                ages = ([10.0 + prehistory] if prehistory > 0 else []) + \
                    [10.0 - 0.5 * step for step in range(7)]
                for age in ages:
                    at = min(age, 10.0)
                    f.write(f"a,2,{node},{weight},{node}.0,1.0,{age},"
                            f"{25.0 + slope * (at - 7.0) + extra!r},{at - 7.0}\n")
    with open(os.path.join(run, "misfit.json"), "w") as f:
        json.dump(terms, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
