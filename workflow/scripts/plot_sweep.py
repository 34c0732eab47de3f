"""Sweep step 6: a figure of one summary value against each swept axis (one
panel per axis; runs that differ only in that axis joined by a line), PNG,
without a display."""

import csv

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sm = snakemake  # noqa: F821  (set by Snakemake)
names = list(sm.params.names)
value = sm.params.value
LABELS = {"max_relief_km": "relief of the final surface (km)",
          "run_seconds": "wall time of the run (s)"}


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


with open(sm.input[0], newline="") as f:
    rows = list(csv.DictReader(f))
if rows and value not in rows[0]:
    raise SystemExit(f"figure: {value} is not a column of sweep_summary.csv "
                     f"(columns: {', '.join(rows[0])})")
good = [r for r in rows if r["status"] == "ok" and number(r.get(value)) is not None]

def describe(column):
    if column in LABELS:
        return LABELS[column]
    for end, word in (("_min", "youngest"), ("_max", "oldest")):
        if column.endswith(end):
            return f"{word} {column[:-len(end)].replace('_', ' ')} (Ma)"
    return column.replace("_", " ")


label = describe(value)
fig, axes = plt.subplots(1, max(len(names), 1), figsize=(4.2 * max(len(names), 1), 3.6),
                         squeeze=False)
for ax, name in zip(axes[0], names):
    texts = sorted({r[name] for r in good}, key=lambda t: (number(t) is None, number(t) or 0, t))
    numeric = all(number(t) is not None for t in texts)
    where = {t: (number(t) if numeric else k) for k, t in enumerate(texts)}
    others = [n for n in names if n != name]
    groups = {}
    for r in good:
        groups.setdefault(tuple(r[n] for n in others), []).append(r)
    for key, members in sorted(groups.items()):
        members.sort(key=lambda r: where[r[name]])
        tag = ", ".join(f"{n}={v}" for n, v in zip(others, key))
        ax.plot([where[r[name]] for r in members], [float(r[value]) for r in members],
                marker="o", label=tag or None)
    if not numeric:
        ax.set_xticks(range(len(texts)), texts)
    ax.set_xlabel(name)
    ax.set_ylabel(label)
    ax.grid(True, alpha=0.3)
    if others and len(groups) <= 8:
        ax.legend(fontsize=7)
failed = len(rows) - len([r for r in rows if r["status"] == "ok"])
fig.suptitle(f"{label}: {len(good)} of {len(rows)} runs"
             + (f" ({failed} failed, not shown)" if failed else ""), fontsize=10)
fig.tight_layout()
fig.savefig(sm.output[0], dpi=110)
