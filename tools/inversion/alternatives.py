"""Values of a search that exclude each other, so that every model would be
refused: agematx's aft.rmr0 and aft.dpar (one sets the other), searched or
fixed together, or one of them searched or fixed while the observation file
gives the other per row (its dpar_um or rmr0 column).  Checked before any
model runs; the base model's run cannot see a searched value."""

import csv

# The kinetic key of each observation column that has an alternative.
COLUMN_KEY = {"dpar_um": "aft.dpar", "rmr0": "aft.rmr0"}
ALTERNATIVE = {"aft.rmr0": "aft.dpar", "aft.dpar": "aft.rmr0"}


def _rows(path):
    """The header and data rows of an observation file as agefit reads it
    (comment lines and blank lines passed over); None when the file is not
    such a table (agefit's own run on the base model judges it)."""
    try:
        with open(path, newline="", errors="replace") as f:
            lines = [(n, line) for n, line in enumerate(f, 1)
                     if line.strip(" \t,\r\n") and not line.lstrip(" \t,").startswith("#")]
    except OSError:
        return None
    if not lines:
        return None
    table = list(csv.reader([line for _, line in lines], skipinitialspace=True))
    header = [h.strip() for h in table[0]]
    if "sample" not in header or "system" not in header:
        return None
    return header, [(n, r) for (n, _), r in zip(lines[1:], table[1:])]


def conflict(searched, fixed, observed):
    """(key, reason) of the first conflict, or None.  `searched` and `fixed`
    are the names of the configuration, `observed` the observation file."""
    given = {n: f"parameters.{n}" for n in searched if n in ALTERNATIVE}
    given.update({n: f"fixed.{n}" for n in fixed if n in ALTERNATIVE and n not in given})
    for name, key in given.items():
        other = ALTERNATIVE[name]
        if other in given:
            return key, (f"{name} and {other} are alternatives (every model would be refused): "
                         "search or fix one of them")
    if not given:
        return None
    table = _rows(observed)
    if table is None:
        return None
    header, rows = table
    system = header.index("system")
    for column, other in COLUMN_KEY.items():
        if column not in header:
            continue
        name = ALTERNATIVE[other]
        if name not in given:
            continue
        k = header.index(column)
        for line, row in rows:
            if k < len(row) and row[k].strip() and system < len(row) and row[system].strip() == "aft":
                return given[name], (f"the observation file gives {column} (line {line}), and a "
                                     f"row's {column} and {name} are alternatives: every model "
                                     "would be refused")
    return None
