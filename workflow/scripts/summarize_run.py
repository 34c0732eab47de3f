"""Sweep step 4: one run's summary (summary.json): its swept values, how it
ended, the wall time, the relief of the final surface, and the range of the
surface exhumation ages and of each cooling age over the rock that reached
the surface."""

import json
import os
import sys

sm = snakemake  # noqa: F821  (set by Snakemake)
sys.path.insert(0, sm.scriptdir)
sys.path.insert(0, sm.params.tools)
from runstep import read_status  # noqa: E402
import make_inputs  # noqa: E402

run_dir = os.path.dirname(sm.output[0])


class TableError(Exception):
    pass


def fixed_fields(path):
    """The F10.3 fields of a table in the layout of stime.dat, row by row."""
    rows = []
    with open(path, "rb") as f:
        for k, raw in enumerate(f, 1):
            line = raw.decode("ascii", "replace").rstrip("\r\n")
            row = []
            for c in range(0, len(line), 10):
                field = line[c:c + 10]
                try:
                    row.append(float(field))
                except ValueError:
                    raise TableError(f"{os.path.basename(path)}, line {k}, column {c + 1}: "
                                     f"'{field.strip()}' is not a number")
            rows.append(row)
    return rows


def surfaced_range(table, stime, never):
    """(min, max) of `table` over the nodes whose rock reached the surface,
    that is whose stime value is not the never-surfaced value."""
    values = [v for trow, srow in zip(table, stime) for v, s in zip(trow, srow)
              if abs(s - never) > 0.0005]
    if len(table) != len(stime) or any(len(a) != len(b) for a, b in zip(table, stime)):
        raise TableError("an age table does not match the rows and columns of stime.dat")
    return (min(values), max(values)) if values else (None, None)


def relief(path):
    """Highest minus lowest point of the final surface after the flexural
    response (surface.dat, third value of each line), km."""
    heights = []
    with open(path) as f:
        for k, line in enumerate(f, 1):
            parts = line.split()
            if len(parts) >= 3:
                try:
                    heights.append(float(parts[2]))
                except ValueError:
                    raise TableError(f"surface.dat, line {k}: '{parts[2]}' is not a number")
    if not heights:
        raise TableError("surface.dat holds no surface")
    return max(heights) - min(heights)


steps = [read_status(sm.input.heatramp), read_status(sm.input.agematx)]
summary = {"run_id": os.path.basename(run_dir), "values": sm.params.values,
           "request": sm.params.request,
           "status": "ok", "failed_step": "", "exit_status": 0, "message": "",
           "run_seconds": round(sum(s["seconds"] for s in steps), 3)}
failed = next((s for s in steps if s["exit_status"] not in (0, None)), None)
if failed is not None:
    summary.update(status="failed", failed_step=failed["step"],
                   exit_status=failed["exit_status"], message=failed["message"])
else:
    try:
        inputs = make_inputs.read_values(run_dir)
        never = round(float(inputs["start_age"]) - float(inputs["run_time"]) - 1.0, 3)
        stime = fixed_fields(os.path.join(run_dir, "stime.dat"))
        summary["max_relief_km"] = round(relief(os.path.join(run_dir, "surface.dat")), 4)
        lo, hi = surfaced_range(stime, stime, never)
        summary["exhumation_age_min"], summary["exhumation_age_max"] = lo, hi
        for system in sm.params.systems:
            ages = fixed_fields(os.path.join(run_dir, f"ages-{system}.dat"))
            lo, hi = surfaced_range(ages, stime, never)
            summary[f"{system}_min"], summary[f"{system}_max"] = lo, hi
    except (OSError, TableError, make_inputs.InputError) as e:
        text = f"{e.filename}: {e.strerror}" if isinstance(e, OSError) else str(e)
        summary.update(status="failed", failed_step="summary", exit_status=None, message=text)
with open(sm.output[0], "w") as f:
    json.dump(summary, f, indent=1)
    f.write("\n")
