"""The appraisal of a search (tools/appraise): the ensemble of models.csv
read as it stands (a finished or a stopped search), each model's likelihood
by the rule of the misfit kind, the NA-Bayes sampler's draws from the
neighbourhood approximation of the posterior (posterior.py), and what they
give: appraisal.json (moments, quantiles, correlations), the 1-D and 2-D
marginals as CSV, and the figures (appraisal_figures.py)."""

import csv
import json
import math
import os
import time

import numpy as np

from . import appraisal_figures, posterior, search


class AppraisalError(Exception):
    """An ensemble or a request the appraisal cannot serve (status 1 or 2)."""


DEFAULTS = {"walks": 40, "steps": 500, "burn_in": 50, "seed": 1, "draws": 100, "bins": 40,
            "jumps": True}


def folder_of(s):
    return os.path.join(s["out"], "appraisal")


def read_ensemble(s):
    """The rows of models.csv as arrays, read by the search's own reader
    (every row checked: a table edited by hand or damaged raises ValueError
    naming the file and the line; a line cut short by a stopped search is
    left out): ids, iterations, values (n, d), misfit (NaN: failed), N of
    each model (NaN when the table has no column n)."""
    path = os.path.join(s["out"], "models.csv")
    if not os.path.isfile(path):
        raise AppraisalError(f"{path}: no such file; has the search run?")
    ids, its, vals, mis, rows = search.read_models(s)
    nn = np.array([float(r["n"]) if r.get("n") else math.nan for r in rows])
    return ids.astype(np.int64), its.astype(np.int64), vals, mis, nn


def _finite(x):
    return None if x is None or not math.isfinite(x) else float(x)


def histograms(names, lower, upper, values, bins):
    """1-D histograms (density per unit of the value) and 2-D (probability)."""
    one, two = [], []
    for k, name in enumerate(names):
        p, edges = np.histogram(values[:, k], bins=bins, range=(lower[k], upper[k]))
        p = p / len(values)
        one.append((name, edges, p, p / np.diff(edges)))
    for i in range(len(names)):
        for j in range(i + 1, len(names)):
            h, ex, ey = np.histogram2d(values[:, i], values[:, j], bins=bins,
                                       range=((lower[i], upper[i]), (lower[j], upper[j])))
            two.append((names[i], names[j], ex, ey, h / len(values)))
    return one, two


def write_marginals(folder, one, two):
    with open(os.path.join(folder, "marginals.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["parameter", "lower", "upper", "probability", "density"])
        for name, edges, p, dens in one:
            for b in range(len(p)):
                w.writerow([name, f"{edges[b]:.9g}", f"{edges[b + 1]:.9g}", f"{p[b]:.6g}",
                            f"{dens[b]:.6g}"])
    with open(os.path.join(folder, "marginal_pairs.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["parameter_x", "parameter_y", "x_lower", "x_upper", "y_lower", "y_upper",
                    "probability"])
        for a, b, ex, ey, h in two:
            for i in range(h.shape[0]):
                for j in range(h.shape[1]):
                    w.writerow([a, b, f"{ex[i]:.9g}", f"{ex[i + 1]:.9g}", f"{ey[j]:.9g}",
                                f"{ey[j + 1]:.9g}", f"{h[i, j]:.6g}"])


def posterior_of(s, options):
    """The ensemble, its likelihoods and the sampler's draws: a dict of what
    the rest of the appraisal needs."""
    ids, its, vals, mis, nn = read_ensemble(s)
    names, d = s["names"], len(s["names"])
    ok = np.isfinite(mis)
    if ok.sum() < d + 1:
        raise AppraisalError(f"{os.path.join(s['out'], 'models.csv')}: {int(ok.sum())} models "
                             f"ran; the appraisal of {d} parameters needs at least {d + 1}")
    kind = s["misfit"]
    if kind in posterior.NEEDS_N and not np.isfinite(nn[ok]).all():
        raise AppraisalError(f"{os.path.join(s['out'], 'models.csv')}: the {kind} likelihood "
                             "needs the number of data of each model (column n)")
    try:
        nll = posterior.neg_log_likelihood(kind, mis, nn, options.get("temperature"))
    except posterior.NoLikelihood as e:
        raise AppraisalError(f"misfit {e}")
    lo, hi = np.array(s["lower"]), np.array(s["upper"])
    unit = (vals - lo) / (hi - lo)
    # Failed models keep their cells, with no posterior mass there.
    keep = posterior.unique_models(unit, np.where(np.isfinite(nll), nll, np.inf))
    logp = -(nll[keep] - nll[keep][np.isfinite(nll[keep])].min())
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence([options["seed"], 1])))
    t0 = time.perf_counter()
    u, cells, walk_of, jumps = posterior.sample(unit[keep], logp, options["walks"],
                                                options["steps"], options["burn_in"], rng,
                                                options.get("jumps", True))
    seconds = time.perf_counter() - t0
    best = int(np.nanargmin(mis))
    return {"ids": ids, "iterations": its, "values": vals, "misfit": mis, "nll": nll,
            "kept": keep, "unit_samples": u, "samples": np.clip(lo + u * (hi - lo), lo, hi),
            "cells": keep[cells], "walk_of": walk_of, "jumps": jumps, "best": best,
            "lower": lo, "upper": hi, "sampler_seconds": seconds}


def summary(s, options, post):
    names = s["names"]
    stats = posterior.statistics(post["samples"], post["walk_of"])
    best = post["best"]
    params = {}
    for k, name in enumerate(names):
        entry = {key: _finite(v) for key, v in stats[k].items()}
        entry["best"] = float(post["values"][best, k])
        entry["prior"] = [float(s["lower"][k]), float(s["upper"][k])]
        params[name] = entry
    corr = posterior.correlation(post["samples"])
    cells, counts = np.unique(post["cells"], return_counts=True)
    ok = np.isfinite(post["misfit"])
    return {
        "search": s["out"],
        "misfit": s["misfit"],
        "likelihood": posterior.rule(s["misfit"], options.get("temperature")),
        "temperature": options.get("temperature"),
        "prior": "uniform in the search ranges",
        "models": int(len(post["misfit"])),
        "models_ok": int(ok.sum()),
        "models_failed": int((~ok).sum()),
        "best": {"id": int(post["ids"][best]), "misfit": float(post["misfit"][best])},
        "walks": options["walks"],
        "steps_per_walk": options["steps"],
        "burn_in": options["burn_in"],
        "seed": options["seed"],
        "samples": int(len(post["samples"])),
        "jumps_taken": post["jumps"],
        "cells_visited": int(len(cells)),
        "largest_cell_share": float(counts.max() / counts.sum()),
        "parameters": params,
        "correlation": {"parameters": names,
                        "matrix": [[_finite(x) for x in row] for row in corr]},
    }


def appraise(s, options, log=print):
    """Writes <out>/appraisal/: appraisal.json, marginals.csv,
    marginal_pairs.csv and the figures; returns (summary, posterior)."""
    folder = folder_of(s)
    figures = os.path.join(folder, "figures")
    t0 = time.perf_counter()
    post = posterior_of(s, options)  # every refusal before a file is written
    os.makedirs(figures, exist_ok=True)
    result = summary(s, options, post)
    one, two = histograms(s["names"], s["lower"], s["upper"], post["samples"], options["bins"])
    write_marginals(folder, one, two)
    appraisal_figures.marginals(os.path.join(figures, "marginals.png"), s["names"], one, result)
    appraisal_figures.marginal_pairs(os.path.join(figures, "marginal_pairs.png"), s["names"],
                                     one, two, result)
    appraisal_figures.misfit_by_iteration(os.path.join(figures, "misfit_by_iteration.png"),
                                          post["iterations"], post["misfit"])
    result["seconds"] = {"sampler": round(post["sampler_seconds"], 3),
                         "appraisal": round(time.perf_counter() - t0, 3)}
    write_summary(folder, result)
    return result, post


def write_summary(folder, result):
    tmp = os.path.join(folder, "appraisal.json.tmp")
    with open(tmp, "w") as f:
        json.dump(result, f, indent=1)
        f.write("\n")
    os.replace(tmp, os.path.join(folder, "appraisal.json"))
