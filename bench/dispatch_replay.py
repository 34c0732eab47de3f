#!/usr/bin/env python3
"""Replays the iterations of a finished search on `cores` workers with the
seconds its models took (models.csv), in three orders: as drawn (the pool
before the longest-first order), longest first by the estimate of
tools/inversion/model_cost.py (the pool now), and longest first by the
measured seconds (the best a list order can do): the wall time of the
iterations and the idle tail, the core-seconds left idle while an
iteration's last models ran, as a share of the cores' time.

Usage: bench/dispatch_replay.py OUT_FOLDER [--cores N]
(OUT_FOLDER: a search's out folder, with models.csv, base/ and search.json)
"""

import argparse
import csv
import heapq
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import make_inputs  # noqa: E402
from inversion import limits, model_cost  # noqa: E402


def schedule(seconds, cores):
    """(wall, idle tail) of running `seconds` in list order on `cores`
    workers, each taking the next model when it is free."""
    free = [0.0] * cores
    heapq.heapify(free)
    for s in seconds:
        heapq.heappush(free, heapq.heappop(free) + s)
    end = max(free)
    return end, sum(end - t for t in free)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--cores", type=int, default=os.cpu_count() or 1)
    a = ap.parse_args()
    with open(os.path.join(a.out, "models.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    with open(os.path.join(a.out, "search.json")) as f:
        search_mode = bool(json.load(f).get("search_mode"))
    base = make_inputs.read_values(os.path.join(a.out, "base"))
    names = [n for n in rows[0] if n in base or limits.is_kinetic(n)]
    iterations = sorted({int(r["iteration"]) for r in rows})
    totals = {k: [0.0, 0.0, 0.0] for k in ("as drawn", "estimate", "measured")}
    for it in iterations:
        models = [r for r in rows if int(r["iteration"]) == it]
        models.sort(key=lambda r: int(r["id"]))
        est = [model_cost.seconds(dict(base, **{n: r[n] for n in names if n in base}),
                                  search_mode) for r in models]
        secs = [float(r["seconds"]) for r in models]
        orders = {"as drawn": secs,
                  "estimate": [s for _, _, s in sorted(zip([-e for e in est],
                                                           range(len(secs)), secs))],
                  "measured": sorted(secs, reverse=True)}
        for k, order in orders.items():
            wall, tail = schedule(order, a.cores)
            totals[k][0] += wall
            totals[k][1] += tail
            totals[k][2] += sum(order)
    print(f"{a.out}: {len(rows)} models in {len(iterations)} iterations on {a.cores} cores"
          f"{' (search mode)' if search_mode else ''}:")
    for k, (wall, tail, busy) in totals.items():
        print(f"  {k:9s}: iterations {wall:7.1f} s, idle tails {100 * tail / (wall * a.cores):4.1f} % "
              f"of the cores' time, cores busy {100 * busy / (wall * a.cores):4.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
