"""The envelopes of the appraisal: K models drawn from the posterior samples
(duplicates allowed, each distinct model run once) rerun with agefit
--histories through the search's own runner (the local pool or the SLURM
batches); per bedrock sample the weighted t-T path of each draw (the matched
nodes' temperatures weighted as in its ages), summarised at each time by the
quantiles of the draws, with the best model's path; and the predicted ages
of every observed bedrock row as bands beside the observations.  The best
model's tables are those of the search's rerun in <out>/best/ when it holds
them, else the best model is run once more."""

import csv
import json
import os
import re
import shutil

import numpy as np

from . import local_pool, search, slurm_batches
from . import settings as cfg
from .posterior import QUANTILES

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

GRID_POINTS = 241
BEST_ID = 0


def draw(post, count, seed):
    """`count` sample indices drawn uniformly from the posterior samples."""
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence([seed, 2])))
    return rng.integers(len(post["samples"]), size=count)


def _read_done(path):
    done = {}
    if os.path.isfile(path):
        with open(path) as f:
            for line in f:
                if line.endswith("\n"):
                    r = json.loads(line)
                    done[r["id"]] = r
    return done


def _best_tables(s, post):
    """best/'s histories and predictions when its rerun is of this best model."""
    folder = os.path.join(s["out"], "best")
    marker = os.path.join(folder, "best.json")
    if not os.path.isfile(marker):
        return None
    try:
        with open(marker) as f:
            record = json.load(f)
    except (OSError, ValueError):
        return None  # a damaged best.json: the best model is run once more
    if not isinstance(record, dict) or not isinstance(record.get("values"), dict):
        return None
    values = {n: cfg.value_text(v) for n, v in zip(s["names"], post["values"][post["best"]])}
    tables = (os.path.join(folder, "histories.csv"), os.path.join(folder, "predictions.csv"))
    if record.get("complete") and {n: cfg.value_text(float(v)) for n, v in
                                   record.get("values", {}).items()} == values and \
            all(os.path.isfile(t) for t in tables):
        return tables
    return None


def rerun(s, post, count, seed, log):
    """Runs the draws (and the best model when best/ lacks it); returns the
    draws (a list of dicts) and the best model's two tables."""
    folder = os.path.join(s["out"], "appraisal")
    runs = os.path.join(folder, "runs")
    os.makedirs(runs, exist_ok=True)
    picks = draw(post, count, seed)
    models, draws, by_text = [], [], {}
    for k, i in enumerate(picks, 1):
        values = {n: cfg.value_text(v) for n, v in zip(s["names"], post["samples"][i])}
        key = tuple(values.values())
        if key not in by_text:
            by_text[key] = len(models) + 1
            models.append({"iteration": 0, "id": len(models) + 1, "values": values})
        draws.append({"draw": k, "run": by_text[key], "values": values,
                      "cell": int(post["cells"][i])})
    best = _best_tables(s, post)
    if best is None:
        values = {n: cfg.value_text(v) for n, v in zip(s["names"], post["values"][post["best"]])}
        models.append({"iteration": 0, "id": BEST_ID, "values": values})
    results_path = os.path.join(runs, "results.jsonl")
    done = _read_done(results_path)
    todo = []
    for m in models:
        r = done.get(m["id"])
        kept = all(os.path.isfile(os.path.join(runs, f"m{m['id']}-{t}.csv"))
                   for t in ("histories", "predictions"))
        if not (r and r["values"] == m["values"] and (r["status"] != "ok" or kept)):
            done.pop(m["id"], None)
            todo.append(m)
    if len(todo) < len(models) and todo:
        log(f"appraise: {len(models) - len(todo)} of the {len(models)} reruns were done before")
    setup = dict(search.model_setup_of(s), work=os.path.join(folder, "work"), keep=runs,
                 keep_models=False)
    os.makedirs(setup["work"], exist_ok=True)
    by_id = {m["id"]: m for m in models}
    with open(results_path, "w") as f:
        for r in done.values():
            f.write(json.dumps(r) + "\n")
    with open(results_path, "a") as out:
        def on_result(result):
            if result["id"] not in by_id or result["id"] in done:
                return
            record = {"id": result["id"], "values": by_id[result["id"]]["values"],
                      "status": result["status"], "misfit": result["misfit"],
                      "message": result["message"]}
            done[result["id"]] = record
            out.write(json.dumps(record) + "\n")
            out.flush()

        if todo:
            if s["where"] == "local":
                local_pool.run_models(setup, todo, s["cores"], on_result)
            else:
                slurm_dir = os.path.join(folder, "slurm")
                per_job = slurm_batches.models_per_job(s, s.get("model_seconds", 1.0))
                status = slurm_batches.run_models(s, setup, todo, slurm_dir, per_job, on_result,
                                                  os.path.join(folder, "snakemake.log"))
                missing = [m["id"] for m in todo if m["id"] not in done]
                if missing:
                    raise search.RunError(f"{len(missing)} reruns did not run (snakemake status "
                                          f"{status}; see {os.path.join(folder, 'snakemake.log')}"
                                          "); run the command again to continue")
    shutil.rmtree(setup["work"], ignore_errors=True)
    for d in draws:
        r = done[d["run"]]
        d.update(status=r["status"], misfit=r["misfit"], message=r["message"])
    if best is None:
        r = done[BEST_ID]
        if r["status"] != "ok":
            raise search.RunError(f"the rerun of the best model failed: {r['message']}")
        best = tuple(os.path.join(runs, f"m{BEST_ID}-{t}.csv") for t in ("histories", "predictions"))
    return draws, best, len(todo), len(models)


def read_histories(path):
    """{(sample, line): [(weight, ages, temperatures, depths) per node]}."""
    blocks = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            nodes = blocks.setdefault((r["sample"], int(r["line"])), {})
            w, a, t, z = nodes.setdefault(int(r["node"]), (float(r["weight"]), [], [], []))
            a.append(float(r["time_ma"]))
            t.append(float(r["temperature_c"]))
            z.append(float(r["depth_km"]))
    return {key: [tuple([w] + [np.array(x) for x in rest]) for w, *rest in
                  (nodes[k] for k in sorted(nodes))] for key, nodes in blocks.items()}


def weighted_path(nodes, ages):
    """The weighted temperature and depth of a sample's nodes at `ages` (Ma,
    any order): each node's path linear between its points (the later value
    at a jump), NaN outside it."""
    temp = np.zeros(len(ages))
    depth = np.zeros(len(ages))
    for w, a, t, z in nodes:
        x = -a  # increasing model time
        temp += w * np.interp(-ages, x, t, left=np.nan, right=np.nan)
        depth += w * np.interp(-ages, x, z, left=np.nan, right=np.nan)
    return temp, depth


def best_path(nodes):
    """The weighted path of the best model at every point of its nodes."""
    ages = np.unique(np.concatenate([a for _, a, _, _ in nodes]))[::-1]
    return (ages,) + weighted_path(nodes, ages)


def read_predictions(path):
    with open(path, newline="") as f:
        return {int(r["line"]): r for r in csv.DictReader(f) if r.get("kind") == "bedrock"}


def _quantiles(stack):
    """Quantiles over the draws (rows) at each column; NaN where none."""
    have = np.isfinite(stack).sum(axis=0)
    q = np.full((len(QUANTILES), stack.shape[1]), np.nan)
    cols = have > 0
    if cols.any():
        q[:, cols] = np.nanquantile(stack[:, cols], QUANTILES, axis=0)
    return q, have


def safe_name(sample):
    return re.sub(r"[^A-Za-z0-9._-]", "_", sample) or "_"


def path_bands(draws, runs, best_hist):
    """Per sample block: the time grid, the quantiles of temperature and
    depth over the draws, the best model's path."""
    paths = [read_histories(os.path.join(runs, f"m{d['run']}-histories.csv")) if d["status"] == "ok"
             else None for d in draws]
    best = read_histories(best_hist)
    out = {}
    for key, nodes in best.items():
        mine = [p[key] for p in paths if p is not None and key in p]
        starts = [n[0][1].max() for n in mine + [nodes]]
        ends = [n[0][1].min() for n in mine + [nodes]]
        grid = np.linspace(max(starts), min(ends), GRID_POINTS)
        temps = np.array([weighted_path(n, grid)[0] for n in mine]).reshape(len(mine), len(grid))
        depths = np.array([weighted_path(n, grid)[1] for n in mine]).reshape(len(mine), len(grid))
        bt, bd = weighted_path(nodes, grid)
        out[key] = {"grid": grid, "temp": _quantiles(temps), "depth": _quantiles(depths),
                    "best_temp": bt, "best_depth": bd, "best_path": best_path(nodes)}
    return out


def age_bands(draws, runs, best_pred):
    preds = [read_predictions(os.path.join(runs, f"m{d['run']}-predictions.csv"))
             if d["status"] == "ok" else None for d in draws]
    best = read_predictions(best_pred)
    lines = sorted(best)
    stack = np.array([[float(p[l]["predicted_age_ma"]) if p is not None and l in p and
                       p[l]["predicted_age_ma"] else np.nan for l in lines]
                      for p in preds]).reshape(len(preds), len(lines))
    q, have = _quantiles(stack)
    return lines, best, q, have


def write_tables(folder, bands, lines, best, q, have):
    with open(os.path.join(folder, "tt_envelopes.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["sample", "line", "time_ma", "draws", "best_temperature_c"] +
                   [f"temperature_q{100 * p:g}" for p in QUANTILES] + ["best_depth_km"] +
                   [f"depth_q{100 * p:g}" for p in QUANTILES])
        for (sample, line), b in bands.items():
            tq, have_t = b["temp"]
            dq, _ = b["depth"]
            for i, t in enumerate(b["grid"]):
                w.writerow([sample, line, f"{t:.6f}", int(have_t[i]), _num(b["best_temp"][i], 3)] +
                           [_num(x, 3) for x in tq[:, i]] + [_num(b["best_depth"][i], 4)] +
                           [_num(x, 4) for x in dq[:, i]])
    with open(os.path.join(folder, "age_bands.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["line", "sample", "system", "x_km", "elevation_km", "age_ma", "age_err_ma",
                    "draws", "best_ma"] + [f"q{100 * p:g}" for p in QUANTILES])
        for k, l in enumerate(lines):
            r = best[l]
            w.writerow([l, r["sample"], r["system"], r["x_km"], r["elevation_km"], r["age_ma"],
                        r["age_err_ma"], int(have[k]), r["predicted_age_ma"]] +
                       [_num(x, 6) for x in q[:, k]])


def _num(x, decimals):
    return "" if not np.isfinite(x) else f"{x:.{decimals}f}"


def tt_figure(path, title, b):
    grid = b["grid"]
    tq, _ = b["temp"]
    dq, _ = b["depth"]
    fig, (ax, bx) = plt.subplots(2, 1, figsize=(7.0, 6.6), sharex=True,
                                 gridspec_kw={"height_ratios": [2, 1]}, constrained_layout=True)
    for axis, q, best, label in ((ax, tq, b["best_path"][1], "temperature (°C)"),
                                 (bx, dq, b["best_path"][2], "depth below the surface (km)")):
        axis.fill_between(grid, q[0], q[4], color="tab:blue", alpha=0.18, lw=0, label="95 %")
        axis.fill_between(grid, q[1], q[3], color="tab:blue", alpha=0.35, lw=0, label="68 %")
        axis.plot(grid, q[2], color="tab:blue", lw=1, ls="--", label="median")
        axis.plot(b["best_path"][0], best, color="tab:red", lw=1.6, label="best model")
        axis.set_ylabel(label)
        axis.invert_yaxis()
    ax.set_xlim(grid[0], grid[-1])  # time runs to the right: old on the left
    bx.set_xlabel("time (Ma)")
    ax.legend(fontsize=8, loc="lower right")  # young and hot: mostly empty
    ax.set_title(title, fontsize=10)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def age_figure(path, lines, best, q, have, draws_ok):
    systems = sorted({best[l]["system"] for l in lines})
    colours = {s: plt.cm.tab10(k % 10) for k, s in enumerate(systems)}
    fig, (ax, bx) = plt.subplots(1, 2, figsize=(12.0, 4.8), constrained_layout=True)
    x = np.array([float(best[l]["x_km"]) for l in lines])
    z = np.array([float(best[l]["elevation_km"]) for l in lines])
    obs = np.array([float(best[l]["age_ma"]) for l in lines])
    err = np.array([float(best[l]["age_err_ma"]) for l in lines])
    span = max(np.ptp(x), 1.0) * 0.006
    zspan = max(np.ptp(z), 0.1) * 0.012
    for sys_k, system in enumerate(systems):
        sel = np.array([best[l]["system"] == system for l in lines])
        c = colours[system]
        off = (sys_k - 0.5 * (len(systems) - 1)) * 3 * span
        ax.errorbar(x[sel] + off - span, obs[sel], yerr=err[sel], fmt="o", ms=4, color=c,
                    mfc="white", capsize=2, label=f"{system} observed")
        ax.vlines(x[sel] + off + span, q[0, sel], q[4, sel], color=c, lw=1)
        ax.vlines(x[sel] + off + span, q[1, sel], q[3, sel], color=c, lw=4, alpha=0.6,
                  label=f"{system} predicted 68/95 %")
        zoff = (sys_k - 0.5 * (len(systems) - 1)) * 3 * zspan
        bx.errorbar(obs[sel], z[sel] + zoff - zspan, xerr=err[sel], fmt="o", ms=4, color=c,
                    mfc="white", capsize=2)
        bx.hlines(z[sel] + zoff + zspan, q[0, sel], q[4, sel], color=c, lw=1)
        bx.hlines(z[sel] + zoff + zspan, q[1, sel], q[3, sel], color=c, lw=4, alpha=0.6)
    ax.set_xlabel("x (km from the left edge)")
    ax.set_ylabel("age (Ma)")
    ax.set_title("Ages along the section: observed (open) and predicted bands", fontsize=10)
    ax.legend(fontsize=7, ncol=2)
    bx.set_xlabel("age (Ma)")
    bx.set_ylabel("elevation (km above the datum)")
    bx.set_title("Ages against elevation", fontsize=10)
    fig.suptitle(f"Predicted ages of {draws_ok} posterior draws", fontsize=10)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def write_draws(folder, s, draws, post):
    with open(os.path.join(folder, "draws.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["draw", "run"] + s["names"] + ["cell_model", "cell_misfit", "misfit",
                                                    "status", "message"])
        for d in draws:
            cell_misfit = post["misfit"][d["cell"]]
            w.writerow([d["draw"], d["run"]] + [d["values"][n] for n in s["names"]] +
                       [int(post["ids"][d["cell"]]),
                        "" if not np.isfinite(cell_misfit) else repr(float(cell_misfit)),
                        "" if d["misfit"] is None else repr(float(d["misfit"])), d["status"],
                        " ".join(str(d["message"]).split())])


def envelopes(s, post, result, count, seed, log=print):
    """Reruns, tables and figures; adds the reruns' figures to `result`."""
    folder = os.path.join(s["out"], "appraisal")
    figures = os.path.join(folder, "figures")
    draws, (best_hist, best_pred), ran, distinct = rerun(s, post, count, seed, log)
    runs = os.path.join(folder, "runs")
    write_draws(folder, s, draws, post)
    bands = path_bands(draws, runs, best_hist)
    lines, best, q, have = age_bands(draws, runs, best_pred)
    write_tables(folder, bands, lines, best, q, have)
    for old in os.listdir(figures):
        if old.startswith("tt_paths_") and old.endswith(".png"):
            os.unlink(os.path.join(figures, old))
    names = {}
    for sample, line in bands:
        names.setdefault(sample, []).append(line)
    ok = [d for d in draws if d["status"] == "ok"]
    for (sample, line), b in bands.items():
        stem = safe_name(sample) + ("" if len(names[sample]) == 1 else f"_line{line}")
        tt_figure(os.path.join(figures, f"tt_paths_{stem}.png"),
                  f"{sample}: t-T paths of {len(ok)} posterior draws and the best model", b)
    if lines:
        age_figure(os.path.join(figures, "age_bands.png"), lines, best, q, have, len(ok))
    cell = np.array([post["misfit"][d["cell"]] for d in ok])
    mis = np.array([d["misfit"] for d in ok])
    result["reruns"] = {
        "draws": len(draws), "models": distinct, "ran_now": ran, "failed":
        len(draws) - len(ok),
        "best_from": os.path.relpath(best_hist, s["out"]),
        # The neighbourhood approximation gives each draw its cell's misfit;
        # the rerun gives the draw's own.
        "median_misfit_of_draws": float(np.median(mis)) if len(ok) else None,
        "median_misfit_of_their_cells": float(np.median(cell)) if len(ok) else None,
    }
    return result
