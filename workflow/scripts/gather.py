"""Sweep step 5: sweep_summary.csv, one row per run in the order of the
sweep: the swept values as given, how the run ended, its wall time, the
relief and the age ranges (empty where a run failed or no rock surfaced)."""

import csv
import json

sm = snakemake  # noqa: F821  (set by Snakemake)
names = list(sm.params.names)
ranges = ["exhumation_age"] + list(sm.params.systems)
columns = (["run_id"] + names + ["status", "failed_step", "exit_status", "message",
                                 "run_seconds", "max_relief_km"]
           + [f"{r}_{end}" for r in ranges for end in ("min", "max")])
with open(sm.output[0], "w", newline="") as out:
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(columns)
    for path in sm.input:
        with open(path) as f:
            summary = json.load(f)
        row = {**summary, **summary["values"]}
        writer.writerow(["" if row.get(c) is None else row.get(c, "") for c in columns])
