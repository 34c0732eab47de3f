"""The search configuration (YAML): read, checked and completed with its
defaults.  Every refusal names the key; nothing is written before the
configuration has passed."""

import csv
import hashlib
import json
import math
import os

import yaml

from . import alternatives, limits

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(TOOLS)
# Every kind of agefit --misfit (docs/observations.md).
MISFITS = ("rms", "chi2", "reduced-chi2", "loglik", "ks", "kuiper", "rms+ks", "lengths-ks",
           "lengths-kuiper", "lengths-loglik", "loglik+lengths", "rms+lengths-ks")
TOP_KEYS = ("base", "observed", "out", "bin_dir", "agefit", "parameters", "fixed", "misfit",
            "model_error", "surface_tolerance", "na", "seed", "run", "model_timeout_seconds",
            "acceptable_misfit", "best", "keep_models", "search_mode")
NA_KEYS = ("initial", "per_iteration", "cells", "iterations")
# The most models a search may draw: the ensemble and its cell searches are
# held in memory (a million models of a few values is some tens of MB).
MAX_MODELS = 1_000_000
RUN_KEYS = ("where", "cores", "profile", "models_per_job", "job_minutes", "jobs",
            "mem_mb", "snakemake")
BEST_KEYS = ("rerun", "systems", "plots", "threads")


class ConfigError(Exception):
    """A configuration the search refuses; the text names the key."""


def _mapping(value, key):
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise ConfigError(f"{key}: expected a mapping of names to values")
    return value


def _unknown(found, known, where):
    for k in found:
        if k not in known:
            place = f"{where}." if where else ""
            raise ConfigError(f"{place}{k}: unknown key (known: {', '.join(known)})")


def _whole(value, key, low):
    if isinstance(value, bool) or not isinstance(value, int) or value < low:
        raise ConfigError(f"{key}: {value!r} must be a whole number of at least {low}")
    return value


def _number(value, key):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ConfigError(f"{key}: {value!r} is not a number")
    if not math.isfinite(value):
        raise ConfigError(f"{key}: {value!r} is not a finite number")
    return float(value)


def _name(value, key, what):
    """A file or folder name or a command: text when given."""
    if value is None:
        return None
    if not isinstance(value, str) or not value:
        raise ConfigError(f"{key}: {value!r} is not {what}")
    return value


def _flag(value, key, default):
    if value is None:
        return default
    if value in (0, 1) and not isinstance(value, float):
        return bool(value)  # true, false, 1 or 0
    raise ConfigError(f"{key}: {value!r} is not true or false")


def _text(name, value):
    """A fixed value as the text given to the programs (a YAML boolean of a
    choice key as its word: `ahe.corrected: yes` is yes)."""
    word = limits.choice_text(name, value)
    if word is not None:
        return word
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise ConfigError(f"fixed.{name}: {value!r} is not a number or a name")
    return str(value)


def _digest(data):
    return hashlib.sha256(data).hexdigest()


def value_text(v):
    """A drawn value as the text of models.csv and of agefit's --set: nine
    significant digits, enough to tell apart any two 4-byte reals."""
    return f"{v:.9g}"


def load(path, make_inputs):
    """The checked settings of the configuration file `path` (a dict)."""
    try:
        with open(path) as f:
            raw = yaml.safe_load(f)
    except OSError as e:
        raise ConfigError(f"cannot read the configuration: {e.strerror}")
    except UnicodeDecodeError as e:
        raise ConfigError(f"not YAML: not UTF-8 text (byte {e.start + 1})")
    except RecursionError:
        raise ConfigError("not YAML that the search reads: nested too deeply")
    except (yaml.YAMLError, ValueError, TypeError) as e:
        # PyYAML reports impossible dates and the like as ValueError.
        raise ConfigError(f"not YAML: {' '.join(str(e).split())}")
    raw = _mapping(raw, "the configuration")
    _unknown(raw, TOP_KEYS, "")
    s = {}
    for key in ("base", "observed", "out"):
        if not isinstance(raw.get(key), str) or not raw[key]:
            raise ConfigError(f"{key}: missing (a folder or file name)")
    s["base"] = os.path.abspath(raw["base"])
    s["observed"] = os.path.abspath(raw["observed"])
    s["out"] = os.path.abspath(raw["out"])
    bin_dir = _name(raw.get("bin_dir"), "bin_dir", "a folder name")
    agefit = _name(raw.get("agefit"), "agefit", "a program's name")
    s["bin_dir"] = os.path.abspath(bin_dir or os.path.join(REPO, "build", "bin"))
    s["agefit"] = os.path.abspath(agefit or os.path.join(s["bin_dir"], "agefit"))
    if not os.path.isdir(s["base"]):
        raise ConfigError(f"base: {raw['base']}: no such folder")
    if not os.path.isfile(s["observed"]):
        raise ConfigError(f"observed: {raw['observed']}: no such file")
    try:
        with open(s["observed"], "rb") as f:
            # The bytes every model is scored against (kept in the out folder).
            s["observed_bytes"] = f.read()
    except OSError as e:
        raise ConfigError(f"observed: {raw['observed']}: {e.strerror}")
    if not (os.path.isfile(s["agefit"]) and os.access(s["agefit"], os.X_OK)):
        raise ConfigError(f"agefit: {s['agefit']}: no such program (build it first)")

    params = _mapping(raw.get("parameters"), "parameters")
    if not params:
        raise ConfigError("parameters: give at least one name: [min, max]")
    fixed = {str(n): _text(n, v) for n, v in _mapping(raw.get("fixed"), "fixed").items()}
    s["names"], s["lower"], s["upper"] = [], [], []
    for name, rng in params.items():
        name = str(name)
        key = f"parameters.{name}"
        if name in limits.NOT_SEARCHABLE:
            raise ConfigError(f"{key}: {name} {limits.NOT_SEARCHABLE[name]}")
        if name in fixed:
            raise ConfigError(f"{key}: {name} is both fixed and searched")
        if not isinstance(rng, list) or len(rng) != 2:
            raise ConfigError(f"{key}: expected [min, max]")
        lo, hi = _number(rng[0], key), _number(rng[1], key)
        if not lo < hi:
            raise ConfigError(f"{key}: min {rng[0]} is not below max {rng[1]}")
        if name in limits.KINETIC_CHOICES:
            raise ConfigError(f"{key}: {name} is a choice or a count, not a continuous value")
        lim = limits.value_range(name)
        if lim is None:
            raise ConfigError(f"{key}: unknown parameter name '{name}' (the names of "
                              "tools/make_inputs.py --names and the kinetic keys of agematx --set)")
        if not limits.inside(lim, lo, hi):
            raise ConfigError(f"{key}: [{rng[0]}, {rng[1]}] lies outside the input's range "
                              f"{limits.describe(lim)}")
        s["names"].append(name)
        s["lower"].append(lo)
        s["upper"].append(hi)
    s["fixed"] = fixed
    clash = alternatives.conflict(s["names"], fixed, s["observed"])
    if clash:
        raise ConfigError(f"{clash[0]}: {clash[1]}")
    s["input_names"] = [n for n in s["names"] if not limits.is_kinetic(n)]
    # Every input name, searched (at mid-range) or fixed, goes through the
    # same checks the sweep makes of its runs.
    request = {n: v for n, v in fixed.items() if not limits.is_kinetic(n)}
    for n, lo, hi in zip(s["names"], s["lower"], s["upper"]):
        if not limits.is_kinetic(n):
            request[n] = value_text(0.5 * (lo + hi))
    try:
        s["base_files"] = make_inputs.build(s["base"], request)
    except make_inputs.InputError as e:
        text = str(e)
        which = next((n for n in request if f"'{n}'" in text or text.startswith(n)), None)
        where = "base"
        if which:
            where = f"parameters.{which}" if which in s["names"] else f"fixed.{which}"
        raise ConfigError(f"{where}: {text}")
    # The base files of every model: the base with the fixed input values.
    s["base_files"] = make_inputs.build(
        s["base"], {n: v for n, v in fixed.items() if not limits.is_kinetic(n)})
    s["fixed_kinetic"] = {n: v for n, v in fixed.items() if limits.is_kinetic(n)}

    misfit = raw.get("misfit", "rms")
    if not isinstance(misfit, str) or misfit not in MISFITS:
        raise ConfigError(f"misfit: {misfit!r}: one of {', '.join(MISFITS)}")
    s["misfit"] = misfit
    f = _number(raw.get("model_error", 0.0), "model_error")
    if not 0.0 <= f <= 1.0:
        raise ConfigError(f"model_error: {raw['model_error']} lies outside 0 to 1")
    s["model_error"] = str(raw.get("model_error", 0))
    # agefit's --surface-tolerance (km), when given; agefit's default otherwise.
    s["surface_tolerance"] = None
    if raw.get("surface_tolerance") is not None:
        t = _number(raw["surface_tolerance"], "surface_tolerance")
        if not 0.0 <= t <= 10.0:
            raise ConfigError(f"surface_tolerance: {raw['surface_tolerance']} lies outside 0 to 10 km")
        s["surface_tolerance"] = value_text(t)

    na = _mapping(raw.get("na"), "na")
    _unknown(na, NA_KEYS, "na")
    s["initial"] = _whole(na.get("initial", 100), "na.initial", 1)
    s["per_iteration"] = _whole(na.get("per_iteration", 100), "na.per_iteration", 1)
    s["cells"] = _whole(na.get("cells", 10), "na.cells", 1)
    s["iterations"] = _whole(na.get("iterations", 10), "na.iterations", 0)
    if s["cells"] > s["per_iteration"]:
        raise ConfigError(f"na.cells: {s['cells']} cells for {s['per_iteration']} models "
                          "per iteration (at most one cell per new model)")
    total = s["initial"] + s["per_iteration"] * s["iterations"]
    if total > MAX_MODELS:
        raise ConfigError(f"na: {total} models (initial + per_iteration x iterations); a search "
                          f"may have at most {MAX_MODELS}")
    s["seed"] = _whole(raw.get("seed", 1), "seed", 0)

    run = _mapping(raw.get("run"), "run")
    _unknown(run, RUN_KEYS, "run")
    s["where"] = run.get("where", "local")
    if not isinstance(s["where"], str) or s["where"] not in ("local", "slurm"):
        raise ConfigError(f"run.where: {s['where']!r}: local or slurm")
    s["cores"] = _whole(run.get("cores", 0), "run.cores", 0) or len(os.sched_getaffinity(0))
    profile = _name(run.get("profile"), "run.profile", "a folder name")
    s["profile"] = os.path.abspath(profile or os.path.join(REPO, "workflow", "profiles", "slurm"))
    s["models_per_job"] = _whole(run.get("models_per_job", 0), "run.models_per_job", 0)
    s["job_minutes"] = _number(run.get("job_minutes", 5), "run.job_minutes")
    s["jobs"] = _whole(run.get("jobs", 100), "run.jobs", 1)
    s["mem_mb"] = _whole(run.get("mem_mb", 1000), "run.mem_mb", 1)
    s["snakemake"] = _name(run.get("snakemake"), "run.snakemake", "a command") or "snakemake"
    if s["where"] == "slurm" and not os.path.isdir(s["profile"]):
        raise ConfigError(f"run.profile: {s['profile']}: no such folder")
    if s["job_minutes"] <= 0:
        raise ConfigError("run.job_minutes: must be above 0")

    s["timeout"] = _number(raw.get("model_timeout_seconds", 0), "model_timeout_seconds")
    if s["timeout"] < 0:
        raise ConfigError("model_timeout_seconds: must be 0 (no limit) or more")
    s["acceptable"] = _number(raw.get("acceptable_misfit", 1.0), "acceptable_misfit")
    if s["acceptable"] < 0:
        raise ConfigError("acceptable_misfit: must be 0 or more")
    best = _mapping(raw.get("best"), "best")
    _unknown(best, BEST_KEYS, "best")
    systems = best.get("systems", ["ahe", "zhe", "aft", "zft"])
    if not isinstance(systems, list) or not systems or \
            not all(isinstance(x, str) for x in systems):
        raise ConfigError("best.systems: expected a list of agematx system names")
    for k, name in enumerate(systems):
        if name not in limits.SYSTEMS:
            raise ConfigError(f"best.systems: {name!r} is no agematx system "
                              f"(known: {', '.join(limits.SYSTEMS)})")
        if name in systems[:k]:
            raise ConfigError(f"best.systems: {name!r} is named twice")
    s["best_systems"] = systems
    s["best_plots"] = _flag(best.get("plots"), "best.plots", True)
    s["best_rerun"] = _flag(best.get("rerun"), "best.rerun", True)
    s["best_threads"] = _whole(best.get("threads", 0), "best.threads", 0) or min(4, s["cores"])
    s["keep_models"] = _flag(raw.get("keep_models"), "keep_models", False)
    s["search_mode"] = _flag(raw.get("search_mode"), "search_mode", False)
    s["identity"] = identity(s)
    return s


def identity(s):
    """What decides the models of a search: a folder holding a search with
    another identity is not continued.  The number of iterations is not part
    of it: the models of an iteration depend on the seed and the models
    before it only, so raising na.iterations extends a search.  The surface
    tolerance and the search mode are in it only when given (absent in the
    folders of searches without them)."""
    extra = {} if s["surface_tolerance"] is None else {"surface_tolerance": s["surface_tolerance"]}
    if s.get("search_mode"):
        extra["search_mode"] = True
    return dict(extra, **{
        "parameters": {n: [lo, hi] for n, lo, hi in zip(s["names"], s["lower"], s["upper"])},
        "fixed": s["fixed"],
        "misfit": s["misfit"],
        "model_error": s["model_error"],
        "na": {k: s[k] for k in NA_KEYS if k != "iterations"},
        "seed": s["seed"],
        "base_inputs": hashlib.sha256(
            b"".join(s["base_files"][k] for k in sorted(s["base_files"]))).hexdigest(),
        "observed": _digest(s["observed_bytes"]),
    })


def read_search(marker):
    """search.json as a search wrote it: the identity, the misfit terms, the
    names and the base model's seconds; a damaged one is refused."""
    try:
        with open(marker, encoding="utf-8") as f:
            theirs = json.load(f)
    except (OSError, ValueError, RecursionError):
        raise ConfigError(f"out: {marker} cannot be read as a search")

    def damaged(what):
        return ConfigError(f"out: {marker}: {what}; the file is damaged (a search writes it "
                           "whole), so this folder cannot be continued")
    if not isinstance(theirs, dict):
        raise damaged("not a mapping of names to values")
    for key in ("terms", "names"):
        v = theirs.get(key)
        if not isinstance(v, list) or not all(isinstance(t, str) for t in v):
            raise damaged(f"no {key} (a list of names)")
    seconds = theirs.get("preflight_seconds")
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or \
            not math.isfinite(seconds) or seconds < 0:
        raise damaged("no preflight_seconds (a number of seconds)")
    return theirs


def check_out(s):
    """Refuses an out folder that holds something other than this search."""
    out = s["out"]
    if not os.path.lexists(out):
        return False
    if not os.path.isdir(out):
        raise ConfigError(f"out: {out} is not a folder")
    marker = os.path.join(out, "search.json")
    if not os.path.isfile(marker):
        if os.listdir(out):
            raise ConfigError(f"out: {out} is not empty and holds no search (no search.json)")
        return False
    theirs = read_search(marker)
    mine = json.loads(json.dumps(s["identity"]))
    labels = {"parameters": "parameters", "fixed": "fixed values", "misfit": "misfit",
              "model_error": "model_error", "surface_tolerance": "surface_tolerance",
              "na": "na settings", "seed": "seed", "base_inputs": "base inputs",
              "observed": "observation file", "search_mode": "thermal model mode"}
    if isinstance(theirs.get("na"), dict):  # a search.json that holds its iterations
        theirs["na"] = {k: v for k, v in theirs["na"].items() if k != "iterations"}
    for key in list(mine) + [k for k in ("surface_tolerance", "search_mode") if k not in mine]:
        if theirs.get(key) != mine.get(key):
            raise ConfigError(f"out: {out} holds another search (other {labels[key]}); "
                              "choose another out folder")
    if theirs["names"] != s["names"]:
        raise ConfigError(f"out: {out} holds another search (other parameters)")
    s["terms"], s["model_seconds"] = theirs["terms"], float(theirs["preflight_seconds"])
    ran = iterations_run(os.path.join(out, "models.csv"), s["initial"], s["per_iteration"])
    if ran > s["iterations"]:
        raise ConfigError(f"na.iterations: {s['iterations']} is below the {ran} iterations the "
                          f"search in {out} has run (it may be raised to extend the search, "
                          "not lowered)")
    return True


def iterations_run(table, initial, per_iteration):
    """The last iteration with a model in models.csv (-1: none), counting the
    rows whose iteration is the one their id belongs to (`initial` models in
    the first generation, `per_iteration` in each after it).  A damaged table
    is not judged here: the search's reader refuses it, naming the line."""
    def whole(text):
        return int(text) if text.isascii() and text.isdigit() and len(text) < 12 else None
    last = -1
    try:
        with open(table, newline="", encoding="utf-8") as f:
            rows = csv.reader(f)
            head = next(rows, [])
            if "iteration" not in head or "id" not in head:
                return -1
            col, idc = head.index("iteration"), head.index("id")
            for row in rows:
                if max(col, idc) >= len(row):
                    continue
                it, ident = whole(row[col]), whole(row[idc])
                if it is None or ident is None or ident < 1:
                    continue
                own = 0 if ident <= initial else -(-(ident - initial) // per_iteration)
                if it == own:
                    last = max(last, it)
    except (OSError, csv.Error, UnicodeDecodeError):
        pass
    return last
