"""The ranges a searched value may take: the input limits of param2.in and
vhist2.in (docs/files.md) and the kinetic keys agematx and agefit take with
--set (docs/agematx.md).  A search range must lie inside its value's range."""

import math
import re

# (low, high, low_open, high_open, unit); None = no bound on that side.
INPUTS = {
    "model_length": (0.0, None, True, False, "km"),
    "model_depth": (20.0, None, False, False, "km"),
    "fault_dip": (25.0, 90.0, False, True, "degrees"),
    "shear_stress": (0.0, 200.0, False, False, "MPa"),
    "fault_halfwidth": (0.01, 10.0, False, False, "km"),
    "surface_heat_flow": (0.0, 250.0, False, False, "mW/m2"),
    "mantle_heat_flow": (0.0, 250.0, False, False, "mW/m2"),
    "heat_prod_depth": (0.1, 100.0, False, False, "km"),
    "run_time": (0.0, 20.0, False, False, "Myr"),
    "start_age": (-4600.0, 4600.0, False, False, "Ma"),
}
PHASE = {
    "start": (0.0, 20.0, False, False, "Myr"),
    "footwall_rate": (-100.0, 100.0, False, False, "km/Myr"),
    "hangingwall_rate": (-100.0, 100.0, False, False, "km/Myr"),
    "fault_x": (None, None, False, False, "km"),
    "flat_depth": (None, None, False, False, "km"),
}
SAMPLE = {
    "x": (0.0, None, False, False, "km"),
    # Depth below the datum; the grid top is 10 km above it.
    "depth": (-10.0, None, False, False, "km"),
}
# Values that are read and have no effect, or are not continuous.
NOT_SEARCHABLE = {
    "unused4": "is read and not used",
    "unused7": "is read and not used",
    "unused8": "is read and not used",
    "unused9": "is read and not used",
    "nsamp": "is a count, not a continuous value",
    "surface_shape": "is a choice of shape, not a number",
}

HE = ("ahe", "ahe-farley", "zhe", "zhe-reiners")
DODSON = ("dodson-ahe", "dodson-zhe", "dodson-aft", "dodson-zft", "dodson-mar", "dodson-bar")
# agematx's systems, in the order of agematx --help.
SYSTEMS = HE + ("aft", "zft", "zft-yamada") + DODSON
KINETIC = {}
for _s in HE:
    KINETIC[f"{_s}.radius"] = (10.0, 1000.0, False, False, "um")
    for _e in ("U", "Th", "Sm"):
        KINETIC[f"{_s}.{_e}"] = (0.0, 1e5, False, False, "ppm")
for _s in ("ahe-farley", "zhe-reiners") + DODSON:
    KINETIC[f"{_s}.ea"] = (0.0, 1000.0, True, False, "kJ/mol")
    KINETIC[f"{_s}.d0"] = (0.0, 1e12, True, False, "cm2/s")
for _s in DODSON:
    KINETIC[f"{_s}.radius"] = (0.0, 1e5, True, False, "um")
    KINETIC[f"{_s}.omega"] = (0.0, 1e30, True, False, "1/s")
KINETIC["aft.rmr0"] = (0.0, 0.99, False, False, "")
KINETIC["aft.dpar"] = (0.0, 10.0, True, False, "um")
KINETIC["aft.standard"] = (0.0, 1.0, True, False, "")
for _s in ("aft", "zft", "zft-yamada"):
    KINETIC[f"{_s}.l0"] = (0.0, 30.0, True, False, "um")
KINETIC_CHOICES = tuple(f"{s}.{k}" for s in HE for k in ("ejection", "corrected", "nodes")) + \
    tuple(f"{s}.geometry" for s in DODSON)
# The words a YAML boolean stands for in a choice key (`ahe.corrected: yes`
# reads as True, `ahe.ejection: off` as False).
CHOICE_WORDS = {"corrected": ("no", "yes"), "ejection": ("off", "on")}
# agefit's own values, given to every model by --set as the kinetic keys are
# (the best model's rerun gives agematx --prehistory instead).
AGEFIT = {"prehistory": (0.0, 4600.0, False, False, "Myr")}

PHASE_RE = re.compile(r"phase([1-9]\d*)\.([a-z_]+)")
SAMPLE_RE = re.compile(r"sample([1-9]\d*)\.(x|depth)")


def is_kinetic(name):
    """A value given to agefit by --set rather than written into the inputs."""
    return name in KINETIC or name in KINETIC_CHOICES or name in AGEFIT


def choice_text(name, value):
    """A YAML boolean of a choice key as the key's word, or None."""
    words = CHOICE_WORDS.get(name.rpartition(".")[2])
    if name in KINETIC_CHOICES and words and isinstance(value, bool):
        return words[int(value)]
    return None


def value_range(name):
    """The range of a searchable name, or None when the name is not an input
    name or a kinetic key (make_inputs.py decides about input names)."""
    if name in INPUTS:
        return INPUTS[name]
    if name in KINETIC:
        return KINETIC[name]
    if name in AGEFIT:
        return AGEFIT[name]
    m = PHASE_RE.fullmatch(name)
    if m and m.group(2) in PHASE:
        if m.group(1) == "1" and m.group(2) == "start":
            return (0.0, 0.0, False, False, "Myr")  # the first phase starts at 0
        return PHASE[m.group(2)]
    m = SAMPLE_RE.fullmatch(name)
    if m:
        return SAMPLE[m.group(2)]
    return None


def describe(lim):
    lo, hi, lo_open, hi_open, unit = lim
    low = "-inf" if lo is None else f"{lo:g}"
    high = "inf" if hi is None else f"{hi:g}"
    text = f"{'(' if lo_open else '['}{low}, {high}{')' if hi_open else ']'}"
    return f"{text} {unit}".strip()


def inside(lim, lo_value, hi_value):
    """True when [lo_value, hi_value] lies within the range."""
    lo, hi, lo_open, hi_open, _ = lim
    if not (math.isfinite(lo_value) and math.isfinite(hi_value)):
        return False
    if lo is not None and (lo_value <= lo if lo_open else lo_value < lo):
        return False
    if hi is not None and (hi_value >= hi if hi_open else hi_value > hi):
        return False
    return True
