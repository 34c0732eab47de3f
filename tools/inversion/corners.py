"""The corners of a search's parameter box, run before the search (tools/invert
--check): which regions of the box the model cannot enter, and why.

With d parameters the box has 2^d corners; at most 16 are run.  Up to four
parameters every corner; beyond, the 16 rows of a two-level orthogonal
design (the columns of the Sylvester-Hadamard matrix of order 16): every
parameter at its minimum in eight corners and at its maximum in eight, and
every pair of up to 15 parameters in each of its four combinations four
times (beyond 15 parameters the columns repeat)."""

import os
import tempfile

from . import local_pool, model_run

MAX_CORNERS = 16
# The 15 non-zero columns of the order-16 design: the four single bits (a
# full factorial of the first four parameters) first.
COLUMNS = (1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15)


def corner_points(lower, upper):
    """The corners as lists of values (minimum or maximum of each parameter)."""
    d = len(lower)
    if d <= 4:
        count, columns = 2 ** d, [1 << j for j in range(d)]
    else:
        count, columns = MAX_CORNERS, [COLUMNS[j % len(COLUMNS)] for j in range(d)]
    return [[upper[j] if bin(k & columns[j]).count("1") % 2 else lower[j] for j in range(d)]
            for k in range(count)]


def run_corners(s, setup_of, value_text):
    """Runs every corner with the search's settings `s` in a scratch folder;
    returns [(values {name: text}, result)] in corner order.  `setup_of` is
    search.model_setup_of, `value_text` the search's text of a value."""
    points = corner_points(s["lower"], s["upper"])
    models = [{"iteration": 0, "id": k + 1,
               "values": {n: value_text(v) for n, v in zip(s["names"], p)}}
              for k, p in enumerate(points)]
    results = {}
    with tempfile.TemporaryDirectory(prefix="invert-corners-") as tmp:
        base = os.path.join(tmp, "base")
        os.makedirs(base)
        for name, data in s["base_files"].items():
            with open(os.path.join(base, name), "wb") as f:
                f.write(data)
        setup = dict(setup_of(s), base=base, work=tmp, keep_models=False)
        if setup.get("thermal_cache"):
            # A kinetic-only search: the corners share one thermal model, kept
            # in the scratch folder (the out folder may not exist yet).
            setup["thermal_cache"] = os.path.join(tmp, "thermal_model.cache")
        local_pool.run_models(setup, models, s["cores"], lambda r: results.__setitem__(r["id"], r))
    return [(m["values"], results[m["id"]]) for m in models]


def report(corners):
    """Lines naming each failed corner and why, and whether every one failed."""
    lines = []
    failed = 0
    for k, (values, result) in enumerate(corners):
        if result["status"] == "ok":
            continue
        failed += 1
        where = ", ".join(f"{n}={v}" for n, v in values.items())
        lines.append(f"corner {k + 1} of {len(corners)} ({where}) fails: {result['message']}")
    return lines, failed
