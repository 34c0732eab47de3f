"""Figures of a search (PNG in <out>/figures/): misfit against each
parameter, the pairs of parameters, the best misfit against the number of
models, and the spread of the acceptable models (those within a chosen misfit
of the best; the spread of models that fit, not a posterior)."""

import csv
import os

import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CMAP = "viridis_r"


def _order(mis):
    """Worst first, so the best models are drawn on top; failed left out."""
    ok = np.flatnonzero(~np.isnan(mis))
    return ok[np.argsort(-mis[ok], kind="stable")]


def _norm(mis):
    ok = mis[~np.isnan(mis)]
    lo, hi = (float(ok.min()), float(ok.max())) if ok.size else (0.0, 1.0)
    if lo > 0 and hi / lo > 5:
        return matplotlib.colors.LogNorm(lo, hi)
    return matplotlib.colors.Normalize(lo, hi if hi > lo else lo + 1)


def misfit_vs_parameters(path, names, lower, upper, vals, mis):
    d = len(names)
    cols = min(d, 3)
    rows = (d + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(4.2 * cols + 1.2, 3.4 * rows + 0.6),
                             squeeze=False, constrained_layout=True)
    order, norm = _order(mis), _norm(mis)
    best = int(np.nanargmin(mis)) if np.isfinite(mis).any() else None
    for k, name in enumerate(names):
        ax = axes[k // cols][k % cols]
        sc = ax.scatter(vals[order, k], mis[order], c=mis[order], cmap=CMAP, norm=norm, s=9)
        if best is not None:
            ax.plot(vals[best, k], mis[best], "r*", ms=12, label="best")
        if isinstance(norm, matplotlib.colors.LogNorm):
            ax.set_yscale("log")
        ax.set_xlim(lower[k], upper[k])
        ax.set_xlabel(name)
        ax.set_ylabel("misfit")
    for k in range(d, rows * cols):
        axes[k // cols][k % cols].axis("off")
    fig.colorbar(sc, ax=axes, shrink=0.8, label="misfit")
    fig.suptitle(f"Misfit against each parameter ({len(mis)} models)")
    fig.savefig(path, dpi=110)
    plt.close(fig)


def parameter_pairs(path, names, lower, upper, vals, mis):
    d = len(names)
    if d < 2:
        return False
    n = d - 1
    fig, axes = plt.subplots(n, n, figsize=(3.2 * n + 1.2, 3.0 * n + 0.6), squeeze=False,
                             constrained_layout=True)
    order, norm = _order(mis), _norm(mis)
    best = int(np.nanargmin(mis)) if np.isfinite(mis).any() else None
    sc = None
    for i in range(1, d):
        for j in range(n):
            ax = axes[i - 1][j]
            if j >= i:
                ax.axis("off")
                continue
            sc = ax.scatter(vals[order, j], vals[order, i], c=mis[order], cmap=CMAP, norm=norm, s=7)
            if best is not None:
                ax.plot(vals[best, j], vals[best, i], "r*", ms=11)
            ax.set_xlim(lower[j], upper[j])
            ax.set_ylim(lower[i], upper[i])
            if i == d - 1:
                ax.set_xlabel(names[j])
            if j == 0:
                ax.set_ylabel(names[i])
    fig.colorbar(sc, ax=axes, shrink=0.8, label="misfit")
    fig.suptitle("Pairs of parameters, every model coloured by misfit (red star: best)")
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def convergence(path, ids, its, mis):
    order = np.argsort(ids)
    m = np.where(np.isnan(mis[order]), np.inf, mis[order])
    run_best = np.minimum.accumulate(m)
    fig, ax = plt.subplots(figsize=(6.4, 4.0))
    shown = np.isfinite(run_best)
    x = np.arange(1, len(m) + 1)
    ax.step(x[shown], run_best[shown], where="post")
    for it in np.unique(its)[1:]:
        ax.axvline(np.flatnonzero(its[order] == it)[0] + 0.5, color="0.85", lw=0.8, zorder=0)
    if shown.any() and run_best[shown][-1] > 0 and run_best[shown][0] / run_best[shown][-1] > 20:
        ax.set_yscale("log")
    ax.set_xlabel("models run")
    ax.set_ylabel("best misfit so far")
    ax.set_title("Best misfit against the number of models (grey: iterations)")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def acceptable_ranges(path, csv_path, names, lower, upper, vals, mis, within):
    ok = ~np.isnan(mis)
    fig, ax = plt.subplots(figsize=(9.0, 0.7 * len(names) + 1.6))
    rows = []
    if ok.any():
        best = int(np.nanargmin(mis))
        limit = mis[best] + within
        sel = ok & (mis <= limit)
        for k, name in enumerate(names):
            span = upper[k] - lower[k]
            lo, hi = vals[sel, k].min(), vals[sel, k].max()
            y = len(names) - 1 - k
            ax.plot([0, 1], [y, y], color="0.85", lw=6, solid_capstyle="butt")
            ax.plot([(lo - lower[k]) / span, (hi - lower[k]) / span], [y, y], color="tab:blue",
                    lw=6, solid_capstyle="butt")
            ax.plot((vals[best, k] - lower[k]) / span, y, "r*", ms=12)
            ax.text(1.02, y, f"{lo:.4g} to {hi:.4g} (best {vals[best, k]:.4g})", va="center",
                    fontsize=8)
            rows.append([name, f"{lower[k]:g}", f"{upper[k]:g}", f"{lo:.9g}", f"{hi:.9g}",
                         f"{vals[best, k]:.9g}"])
        title = (f"{int(sel.sum())} models within {within:g} of the best misfit "
                 f"{mis[best]:.4g}:\nthe spread of acceptable models, not a posterior")
    else:
        title = "no model ran"
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels(list(reversed(names)))
    ax.set_xlim(0, 1)
    ax.set_ylim(-0.7, len(names) - 0.3)
    ax.set_xlabel("position in the search range (0 = min, 1 = max)")
    ax.set_title(title, fontsize=10)
    fig.tight_layout(rect=(0, 0, 0.74, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)
    with open(csv_path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["parameter", "search_min", "search_max", "acceptable_min", "acceptable_max",
                    "best"])
        w.writerows(rows)


def draw_all(folder, names, lower, upper, ids, its, vals, mis, within):
    os.makedirs(folder, exist_ok=True)
    made = []
    p = os.path.join(folder, "misfit_vs_parameters.png")
    misfit_vs_parameters(p, names, lower, upper, vals, mis)
    made.append(p)
    p = os.path.join(folder, "parameter_pairs.png")
    if parameter_pairs(p, names, lower, upper, vals, mis):
        made.append(p)
    p = os.path.join(folder, "convergence.png")
    convergence(p, ids, its, mis)
    made.append(p)
    p = os.path.join(folder, "acceptable_ranges.png")
    acceptable_ranges(p, os.path.join(folder, "acceptable_ranges.csv"), names, lower, upper,
                      vals, mis, within)
    made.append(p)
    return made
