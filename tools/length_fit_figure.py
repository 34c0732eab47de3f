"""The track-length figure of an agefit run: for every track-length sample,
the measured (c-axis projected) confined track lengths as a histogram over
the predicted length density, with both mean lengths and the statistics of
the sample's term.

Reads "predictions.csv" (the rows of kind "length") and
"length_predictions.csv" of the run folder; needs NumPy and Matplotlib.
"""

import csv
import math
import os

import numpy as np

HIST_BIN_UM = 1.0   # the histogram's bins, as length histograms are usually drawn


LENGTH_HEAD = ["sample", "n", "mean_um", "predicted_mean_um", "predicted_sd_um", "ks_d", "ks_p",
               "kuiper_v", "loglik"]


def _number(text, where, empty_ok=True):
    if text == "" and empty_ok:
        return math.nan
    try:
        v = float(text)
    except ValueError:
        v = math.nan
    if not math.isfinite(v):
        raise ValueError(f"{where}: {text[:40]!r} is not a number")
    return v


def read_length_fit(run):
    """The track-length samples of an agefit run, in the order of the file:
    a list of dicts with sample, lengths (the measured lengths, um), n,
    mean_um, predicted_mean_um, predicted_sd_um (NaN when no track
    survives), ks_d, ks_p, kuiper_v, loglik, centres (200,) and density
    (200,) per um.  Empty when the file had no length rows.  A table that
    is not agefit's raises ValueError naming the table and the line."""
    name = "length_predictions.csv"
    with open(os.path.join(run, name), newline="") as f:
        table = list(csv.reader(f))
    if not table:
        raise ValueError(f"{name}: empty, not even its header")
    header, rows = table[0], table[1:]
    bins = header[len(LENGTH_HEAD):]
    if header[:len(LENGTH_HEAD)] != LENGTH_HEAD or not bins or \
            not all(h.startswith("density_") for h in bins):
        raise ValueError(f"{name}, line 1: not the header agefit writes")
    centres = np.array([_number(h.split("_", 1)[1], f"{name}, line 1", False) for h in bins])
    measured = {}
    with open(os.path.join(run, "predictions.csv"), newline="") as f:
        for k, r in enumerate(csv.DictReader(f), 2):
            if r.get("kind") == "length":
                measured.setdefault(r.get("sample"), []).append(
                    _number(r.get("length_um") or "?", f"predictions.csv, line {k}, length_um",
                            False))
    out = []
    for k, r in enumerate(rows, 2):
        where = f"{name}, line {k}"
        if len(r) != len(header):
            raise ValueError(f"{where}: {len(r)} fields where the header has {len(header)}")
        value = [_number(v, where) for v in r[1:9]]
        n = value[0]
        if not (n >= 1 and n == int(n)):
            raise ValueError(f"{where}: n {r[1]!r} is not a count of lengths")
        for j in (1, 4, 5, 6, 7):
            if math.isnan(value[j]):
                raise ValueError(f"{where}: {LENGTH_HEAD[j + 1]} is empty")
        density = np.array([_number(v, where, False) for v in r[9:]])
        if r[0] not in measured:
            raise ValueError(f"{where}: sample {r[0]!r} has no length rows in predictions.csv")
        out.append({
            "sample": r[0], "lengths": np.array(measured[r[0]]),
            "n": int(n), "mean_um": value[1], "predicted_mean_um": value[2],
            "predicted_sd_um": value[3], "ks_d": value[4], "ks_p": value[5],
            "kuiper_v": value[6], "loglik": value[7], "centres": centres,
            "density": density,
        })
    return out


def track_length_fit_figure(samples, plt):
    """The figure of the samples of read_length_fit (at least one), one panel
    a sample; `plt` is matplotlib.pyplot.  The caller saves it."""
    cols = min(3, len(samples))
    rows = math.ceil(len(samples) / cols)
    fig, axes = plt.subplots(rows, cols, figsize=(4.6 * cols, 3.6 * rows), squeeze=False,
                             layout="constrained")
    for ax, s in zip(axes.flat, samples):
        lengths, dens, c = s["lengths"], s["density"], s["centres"]
        seen = np.nonzero(dens > 1e-3 * dens.max())[0] if dens.max() > 0 else np.array([], int)
        ends = list(lengths) + ([c[seen[0]], c[seen[-1]]] if seen.size else [])
        lo = max(0.0, math.floor(min(ends, default=0.0)) - 1.0)
        hi = min(20.0, math.ceil(max(ends, default=20.0)) + 1.0)
        edges = np.arange(lo, hi + HIST_BIN_UM / 2, HIST_BIN_UM)
        ax.hist(lengths, bins=edges, density=True, color="#bdd7e7", edgecolor="#3182bd",
                lw=0.6, label=f"measured ({s['n']} tracks)")
        ax.plot(c, dens, color="#a50f15", lw=1.6, label="predicted density")
        ax.axvline(s["mean_um"], color="#3182bd", lw=1.2, ls="--",
                   label=f"measured mean {s['mean_um']:.2f} µm")
        if not math.isnan(s["predicted_mean_um"]):
            ax.axvline(s["predicted_mean_um"], color="#a50f15", lw=1.2, ls=":",
                       label=f"predicted mean {s['predicted_mean_um']:.2f} "
                             f"± {s['predicted_sd_um']:.2f} µm")
        ax.set_xlim(lo, hi)
        ax.set_xlabel("c-axis projected length (µm)")
        ax.set_ylabel("density (per µm)")
        ax.set_title(f"{s['sample']}: KS D {s['ks_d']:.3f} (p {s['ks_p']:.3f}), "
                     f"Kuiper V {s['kuiper_v']:.3f}", fontsize=9)
        ax.legend(fontsize=7, loc="upper left")
        ax.grid(alpha=0.3)
    for ax in list(axes.flat)[len(samples):]:
        ax.set_visible(False)
    fig.suptitle("Apatite fission-track lengths: measured histogram over the predicted "
                 "density  [predictions.csv, length_predictions.csv]", fontsize=10)
    return fig
