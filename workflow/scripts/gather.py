"""Sweep step 5: sweep_summary.csv, one row per run in the order of the
sweep: the swept values as given, how the run ended, its wall time, the
relief and the age ranges (empty where a run failed or no rock surfaced)."""

import csv
import json
import sys

sm = snakemake  # noqa: F821  (set by Snakemake)
names = list(sm.params.names)
ranges = ["exhumation_age"] + list(sm.params.systems)
columns = (["run_id"] + names + ["status", "failed_step", "exit_status", "message",
                                 "run_seconds", "max_relief_km"]
           + [f"{r}_{end}" for r in ranges for end in ("min", "max")])
with open(sm.output[0], "w", newline="") as out:
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(columns)
    missing = 0
    for rid, request, path in zip(sm.params.runs, sm.params.requests, sm.input):
        try:
            with open(path) as f:
                summary = json.load(f)
        except (OSError, ValueError) as e:
            summary = {"values": {}, "message": f"{path}: {e}"}
        if summary.get("request") != request:
            # Never a result of other inputs under this run's name.
            why = summary.get("message") if "request" not in summary and "message" in summary \
                else "its summary was made from other inputs than this sweep asks for"
            summary = {"run_id": rid, "values": summary.get("values", {}), "status": "missing",
                       "message": why}
            print(f"sweep: run {rid} is missing: {why}", file=sys.stderr)
            missing += 1
        row = {**summary, **summary["values"]}
        writer.writerow(["" if row.get(c) is None else row.get(c, "") for c in columns])
if missing:
    print(f"sweep: {missing} of {len(sm.params.runs)} runs missing from sweep_summary.csv "
          "(status \"missing\")", file=sys.stderr)
