"""models.csv: one row per model (iteration, id, the searched values, the
misfit, every misfit term, status, message, seconds).  Rows are appended as
models finish; at the end of each iteration the file is rewritten in id
order, so a finished search has the same table however its models ran.
Every row is checked as it is read back (a table edited by hand or damaged
is refused naming the file and the line)."""

import csv
import io
import math
import os
from collections import namedtuple

FIXED_HEAD = ("iteration", "id")
FIXED_TAIL = ("status", "message", "seconds")
# A field longer than this is no field the search writes (messages are one
# line of agefit's).
MAX_FIELD = 100000


class Layout(namedtuple("Layout", "names terms lower upper counts")):
    """What the table of one search holds: the searched names and their
    ranges, the misfit terms, and the models of each iteration (the first
    generation, then per_iteration each)."""

    @property
    def head(self):
        return header(self.names, self.terms)


def header(names, terms):
    return list(FIXED_HEAD) + list(names) + ["misfit"] + list(terms) + list(FIXED_TAIL)


def number_text(v):
    return "" if v is None else repr(float(v)) if isinstance(v, float) else str(v)


def row_of(result, values, names, terms):
    """The CSV row of a finished model (values: name -> text as run)."""
    row = [str(result["iteration"]), str(result["id"])] + [values[n] for n in names]
    row.append(number_text(result["misfit"]))
    row += [number_text(result["terms"].get(t)) for t in terms]
    message = " ".join(str(result["message"]).split())
    row += [result["status"], message, f"{result['seconds']:.3f}"]
    return row


def _line(row):
    buf = io.StringIO()
    csv.writer(buf, lineterminator="\n").writerow(row)
    return buf.getvalue()


def _finite(text):
    try:
        v = float(text)
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def _number(text):
    try:
        return float(text)
    except ValueError:
        return None


def _whole(text):
    return int(text) if text.isascii() and text.isdigit() and len(text) < 12 else None


def check_row(row, layout):
    """Why `row` cannot be a row of this search's table, or None."""
    head = layout.head
    if len(row) != len(head):
        return f"{len(row)} fields, expected {len(head)}"
    cell = dict(zip(head, row))
    for name in head:
        if len(cell[name]) > MAX_FIELD:
            return f"{name}: a field of {len(cell[name])} characters"
    iteration, ident = _whole(cell["iteration"]), _whole(cell["id"])
    total = sum(layout.counts)
    if ident is None or not 1 <= ident <= total:
        return f"id {cell['id']!r}: a whole number from 1 to {total} expected"
    first = ident
    for it, count in enumerate(layout.counts):
        if first <= count:
            break
        first -= count
    if iteration != it:
        return f"iteration {cell['iteration']!r}: model {ident} belongs to iteration {it}"
    for name, lo, hi in zip(layout.names, layout.lower, layout.upper):
        v = _finite(cell[name])
        # The values are written with nine significant digits (value_text).
        low, high = min(lo, float(f"{lo:.9g}")), max(hi, float(f"{hi:.9g}"))
        if v is None or not low <= v <= high:
            return f"{name} {cell[name]!r}: a number from {lo:g} to {hi:g} expected"
    status = cell["status"]
    if status not in ("ok", "failed"):
        return f"status {status!r}: ok or failed expected"
    if (status == "ok") != (cell["misfit"] != ""):
        return f"status {status} with misfit {cell['misfit']!r}"
    if cell["misfit"] != "" and _finite(cell["misfit"]) is None:
        return f"misfit {cell['misfit']!r}: a finite number or empty expected"
    for name in layout.terms:
        if cell[name] != "" and _number(cell[name]) is None:
            return f"{name} {cell[name]!r}: a number or empty expected"
    seconds = _finite(cell["seconds"])
    if seconds is None or seconds < 0:
        return f"seconds {cell['seconds']!r}: a number of seconds expected"
    return None


def read_rows(path, layout):
    """The rows of the table at `path` by id (none when there is no file), and
    whether its last line was cut short (dropped: an interrupted append).
    A damaged table raises ValueError naming the file and the line."""
    if not os.path.isfile(path):
        return {}
    return _read(path, layout)[0]


def _read(path, layout):
    try:
        with open(path, newline="", encoding="utf-8") as f:
            text = f.read()
    except UnicodeDecodeError as e:
        raise ValueError(f"{path}: not UTF-8 text (byte {e.start + 1}); the table was edited "
                         "or damaged")
    # An interrupted append may leave a line without its end: dropped.
    cut = text.rfind("\n") + 1
    reader = csv.reader(io.StringIO(text[:cut], newline=""), strict=True)
    rows = {}
    line = 1
    try:
        for k, row in enumerate(reader):
            line = reader.line_num
            if k == 0:
                if row != layout.head:
                    raise ValueError(f"{path}: the header does not match this search's columns")
                continue
            why = check_row(row, layout)
            if why is None and int(row[1]) in rows:
                why = f"model {row[1]} has a row already"
            if why is not None:
                raise ValueError(f"{path}, line {line}: {why}; the table was edited or damaged")
            rows[int(row[1])] = row
    except csv.Error as e:
        raise ValueError(f"{path}, line {reader.line_num}: {e}; the table was edited or damaged")
    if cut == 0 and text:
        raise ValueError(f"{path}: no header line")
    return rows, cut != len(text)


class Table:
    """The open table of one search folder."""

    def __init__(self, path, layout):
        self.path = path
        self.head = layout.head
        self.rows = {}  # id -> list of texts
        if os.path.isfile(path):
            self.rows, cut = _read(path, layout)
            if cut:
                self._rewrite()
        else:
            self._rewrite()
        self.file = open(path, "a", newline="")

    def _rewrite(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w", newline="") as f:
            f.write(_line(self.head))
            for k in sorted(self.rows):
                f.write(_line(self.rows[k]))
        os.replace(tmp, self.path)

    def add(self, row):
        self.rows[int(row[1])] = row
        self.file.write(_line(row))
        self.file.flush()

    def settle(self):
        """Rewrites the table in id order (end of an iteration)."""
        self.file.close()
        self._rewrite()
        self.file = open(self.path, "a", newline="")

    def close(self):
        self.file.close()

    def column(self, name):
        return self.head.index(name)
