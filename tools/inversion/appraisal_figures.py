"""Figures of the appraisal (PNG in <out>/appraisal/figures/): the 1-D
marginals with the prior, the best model and the 68 and 95 % intervals; the
2-D marginals of each pair; the best and the median misfit of each
iteration."""

import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOUR = "tab:blue"


def _grid(count, width=4.0, height=3.0):
    cols = min(count, 3)
    rows = (count + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(width * cols + 0.6, height * rows + 0.8),
                             squeeze=False, constrained_layout=True)
    for k in range(count, rows * cols):
        axes[k // cols][k % cols].axis("off")
    return fig, [axes[k // cols][k % cols] for k in range(count)]


def _marginal(ax, name, edges, dens, stats, legend):
    lo, hi = stats["prior"]
    ax.axvspan(stats["q2.5"], stats["q97.5"], color=COLOUR, alpha=0.12, lw=0,
               label="95 % interval")
    ax.axvspan(stats["q16"], stats["q84"], color=COLOUR, alpha=0.22, lw=0, label="68 % interval")
    ax.stairs(dens, edges, color=COLOUR, lw=1.4, label="posterior")
    ax.axhline(1.0 / (hi - lo), color="0.4", ls="--", lw=1, label="prior")
    ax.axvline(stats["best"], color="tab:red", lw=1.2, label="best model")
    ax.set_xlim(lo, hi)
    ax.set_ylim(0, None)
    ax.set_xlabel(name)
    ax.set_ylabel("density")
    ax.set_title(f"mean {stats['mean']:.4g}, sd {stats['sd']:.3g}", fontsize=9)
    if legend:
        ax.legend(fontsize=7, loc="best")


def marginals(path, names, one, result):
    fig, axes = _grid(len(names))
    for k, (name, edges, _, dens) in enumerate(one):
        _marginal(axes[k], name, edges, dens, result["parameters"][name], k == 0)
    fig.suptitle(f"Posterior marginals ({result['samples']} samples of {result['walks']} walks, "
                 f"{result['models_ok']} models; {result['likelihood']})", fontsize=10)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def marginal_pairs(path, names, one, two, result):
    """A corner figure: the 1-D marginals on the diagonal, each pair below."""
    d = len(names)
    size = 2.6 if d > 2 else 3.2
    fig, axes = plt.subplots(d, d, figsize=(size * d + 0.8, size * d + 0.6), squeeze=False,
                             constrained_layout=True)
    pairs = {(a, b): (ex, ey, h) for a, b, ex, ey, h in two}
    best = {n: result["parameters"][n]["best"] for n in names}
    for i in range(d):
        for j in range(d):
            ax = axes[i][j]
            if j > i:
                ax.axis("off")
                continue
            if i == j:
                name, edges, _, dens = one[i]
                ax.stairs(dens, edges, color=COLOUR, fill=True, alpha=0.5)
                ax.axvline(best[name], color="tab:red", lw=1)
                ax.set_xlim(edges[0], edges[-1])
                ax.set_yticks([])
            else:
                ex, ey, h = pairs[(names[j], names[i])]
                ax.pcolormesh(ex, ey, h.T, cmap="Blues", shading="flat")
                ax.plot(best[names[j]], best[names[i]], "*", color="tab:red", ms=9)
                ax.set_xlim(ex[0], ex[-1])
                ax.set_ylim(ey[0], ey[-1])
                if j == 0:
                    ax.set_ylabel(names[i])
            if i == d - 1:
                ax.set_xlabel(names[j])
    fig.suptitle("Posterior marginals of each pair (red: the best model)", fontsize=10)
    fig.savefig(path, dpi=100)
    plt.close(fig)


def misfit_by_iteration(path, iterations, misfit):
    its = np.unique(iterations)
    best, median = [], []
    for it in its:
        m = misfit[(iterations == it) & np.isfinite(misfit)]
        best.append(m.min() if m.size else np.nan)
        median.append(np.median(m) if m.size else np.nan)
    best, median = np.array(best), np.array(median)
    fig, ax = plt.subplots(figsize=(6.4, 4.0))
    ax.plot(its, median, "o-", color="tab:orange", label="median of the iteration")
    ax.plot(its, best, "o-", color=COLOUR, label="best of the iteration")
    ax.plot(its, np.fmin.accumulate(np.where(np.isnan(best), np.inf, best)), "--", color="0.4",
            lw=1, label="best so far")
    shown = np.concatenate([best[np.isfinite(best)], median[np.isfinite(median)]])
    if shown.size and shown.min() > 0 and shown.max() / shown.min() > 20:
        ax.set_yscale("log")
    ax.set_xlabel("iteration (0: first generation)")
    ax.set_ylabel("misfit")
    ax.set_title("Convergence: the best and the median misfit of each iteration")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
