#!/usr/bin/env python3
"""Writes the three heatramp inputs (param2.in, vhist2.in, Denflex.in) of one run
from a base set, with values replaced by name; each replaced value keeps the
line, the column and the label it had in the base file.

Usage: make_inputs.py BASE_DIR OUT_DIR [name=value ...]
       make_inputs.py --names      (the table of names)

Names of param2.in (one value each, in file order):
  model_length       horizontal length of the section (km)
  model_depth        depth of the section below the datum (km)
  fault_dip          fault dip from the horizontal (degrees, at least 25)
  unused4            4th value, read and not used
  shear_stress       shear stress on the fault (MPa)
  fault_halfwidth    half-width of the fault zone (km)
  unused7, unused8   7th and 8th values, read and not used
  unused9            9th value, read and not used (the relief constant is built in)
  surface_heat_flow  surface heat flow of the initial geotherm (mW/m2)
  mantle_heat_flow   heat flow below the radiogenic layer (mW/m2)
  heat_prod_depth    e-folding depth of the radiogenic heat production (km)
  nsamp              number of rock samples followed (whole number, 0 to 9)
  sampleK.x          sample K (1 to 9): x from the left edge (km)
  sampleK.depth      sample K: depth below the datum (km)
  run_time           duration of the run (Myr)
  start_age          age of model time 0 (Ma)

Samples: without nsamp, the count is the larger of the base's count and the
highest K named; a sample beyond the base's count needs both of its values
and gets a new line after the last sample line.  nsamp=N smaller than the
base's count drops the sample lines after the N-th.

Names of vhist2.in, one row per phase (N = 1 for the first row of the file;
the closing row at the run time is a row like the others):
  phaseN.start            start of the phase (Myr)
  phaseN.footwall_rate    footwall rate along the fault (km/Myr, + down the dip)
  phaseN.hangingwall_rate hanging-wall rate along the fault (km/Myr, + down the dip)
  phaseN.fault_x          fault position at the datum, from the left edge (km)
  phaseN.flat_depth       depth where the fault turns flat, below the grid top (km)

Denflex.in (the shape factor f of each of the 1001 columns scales the relief
of its column: by (1 - f)f when f > 0, by 0.8|f| + 0.2 when f <= 0):
  surface_shape=base      keep the base file
  surface_shape=full      f = -1.0 everywhere: the full relief
  surface_shape=fifth     f = 0.0 everywhere: a fifth of the relief
  surface_shape=quarter   f = 0.5 everywhere: a quarter of the relief
  surface_shape=flat      f = 1.0 everywhere: no relief
  surface_shape=PATH      copy the file PATH (1001 lines of x and f; checked)

A value is a decimal number (optional sign, digits with or without a point,
optional exponent E or D) and is written as given.  An unknown name, a name
given twice, a value that is not a number or an inconsistent sample set is
refused with a message and status 1, and nothing is written.  The base
folder is only read; OUT_DIR is created when missing and must not be the
base folder.  Files are written whole or not at all (temporary file, then
rename).
"""

import os
import re
import sys
import tempfile

FILES = ("param2.in", "vhist2.in", "Denflex.in")

# param2.in reads before the samples, in file order.
HEAD_NAMES = ("model_length", "model_depth", "fault_dip", "unused4",
              "shear_stress", "fault_halfwidth", "unused7", "unused8",
              "unused9", "surface_heat_flow", "mantle_heat_flow",
              "heat_prod_depth")
TAIL_NAMES = ("run_time", "start_age")
PHASE_FIELDS = ("start", "footwall_rate", "hangingwall_rate", "fault_x",
                "flat_depth")
SHAPES = {"full": "-1.0", "fifth": "0.0", "quarter": "0.5", "flat": "1.0"}
MAX_SAMPLES = 9
MAX_COLUMNS = 1001
# Largest finite single-precision real: the programs store their inputs so.
REAL_MAX = 3.4028234e38

REAL_RE = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?")
INT_RE = re.compile(r"[+-]?\d+")
PHASE_RE = re.compile(r"phase([1-9]\d*)\.([a-z_]+)")
SAMPLE_RE = re.compile(r"sample([1-9]\d*)\.(x|depth)")
SEPARATORS = " \t,"


class InputError(Exception):
    """A request that cannot be turned into input files; the text says why."""


def check_real(name, text, where=None):
    """`where` names a file line instead of a name=value request."""
    what = where if where else f"{name}={text}"
    if not REAL_RE.fullmatch(text):
        raise InputError(f"{what}: {text} is not a number" if where else f"{what}: not a number")
    value = float(text.replace("d", "e").replace("D", "e"))
    if abs(value) > REAL_MAX:
        raise InputError(f"{what}: {text} is beyond the largest real, {REAL_MAX:g}")
    return value


def check_count(name, text):
    if not INT_RE.fullmatch(text):
        raise InputError(f"{name}={text}: not a whole number")
    value = int(text)
    if not 0 <= value <= MAX_SAMPLES:
        raise InputError(f"{name}={text}: must be 0 to {MAX_SAMPLES}")
    return value


MAX_LINE = 65536  # characters of the longest input line the programs read


class Lines:
    """The lines of one base file, each with its own line end kept."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        # Bytes kept as they are (labels may hold any characters).
        text = data.decode("utf-8", errors="surrogateescape")
        self.lines = _split(text)
        self.next = 0
        # What the programs refuse in an input, refused here with their words.
        for k, line in enumerate(self.lines):
            body = line[:-1] if line.endswith("\n") else line
            body = body.rstrip("\r")
            where = f"{path}: line {k + 1}: "
            if "\0" in body:
                raise InputError(where + f"a NUL byte in column {body.index(chr(0)) + 1}; "
                                 "an input file must be plain text")
            if "\r" in body:
                raise InputError(where + "a carriage return inside the line; a file with "
                                 "CR-only line ends is not read (its lines must end in LF "
                                 "or CR LF)")
            if len(body.encode("utf-8", errors="surrogateescape")) > MAX_LINE:
                raise InputError(where + f"longer than {MAX_LINE} characters, the longest "
                                 "input line read")

    def read(self, count):
        """One free-form read of `count` values from the next line on.

        Returns a list of (line index, start, end) spans, or None when the
        file ends first."""
        spans = []
        while len(spans) < count:
            if self.next >= len(self.lines):
                return None
            k = self.next
            self.next += 1
            body = self.lines[k].rstrip("\r\n")
            pos = 0
            while len(spans) < count:
                while pos < len(body) and body[pos] in " \t":
                    pos += 1
                if pos >= len(body):
                    break
                start = pos
                while pos < len(body) and body[pos] not in SEPARATORS + "/":
                    pos += 1
                token = body[start:pos]
                if token == "" or "*" in token or body[pos:pos + 1] == "/":
                    raise InputError(
                        f"{self.path}, line {k + 1}: a null, repeat or slash "
                        "form where a value is expected; write the value itself")
                spans.append((k, start, pos))
                while pos < len(body) and body[pos] in " \t":
                    pos += 1
                if pos < len(body) and body[pos] == ",":
                    pos += 1
        return spans

    def text(self, span):
        k, start, end = span
        return self.lines[k][start:end]

    def replace(self, span, new):
        """Puts `new` in place of the value at `span`, keeping the columns of
        what follows on the line where there is room."""
        k, start, end = span
        line = self.lines[k]
        body = line.rstrip("\r\n")
        ending = line[len(body):]
        rest = body[end:]
        grow = len(new) - (end - start)
        if rest.strip(" \t") != "":
            if grow < 0:
                rest = " " * (-grow) + rest
            else:
                blanks = len(rest) - len(rest.lstrip(" "))
                rest = rest[min(grow, max(blanks - 1, 0)):]
        self.lines[k] = body[:start] + new + rest + ending

    def insert(self, index, line):
        self.lines.insert(index, line)

    def data(self):
        return "".join(self.lines).encode("utf-8", errors="surrogateescape")


def _split(text):
    """Lines with their ends; only LF (or CR LF) ends a line."""
    parts = text.split("\n")
    lines = [p + "\n" for p in parts[:-1]]
    if parts[-1] != "":
        lines.append(parts[-1])
    return lines


def line_end(lines):
    return "\r\n" if lines.lines and lines.lines[0].endswith("\r\n") else "\n"


def need(spans, path, what):
    if spans is None:
        raise InputError(f"{path}: the file ends before {what}")
    return spans


def parse_assignments(args):
    """name=value strings to an ordered dict; refuses repeats and blanks."""
    values = {}
    for arg in args:
        name, eq, value = arg.partition("=")
        name = name.strip()
        if not eq or name == "":
            raise InputError(f"{arg}: expected name=value")
        if name in values:
            raise InputError(f"{name}: given twice")
        values[name] = value.strip()
    return values


def build(base_dir, assignments):
    """The three files' contents (name -> bytes) for the given name -> value
    texts.  Raises InputError for any refusal; reads only the base."""
    values = dict(assignments)
    paths = {name: os.path.join(base_dir, name) for name in FILES}
    for name, path in paths.items():
        if not os.path.isfile(path):
            raise InputError(f"{path}: no such file in the base folder")

    param, spans, nsamp_span, samples = parse_param(paths["param2.in"])
    base_nsamp = len(samples)
    hist, rows = parse_hist(paths["vhist2.in"])

    # Check every name and value before anything is changed.
    sample_values = {}
    phase_values = []
    new_nsamp = None
    shape = None
    for name, text in values.items():
        if name in spans:
            check_real(name, text)
        elif name == "nsamp":
            new_nsamp = check_count(name, text)
        elif name == "surface_shape":
            shape = text
        elif SAMPLE_RE.fullmatch(name):
            m = SAMPLE_RE.fullmatch(name)
            s = int(m.group(1))
            if s > MAX_SAMPLES:
                raise InputError(f"{name}: at most {MAX_SAMPLES} samples")
            check_real(name, text)
            sample_values[(s, m.group(2))] = text
        elif PHASE_RE.fullmatch(name) and PHASE_RE.fullmatch(name).group(2) in PHASE_FIELDS:
            m = PHASE_RE.fullmatch(name)
            n = int(m.group(1))
            if n > len(rows):
                raise InputError(
                    f"{name}: {paths['vhist2.in']} has {len(rows)} phase rows")
            check_real(name, text)
            phase_values.append((n, PHASE_FIELDS.index(m.group(2)), text))
        else:
            raise InputError(
                f"unknown name '{name}' (make_inputs.py --names lists the names)")

    highest = max([s for s, _ in sample_values] + [0])
    final_nsamp = new_nsamp if new_nsamp is not None else max(base_nsamp, highest)
    if highest > final_nsamp:
        raise InputError(f"sample{highest}: beyond nsamp = {final_nsamp}")
    for s in range(base_nsamp + 1, final_nsamp + 1):
        for part in ("x", "depth"):
            if (s, part) not in sample_values:
                raise InputError(
                    f"sample{s}.{part} missing: nsamp is {final_nsamp} and "
                    f"the base gives {base_nsamp} samples")

    denflex = None
    if shape is not None and shape != "base":
        denflex = shape_file(paths["Denflex.in"], shape)

    # Values first (right to left, so that spans on one line stay valid),
    # then the sample lines added or dropped; no edit lies on a dropped line.
    edits = [(spans[name], text) for name, text in values.items() if name in spans]
    for (s, part), text in sample_values.items():
        if s <= base_nsamp:
            edits.append((samples[s - 1][0 if part == "x" else 1], text))
    if final_nsamp != base_nsamp:
        edits.append((nsamp_span, str(final_nsamp)))
    for span, text in sorted(edits, key=lambda e: e[0][:2], reverse=True):
        param.replace(span, text)
    last = samples[-1][-1][0] if samples else nsamp_span[0]
    end = line_end(param)
    for s in range(final_nsamp, base_nsamp, -1):
        param.insert(last + 1, f"{sample_values[(s, 'x')]}  "
                     f"{sample_values[(s, 'depth')]}    sample {s}{end}")
    if final_nsamp < base_nsamp:
        del param.lines[samples[final_nsamp][0][0]:last + 1]

    for n, field, text in sorted(phase_values, reverse=True):
        hist.replace(rows[n - 1][field], text)

    out = {"param2.in": param.data(), "vhist2.in": hist.data()}
    if denflex is None:
        with open(paths["Denflex.in"], "rb") as f:
            denflex = f.read()
    out["Denflex.in"] = denflex
    return out


def parse_param(path):
    """param2.in read as heatramp reads it: the lines, the spans of the named
    single values, the span of nsamp and the (x, depth) spans per sample."""
    param = Lines(path)
    spans = {}
    for name in HEAD_NAMES:
        spans[name] = need(param.read(1), path, name)[0]
    nsamp_span = need(param.read(1), path, "nsamp")[0]
    text = param.text(nsamp_span)
    if not INT_RE.fullmatch(text):
        raise InputError(f"{path}: nsamp is {text}, not a whole number")
    samples = [need(param.read(2), path, f"sample {s}")
               for s in range(1, max(int(text), 0) + 1)]
    for name in TAIL_NAMES:
        spans[name] = need(param.read(1), path, name)[0]
    return param, spans, nsamp_span, samples


def parse_hist(path):
    """vhist2.in: the lines and the spans of each complete row of five."""
    hist = Lines(path)
    rows = []
    while (row := hist.read(5)) is not None:
        rows.append(row)
    return hist, rows


def read_values(run_dir):
    """The texts of the named values of param2.in and vhist2.in in a folder
    (name -> text), in the naming of this tool."""
    param, spans, nsamp_span, samples = parse_param(os.path.join(run_dir, "param2.in"))
    out = {name: param.text(span) for name, span in spans.items()}
    out["nsamp"] = str(len(samples))
    for s, (x, depth) in enumerate(samples, 1):
        out[f"sample{s}.x"], out[f"sample{s}.depth"] = param.text(x), param.text(depth)
    hist, rows = parse_hist(os.path.join(run_dir, "vhist2.in"))
    for n, row in enumerate(rows, 1):
        for field, span in zip(PHASE_FIELDS, row):
            out[f"phase{n}.{field}"] = hist.text(span)
    return out


def shape_file(base_path, shape):
    """Denflex.in contents for a named shape (the base's lines with every
    factor replaced) or a checked copy of a user's file."""
    if shape in SHAPES:
        lines = Lines(base_path)
        factor = SHAPES[shape]
        while True:
            row = lines.read(2)
            if row is None:
                break
            lines.replace(row[1], factor)
        return lines.data()
    if not os.path.isfile(shape):
        names = ", ".join(["base"] + list(SHAPES))
        raise InputError(
            f"surface_shape={shape}: neither a shape ({names}) nor a file")
    lines = Lines(shape)
    count = 0
    while True:
        row = lines.read(2)
        if row is None:
            break
        for span in row:
            check_real("", lines.text(span), f"{shape}, line {span[0] + 1}")
        count += 1
    if count == 0 or count > MAX_COLUMNS:
        raise InputError(
            f"surface_shape={shape}: {count} lines of two values, expected 1 to {MAX_COLUMNS}")
    return lines.data()


def write(out_dir, files):
    """Writes each file whole (temporary file in OUT_DIR, then rename)."""
    os.makedirs(out_dir, exist_ok=True)
    for name, data in files.items():
        fd, tmp = tempfile.mkstemp(prefix=f".{name}.", dir=out_dir)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.replace(tmp, os.path.join(out_dir, name))
        except BaseException:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise


def main(argv):
    if len(argv) == 1 and argv[0] in ("--names", "--help", "-h"):
        print(__doc__.strip())
        return 0
    if len(argv) < 2 or argv[0].startswith("-") or argv[1].startswith("-"):
        print("usage: make_inputs.py BASE_DIR OUT_DIR [name=value ...]  (--names: the names)",
              file=sys.stderr)
        return 1
    base_dir, out_dir = argv[0], argv[1]
    try:
        if not os.path.isdir(base_dir):
            raise InputError(f"{base_dir}: no such base folder")
        if os.path.exists(out_dir) and os.path.samefile(base_dir, out_dir):
            raise InputError(f"{out_dir}: the output folder must not be the base folder")
        files = build(base_dir, parse_assignments(argv[2:]))
    except InputError as e:
        print(f"make_inputs.py: {e}", file=sys.stderr)
        return 1
    try:
        write(out_dir, files)
    except OSError as e:
        print(f"make_inputs.py: {out_dir}: {e.strerror}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
