"""Readers for the tables of a heatramp / grainmix run folder.

Every table is plain text with CR LF records.  Fixed-field tables (F10.3,
F8.2, F6.2 fields) are split by field width, never by blanks, because wide
values touch their neighbours; list-style tables are read as a stream of
numbers (so a record wrapped over several lines reads as one) and their
"&" lines are passed over.  Each reader takes the run folder and returns a
dict of NumPy float64 arrays (plus a few plain numbers); `load(run_dir,
name)` picks the reader by table name.  Only NumPy is needed.

Reference levels used below: "below the grid top" is measured from the top
of the model grid, which lies 10 km (the air layer) above the datum; "below
the datum" from the datum (the initial land surface, nearly 10 km below the
grid top: it falls on the row `jsurf`, at depth `zsurf`).  Depths are
positive downward, elevations positive upward, all in km.
"""

import math
import os
import re
import signal
import struct
import sys

try:
    import numpy as np
except ImportError:
    # As a command: NumPy comes as a Debian package of the system interpreter.
    if __name__ != "__main__":
        raise
    if os.path.exists("/usr/bin/python3") and \
            os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.realpath(__file__)] + sys.argv[1:])
    sys.exit("runfiles.py: needs NumPy (install it with: bash tools/install_missing.sh python-plot)")

__all__ = [
    "TABLES", "load", "tables_present", "isot_numbers", "read_param2", "read_vhist2",
    "grid", "param", "par_tkt", "stime", "posit", "geotherm", "surft2", "surface",
    "isot", "thist", "chist2", "samp_pos2", "buoyforce", "mantleflex", "fft",
    "surfagedist", "grainmix", "distfunc", "pdfdist", "lengths", "present_x",
    "table_identity", "run_marker_tables",
    "age_systems", "ages",
]

AIR_LAYER = 10.0        # km of air above the datum at the top of the grid
NI = 1000               # column intervals of the grid
FLEX_SAMPLES = 8192     # complex samples of the padded flexure profile


# ---------------------------------------------------------------- records

def _path(run_dir, name):
    return os.path.join(os.fspath(run_dir), name)


def _records(run_dir, name):
    """The lines of a table as bytes, CR LF (or LF) ends removed."""
    with open(_path(run_dir, name), "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [ln[:-1] if ln.endswith(b"\r") else ln for ln in lines]


def _is_amp_line(line):
    return line.lstrip().startswith(b"&")


def _field_value(text, decimals, name, lineno):
    """One fixed field: blanks read as 0, no decimal point means d implied decimals."""
    s = text.decode("latin-1").strip()
    if s == "":
        return 0.0
    if "*" in s:
        raise ValueError(f"{name}, line {lineno}: field '{s}' overflowed its width")
    s = s.replace("D", "E").replace("d", "e")
    try:
        if "." in s or decimals == 0:
            return float(s)
        mant, _, expo = s.upper().partition("E")
        return float(mant) / 10.0 ** decimals * (10.0 ** int(expo) if expo else 1.0)
    except ValueError:
        raise ValueError(f"{name}, line {lineno}: field '{s}' is not a number") from None


def _fixed(run_dir, name, width, decimals, nfields=None, step=None, skip_amp=False):
    """Fixed-field table as a 2-D array (lines, fields).

    Fields are `width` columns wide and start every `step` columns (step > width
    when single-character separators such as tabs sit between them).  Without
    `nfields`, the number of fields is taken from the longest line; missing
    fields of short lines read as 0.0, as a fixed-field read does.
    """
    step = step or width
    lines = _records(run_dir, name)
    if skip_amp:
        lines = [ln for ln in lines if not _is_amp_line(ln)]
    if nfields is None:
        longest = max((len(ln) for ln in lines), default=0)
        nfields = (longest + step - width) // step if longest else 0
    out = np.zeros((len(lines), nfields))
    if not lines or nfields == 0:
        return out
    span = (nfields - 1) * step + width
    blob = b"".join(ln[:span].ljust(span) for ln in lines)
    raw = np.frombuffer(blob, dtype=f"S{width}" if step == width else np.uint8)
    if step != width:
        cells = raw.reshape(len(lines), span)
        idx = np.arange(nfields)[:, None] * step + np.arange(width)[None, :]
        raw = np.ascontiguousarray(cells[:, idx]).view(f"S{width}").reshape(-1)
    raw = raw.reshape(len(lines), nfields)
    try:
        if decimals and not all(b"." in v for v in raw.ravel()[:: max(1, raw.size // 64)]):
            raise ValueError
        out[:, :] = raw.astype(np.float64)
    except ValueError:
        # Slow path with the exact rules: blank fields, implied decimals,
        # and a message naming the line of a field that is not a number.
        for r in range(raw.shape[0]):
            for c in range(raw.shape[1]):
                out[r, c] = _field_value(raw[r, c], decimals, name, r + 1)
    return out


def _list_style(run_dir, name, ncols):
    """List-style table as (records, ncols); '&' lines are passed over.

    The numbers are read as one stream and regrouped by `ncols`, so a record
    that wraps over several lines reads as one.  Returns the array and the
    list of '&' lines (as text).
    """
    numbers, amp = [], []
    for lineno, ln in enumerate(_records(run_dir, name), 1):
        if _is_amp_line(ln):
            amp.append(ln.decode("latin-1").strip())
            continue
        for tok in ln.replace(b",", b" ").split():
            try:
                numbers.append(float(tok.replace(b"D", b"E")))
            except ValueError:
                raise ValueError(f"{name}, line {lineno}: '{tok.decode('latin-1')}' "
                                 "is not a number") from None
    if len(numbers) % ncols:
        raise ValueError(f"{name}: {len(numbers)} values do not make whole records "
                         f"of {ncols}")
    return np.array(numbers, dtype=np.float64).reshape(-1, ncols), amp


def _amp_time(amp_lines):
    """The deposition time of a '& time=' line, or None."""
    for text in amp_lines:
        m = re.search(r"time=\s*(\S+)", text)
        if m:
            return float(m.group(1))
    return None


# ------------------------------------------------------------------ inputs

def _free_form(run_dir, name, counts):
    """Free-form reads: each read takes its values from the next line(s) on;
    the rest of its last line (a label) is ignored."""
    with open(_path(run_dir, name), "rb") as f:
        lines = [ln.decode("latin-1") for ln in f.read().splitlines()]
    pos, reads = 0, []
    for count in counts:
        values = []
        while len(values) < count:
            if pos >= len(lines):
                return reads, True
            for tok in re.split(r"[\s,]+", lines[pos].strip()):
                if tok and len(values) < count:
                    try:
                        values.append(float(tok.replace("D", "E").replace("d", "e")))
                    except ValueError:
                        raise ValueError(f"{name}, line {pos + 1}: '{tok}' is not a number") \
                            from None
            pos += 1
        reads.append(values)
    return reads, False


def read_param2(run_dir="."):
    """Run parameters of "param2.in".

    Returns a dict: model_length, model_depth (km below the datum), fault_dip
    (degrees from the horizontal, as read), shear_stress (MPa),
    fault_halfwidth (km), surface_heat_flow, mantle_heat_flow (mW/m2),
    heat_prod_depth (km), nsamp, sample_x (km from the left edge), sample_z
    (km below the datum, as read: arrays of nsamp), run_time (Myr),
    start_age (Ma).
    """
    head, _ = _free_form(run_dir, "param2.in", [1] * 13)
    if len(head) < 13:
        raise ValueError("param2.in: fewer than 13 values")
    n = head[12][0]
    if not (math.isfinite(n) and n == int(n) and 0 <= n <= 9):
        raise ValueError(f"param2.in: the number of samples {n:g} is not a whole number "
                         "from 0 to 9")
    nsamp = int(n)
    reads, short = _free_form(run_dir, "param2.in", [1] * 13 + [2] * nsamp + [1, 1])
    if short:
        raise ValueError("param2.in: ends before the run time and start age")
    v = [r[0] for r in reads[:12]]
    samples = np.array([r for r in reads[13:13 + nsamp]], dtype=np.float64).reshape(-1, 2)
    return {
        "model_length": v[0], "model_depth": v[1], "fault_dip": v[2],
        "shear_stress": v[4], "fault_halfwidth": v[5],
        "surface_heat_flow": v[9], "mantle_heat_flow": v[10], "heat_prod_depth": v[11],
        "nsamp": nsamp, "sample_x": samples[:, 0], "sample_z": samples[:, 1],
        "run_time": reads[-2][0], "start_age": reads[-1][0],
    }


def read_vhist2(run_dir="."):
    """Velocity history of "vhist2.in", one row a phase (a row cut short is dropped).

    Returns a dict of 1-D arrays: phase_start (Myr), footwall_rate,
    hanging_rate (km/Myr, positive down the dip), fault_x (km from the left
    edge, where the fault crosses the datum), flat_depth (km below the grid
    top, where the fault turns flat).
    """
    rows, _ = _free_form(run_dir, "vhist2.in", [5] * 100)
    a = np.array(rows, dtype=np.float64).reshape(-1, 5)
    keys = ("phase_start", "footwall_rate", "hanging_rate", "fault_x", "flat_depth")
    return {k: a[:, n] for n, k in enumerate(keys)}


def grid(run_dir="."):
    """The model grid of a run, derived from "param2.in" as heatramp does it
    (single-precision stores, truncation toward zero).

    Returns a dict: nj (row intervals), dx, dz (km), jsurf (datum row),
    zsurf (km below the grid top), dip_rad (represented angle of the fault
    from the vertical, radians), j1, j2 (first and last rows of the tracked
    window: the datum row and 20 km below it), model_length, model_depth,
    x (1001,) column positions (km from the left edge) and depth (nj+1,)
    row depths below the grid top (km).
    """
    p = read_param2(run_dir)
    f32 = np.float32
    length, depth = f32(p["model_length"]), f32(p["model_depth"])
    total = float(depth) + AIR_LAYER
    dx = f32(float(length) / NI)
    dip0 = f32((90.0 - float(f32(p["fault_dip"]))) * float(f32(3.1415927)) / 180.0)
    provisional = f32(float(dx) / math.tan(float(dip0)))
    nj = int(total / float(provisional))
    dz = f32(total / nj)
    jsurf = int(nj * AIR_LAYER / total)
    zsurf = f32(jsurf * total / nj)
    dip_rad = f32(math.atan(float(dx) / float(dz)))
    return {
        "nj": nj, "dx": float(dx), "dz": float(dz), "jsurf": jsurf, "zsurf": float(zsurf),
        "dip_rad": float(dip_rad), "j1": int(nj * (AIR_LAYER / total)),
        "j2": int(nj * ((AIR_LAYER + 20.0) / total)),
        "model_length": float(length), "model_depth": float(depth),
        "x": np.arange(NI + 1) * float(length) / NI,
        "depth": np.arange(nj + 1) * total / nj,
    }


def _grid_or_none(run_dir):
    try:
        return grid(run_dir)
    except (OSError, ValueError):
        return None


# ------------------------------------------------------------ driver tables

_HEADER = ("ni", "model_length", "model_depth", "dip_rad", "run_time", "start_age",
           "tbase", "dtage", "n_hist", "j2", "j3", "j1", "air_layer")
_INT_HEADER = {"ni", "n_hist", "j2", "j3", "j1"}


def param(run_dir="."):
    """Run header "param.dat" (one F10.3 value a line).

    Returns a dict: ni (1000), model_length, model_depth (km), dip_rad
    (represented angle of the fault from the vertical, radians, 3 decimals),
    run_time (Myr), start_age (Ma), tbase (temperature of the model base,
    deg C), dtage (Myr between thermal-history samples), n_hist (number of
    samples in "thist.dat"), j2, j3, j1 (window rows and last footwall column
    of the datum row), air_layer (km), and "values", the raw array.  Counts and
    indices are ints.  A window of fewer than 13 rows gives fewer keys.
    """
    values = _fixed(run_dir, "param.dat", 10, 3, nfields=1)[:, 0]
    out = {"values": values}
    for key, v in zip(_HEADER, values):
        out[key] = int(round(v)) if key in _INT_HEADER else float(v)
    return out


def par_tkt(run_dir="."):
    """Surfacing sample index per tracked node, "par-tkt.dat" (1001F10.3 a line).

    Returns a dict: header (K+1,), column 0 of each line (the run header in
    rows 0..12, then 0); exhum_step (K+1, 1000): for window row k (grid row
    j1+k) and grid column i = 1..1000 (index i-1), the index of the first
    thermal-history sample taken after the node's rock reached the surface,
    or nage (run_time/dtage) when it has not.  K = j2 - j1.
    """
    a = _fixed(run_dir, "par-tkt.dat", 10, 3, nfields=NI + 1)
    return {"header": a[:, 0], "exhum_step": a[:, 1:]}


def stime(run_dir="."):
    """Surfacing ages "stime.dat" (F10.3 fields; the grainmix input).

    Returns a dict: age (K+1, N) in Ma, window row k = grid row j1+k (k = 0
    at the datum, K = j2 - j1 at 20 km below it), grid column i = 0..N-1
    with N = j3 + K + 1; the age at which the rock that started at the node
    reached the surface.  Rock still below the surface and nodes outside the
    tracked footwall carry never = start_age - run_time - 1 (a key, when
    "param.dat" is there to give it, else None); exhumed (K+1, N) boolean,
    age != never; x (N,) km from the left edge when "param.dat" gives the
    model length.
    """
    age = _fixed(run_dir, "stime.dat", 10, 3)
    out = {"age": age, "never": None}
    try:
        p = param(run_dir)
        out["never"] = p["start_age"] - p["run_time"] - 1.0
        out["x"] = np.arange(age.shape[1]) * p["model_length"] / NI
    except (OSError, KeyError):
        pass
    if out["never"] is not None:
        out["exhumed"] = np.abs(age - out["never"]) > 5e-4
    return out


def age_systems(run_dir="."):
    """Systems of the agematx age tables "ages-<system>.dat" present, sorted."""
    found = []
    for name in os.listdir(os.fspath(run_dir)):
        m = re.fullmatch(r"ages-([a-z0-9-]+)\.dat", name)
        if m:
            found.append(m.group(1))
    return sorted(found)


def ages(run_dir=".", system="aft"):
    """Cooling ages of agematx "ages-<system>.dat" (F10.3 fields, laid out as
    "stime.dat": one line per window row).

    Returns a dict: age (K+1, N) in Ma, window row k = grid row j1+k, grid
    column i = 0..N-1 (column 0 repeats column 1; the columns beyond the
    tracked part of a row keep the stime.dat value); system, the name; x (N,)
    km from the left edge when "param.dat" gives the model length.  Ages are
    those of the rock that started at each node, read at the end of the run.
    """
    age = _fixed(run_dir, f"ages-{system}.dat", 10, 3)
    out = {"age": age, "system": system}
    try:
        out["x"] = np.arange(age.shape[1]) * param(run_dir)["model_length"] / NI
    except (OSError, KeyError):
        pass
    return out


def posit(run_dir="."):
    """Final rock positions "posit.dat" (1000F10.3 a line).

    Returns a dict: depth (nj, 1000): for the rock that started at node
    (i, j) (index [j-1, i-1], grid rows 1..nj, columns 1..1000) its present
    depth below the datum (km), or the sentinels -15.0 (the node started in
    the air) and -10.0 (its rock has reached the surface); air and exhumed
    (nj, 1000) booleans for the two sentinels.
    """
    d = _fixed(run_dir, "posit.dat", 10, 3, nfields=NI)
    return {"depth": d, "air": d == -15.0, "exhumed": d == -10.0}


def geotherm(run_dir="."):
    """Initial steady geotherm "geotherm.dat" (list style, 3 values a record).

    Returns a dict of (nj - jsurf,) arrays, rows jsurf+1..nj of column 10:
    depth (km below the datum), temperature (deg C), gradient (K/km, to the
    next row down).
    """
    a, _ = _list_style(run_dir, "geotherm.dat", 3)
    return {"depth": a[:, 0], "temperature": a[:, 1], "gradient": a[:, 2]}


def surft2(run_dir="."):
    """Relief snapshot near 2.5 Myr "surft2.dat" (list style, 3 a record, '&' end).

    Returns a dict of (1000,) arrays for columns 1..1000: x (km from the left
    edge), topo (land-surface depth below the grid top, km), uplift
    (|accumulated vertical ground motion|, km).
    """
    a, _ = _list_style(run_dir, "surft2.dat", 3)
    return {"x": a[:, 0], "topo": a[:, 1], "uplift": a[:, 2]}


def surface(run_dir="."):
    """Final relief and its flexural response "surface.dat" (list style, 4 a record).

    Returns a dict of (1001,) arrays for columns 0..1000: x (km from the left
    edge), elevation (land surface above the datum before the flexural
    response, km), flexed (above the datum after it, km), change (flexed -
    elevation, positive upward, km).
    """
    a, _ = _list_style(run_dir, "surface.dat", 4)
    return {"x": a[:, 0], "elevation": a[:, 1], "flexed": a[:, 2], "change": a[:, 3]}


# ----------------------------------------------------------- thermal tables

def isot_numbers(run_dir="."):
    """Phase numbers N of the "isotN.dat" tables present, ascending."""
    found = []
    for name in os.listdir(os.fspath(run_dir)):
        m = re.fullmatch(r"isot(\d+)\.dat", name)
        if m:
            found.append(int(m.group(1)))
    return sorted(found)


def isot(run_dir=".", n=1):
    """Temperature field "isotN.dat" (1001F10.3 a line, one line a grid row).

    Returns a dict: temperature (nj+1, 1001) deg C, row j from the grid top
    down, column i from the left edge; -1.0 marks nodes colder than 24 deg C,
    and air and surface nodes hold 25.0; cold (nj+1, 1001) boolean for the
    -1.0 marks.  With "param2.in" present also x (1001,) km from the left
    edge, depth (nj+1,) km below the grid top and zsurf (datum depth below
    the grid top, km).
    """
    t = _fixed(run_dir, f"isot{int(n)}.dat", 10, 3, nfields=NI + 1)
    out = {"temperature": t, "cold": t == -1.0}
    g = _grid_or_none(run_dir)
    if g is not None and g["nj"] + 1 == t.shape[0]:
        out.update(x=g["x"], depth=g["depth"], zsurf=g["zsurf"])
    return out


def thist(run_dir="."):
    """Thermal histories of the tracked rock "thist.dat" (1000F10.3 a line).

    Returns a dict: temperature (n_hist, K+1, 1000) deg C: sample s (every
    dtage Myr, and the last step), window row k (grid row j1+k) and grid
    column i = 1..1000 (index i-1).  The block length K+1 = j2 - j1 + 1 comes
    from "param.dat".
    """
    p = param(run_dir)
    # A window of fewer than 13 rows has a header of one line a row.
    rows = p["j2"] - p["j1"] + 1 if "j2" in p else len(p["values"])
    if rows < 1:
        raise ValueError("thist.dat: param.dat is empty, the block length is unknown")
    a = _fixed(run_dir, "thist.dat", 10, 3, nfields=NI)
    if a.shape[0] % rows:
        raise ValueError(f"thist.dat: {a.shape[0]} lines are not whole blocks of {rows}")
    return {"temperature": a.reshape(-1, rows, NI)}


def chist2(run_dir="."):
    """Sample histories "chist2.dat" (F8.2 fields: age, then temperature and
    depth of each sample).

    Returns a dict: age (n,) Ma, one record per sample output; temperature
    (n, nsamp) deg C; depth (n, nsamp) km below the grid top (as in
    "samp-pos2.dat"); with "param2.in" present also depth_below_datum (n,
    nsamp), the same depth from the datum (negative above it).
    """
    a = _fixed(run_dir, "chist2.dat", 8, 2)
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError("chist2.dat: empty, no sample record")
    nsamp = (a.shape[1] - 1) // 2
    out = {"age": a[:, 0], "temperature": a[:, 1:1 + 2 * nsamp:2],
           "depth": a[:, 2:2 + 2 * nsamp:2]}
    g = _grid_or_none(run_dir)
    if g is not None:
        out["depth_below_datum"] = out["depth"] - g["zsurf"]
    return out


def samp_pos2(run_dir="."):
    """Sample positions "samp-pos2.dat" (F6.2, tab, F6.2, tab per sample).

    Returns a dict of (n, nsamp) arrays: x (km from the left edge), depth
    (km below the grid top).  With no samples both have nsamp = 0.
    """
    lines = _records(run_dir, "samp-pos2.dat")
    nsamp = max((len(ln) for ln in lines), default=0) // 14
    a = _fixed(run_dir, "samp-pos2.dat", 6, 2, nfields=2 * nsamp, step=7)
    return {"x": a[:, 0::2], "depth": a[:, 1::2]}


# ---------------------------------------------------------- flexure tables

def buoyforce(run_dir="."):
    """Topographic load "buoyforce.dat" (list style, 2 a record, 8192 records).

    Returns a dict of (8192,) arrays: x (km from the profile centre, sample
    4097; grid column k lies at (k - 501) dx), load (height above the
    reference level, km).
    """
    a, _ = _list_style(run_dir, "buoyforce.dat", 2)
    return {"x": a[:, 0], "load": a[:, 1]}


def mantleflex(run_dir="."):
    """Thinning load "mantleflex.dat" (list style, 2 a record, 8192 records).

    Returns a dict of (8192,) arrays: x (km, the abscissa of "buoyforce.dat"
    shifted by half the zone's extension), load (loss of thickness of the
    stretched 40 km layer, km, negative).
    """
    a, _ = _list_style(run_dir, "mantleflex.dat", 2)
    return {"x": a[:, 0], "load": a[:, 1]}


def fft(run_dir="."):
    """Flexed profile "FFT.dat" (list style, 3 a record, 8192 records).

    Returns a dict of (8192,) arrays: x (km, as in "buoyforce.dat"), flexed
    (final flexed height, km), mantle (deflection by the thinning load, km).
    """
    a, _ = _list_style(run_dir, "FFT.dat", 3)
    return {"x": a[:, 0], "flexed": a[:, 1], "mantle": a[:, 2]}


# --------------------------------------------------------- grainmix tables

def surfagedist(run_dir="."):
    """Age profile of the surface of the deposition time "surfagedist.dat"
    (list style, 3 a record, closed by a '& time=' line).

    Returns a dict: x (km from the left edge), age (cooling age, Ma), depth
    (km below the datum row of the window), each (n,); tdep (deposition
    time, Ma, from the '&' line, or None).
    """
    a, amp = _list_style(run_dir, "surfagedist.dat", 3)
    return {"x": a[:, 0], "age": a[:, 1], "depth": a[:, 2], "tdep": _amp_time(amp)}


def grainmix(run_dir="."):
    """Surface nodes selected for the deposition time "grainmix.dat" (list
    style, 3 a record, closed by a '& time=' line).

    Returns a dict: age (cooling age, Ma), x (km from the left edge), depth
    (starting depth below the datum row, km), each (nsel,); tdep
    (deposition time, Ma, or None).
    """
    a, amp = _list_style(run_dir, "grainmix.dat", 3)
    return {"age": a[:, 0], "x": a[:, 1], "depth": a[:, 2], "tdep": _amp_time(amp)}


def distfunc(run_dir="."):
    """Binned distribution of the drawn grain ages "distfunc.dat" (list
    style, 3 a record).

    Returns a dict of (nbins,) arrays: centre (bin centre, Ma), cumulative
    (percent of the grains below the bin's upper edge), percent (percent of
    the grains in the bin).
    """
    a, _ = _list_style(run_dir, "distfunc.dat", 3)
    return {"centre": a[:, 0], "cumulative": a[:, 1], "percent": a[:, 2]}


def pdfdist(run_dir="."):
    """Cumulative distribution of the drawn grain ages "PDFdist.dat" (list
    style, 2 a record; one record fewer than "distfunc.dat").

    Returns a dict of (nbins-1,) arrays: centre (bin centre, Ma), fraction
    (cumulative fraction, 0..1).
    """
    a, _ = _list_style(run_dir, "PDFdist.dat", 2)
    return {"centre": a[:, 0], "fraction": a[:, 1]}


# ------------------------------------------------------------------ by name

def lengths(run_dir=".", name="lengths.csv"):
    """The track-length table of `agematx --lengths` in a run folder (CSV, a
    header line; the name is the one given to agematx).

    Returns a dict: column, row (ints), x_km (starting x, km from the left
    edge), surface_age_ma, aft_age_ma, mean_um, sd_um (NaN where no track
    survives), all (n,); centres (200,) the bin centres (um) and density
    (n, 200) per um.
    """
    with open(_path(run_dir, name), newline="") as f:
        header = f.readline().strip().split(",")
        rows = [line.strip().split(",") for line in f if line.strip()]
    if header[:7] != ["column", "x_km", "row", "surface_age_ma", "aft_age_ma", "mean_um",
                      "sd_um"] or any(len(r) != len(header) for r in rows):
        raise ValueError(f"{name}: not a table of agematx --lengths")
    a = np.array([[float(v) if v else np.nan for v in r] for r in rows],
                 dtype=np.float64).reshape(-1, len(header))
    out = {k: a[:, n] for n, k in enumerate(header[:7])}
    out["column"] = out["column"].astype(int)
    out["row"] = out["row"].astype(int)
    out["centres"] = np.array([float(h.split("_", 1)[1]) for h in header[7:]])
    out["density"] = a[:, 7:]
    return out


def present_x(run_dir, x_start, surface_age):
    """Present distance (km from the left edge) of tracked footwall rock that
    started at x_start (km) and reached the surface at surface_age (Ma; rock
    still below the surface: any age at or below the end of the run).

    The markers move with the footwall rate of each phase of "vhist2.in"
    along the fault, horizontally rate * sin(dip_rad) km/Myr (dip_rad from
    the vertical, as the grid represents it; a negative rate moves the rock
    up the dip, to the left), until the rock reaches the surface, and never
    left of the section's edge: x is clipped at 0 (the markers' column is
    clipped at every step; a history whose rock turns back after touching
    the edge is not followed).
    """
    hd = param(run_dir)
    v = read_vhist2(run_dir)
    dip = grid(run_dir)["dip_rad"]
    stop = np.clip(hd["start_age"] - np.asarray(surface_age, dtype=np.float64),
                   0.0, hd["run_time"])
    starts = v["phase_start"]
    ends = np.append(starts[1:], np.inf)
    shift = np.zeros_like(stop)
    for a, b, rate in zip(starts, ends, v["footwall_rate"]):
        shift += rate * math.sin(dip) * np.clip(np.minimum(stop, b) - a, 0.0, None)
    return np.maximum(np.asarray(x_start, dtype=np.float64) + shift, 0.0)


TABLES = {
    "param.dat": param, "par-tkt.dat": par_tkt, "stime.dat": stime, "posit.dat": posit,
    "geotherm.dat": geotherm, "surft2.dat": surft2, "surface.dat": surface,
    "thist.dat": thist, "chist2.dat": chist2, "samp-pos2.dat": samp_pos2,
    "buoyforce.dat": buoyforce, "mantleflex.dat": mantleflex, "FFT.dat": fft,
    "surfagedist.dat": surfagedist, "grainmix.dat": grainmix,
    "distfunc.dat": distfunc, "PDFdist.dat": pdfdist,
}


# ---------------------------------------------------------------- run markers

def table_identity(path):
    """(size, checksum) of a file as a run marker records it: FNV-1a over its
    8-byte words (little-endian, the last padded with zeros), then the
    size."""
    with open(path, "rb") as f:
        data = f.read()
    size = len(data)
    data += b"\0" * (-size % 8)
    h, prime, mask = 1469598103934665603, 1099511628211, (1 << 64) - 1
    for (w,) in struct.iter_unpack("<Q", data):
        h = ((h ^ w) * prime) & mask
    return size, ((h ^ size) * prime) & mask


def run_marker_tables(run_dir, program):
    """The tables `<program>.run` lists: name -> (size, checksum); None when
    the folder has no such marker.  A line that is no marker's raises
    ValueError naming it."""
    path = _path(run_dir, program + ".run")
    if not os.path.isfile(path):
        return None
    tables = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for k, line in enumerate(f, 1):
            w = line.rstrip("\r\n").split(" ", 3)
            if w[0] == "table":
                if len(w) != 4 or not (w[1].isdigit() and w[2].isdigit()):
                    raise ValueError(f"{program}.run, line {k}: not a table's identity")
                tables[w[3]] = (int(w[1]), int(w[2]))
    return tables


def load(run_dir, name):
    """Read the table `name` of the run folder `run_dir` ("stime.dat",
    "isot2.dat", "ages-zft.dat", ...; the ".dat" may be left out) with its
    reader above."""
    base = name if name.endswith(".dat") else name + ".dat"
    m = re.fullmatch(r"isot(\d+)\.dat", base)
    if m:
        return isot(run_dir, int(m.group(1)))
    m = re.fullmatch(r"ages-([a-z0-9-]+)\.dat", base)
    if m:
        return ages(run_dir, m.group(1))
    if base not in TABLES:
        raise KeyError(f"no reader for table '{name}'")
    return TABLES[base](run_dir)


def tables_present(run_dir="."):
    """Names of the known tables present in `run_dir`, isotN.dat and
    ages-<system>.dat included."""
    names = [n for n in TABLES if os.path.isfile(_path(run_dir, n))]
    return (names + [f"isot{n}.dat" for n in isot_numbers(run_dir)]
            + [f"ages-{s}.dat" for s in age_systems(run_dir)])


def main(argv):
    """runfiles.py [RUN_DIR] [TABLE ...]: the arrays of each table (every
    table present when none is named), one line each; a table that cannot be
    read is one line naming it on standard error, status 1, and the others
    are still read."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a closed pipe ends the listing quietly
    run = argv[0] if argv else "."
    if not os.path.isdir(run):
        print(f"runfiles.py: {run}: no such folder", file=sys.stderr)
        return 1
    names = argv[1:] or tables_present(run)
    failed = False
    for name in names:
        try:
            t = load(run, name)
        except Exception as e:  # one line for any reader's failure, never a traceback
            msg = str(e) if isinstance(e, (OSError, ValueError)) else f"{type(e).__name__}: {e}"
            where = "" if msg.startswith(name) else f"{name}: "
            print(f"runfiles.py: {where}{msg}", file=sys.stderr)
            failed = True
            continue
        parts = [f"{k} {v.shape}" if isinstance(v, np.ndarray) else f"{k} {v}"
                 for k, v in t.items()]
        print(f"{name}: " + ", ".join(parts))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
