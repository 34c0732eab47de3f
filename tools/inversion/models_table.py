"""models.csv: one row per model (iteration, id, the searched values, the
misfit, every misfit term, status, message, seconds).  Rows are appended as
models finish; at the end of each iteration the file is rewritten in id
order, so a finished search has the same table however its models ran."""

import csv
import io
import os

FIXED_HEAD = ("iteration", "id")
FIXED_TAIL = ("status", "message", "seconds")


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


class Table:
    """The open table of one search folder."""

    def __init__(self, path, names, terms):
        self.path = path
        self.head = header(names, terms)
        self.rows = {}  # id -> list of texts
        if os.path.isfile(path):
            self._read()
        else:
            self._rewrite()
        self.file = open(path, "a", newline="")

    def _read(self):
        with open(self.path, newline="") as f:
            text = f.read()
        # An interrupted append may leave a line without its end: dropped.
        cut = text.rfind("\n") + 1
        lines = list(csv.reader(io.StringIO(text[:cut])))
        if not lines or lines[0] != self.head:
            raise ValueError(f"{self.path}: the header does not match this search's columns")
        for k, row in enumerate(lines[1:], 2):
            if len(row) != len(self.head):
                raise ValueError(f"{self.path}, line {k}: {len(row)} fields, "
                                 f"expected {len(self.head)}")
            self.rows[int(row[1])] = row
        if cut != len(text):
            self._rewrite()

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
