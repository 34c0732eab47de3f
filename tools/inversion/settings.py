"""The search configuration (YAML): read, checked and completed with its
defaults.  Every refusal names the key; nothing is written before the
configuration has passed."""

import hashlib
import json
import os

import yaml

from . import limits

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(TOOLS)
MISFITS = ("rms", "chi2", "reduced-chi2", "loglik", "ks", "kuiper", "rms+ks")
TOP_KEYS = ("base", "observed", "out", "bin_dir", "agefit", "parameters", "fixed", "misfit",
            "model_error", "na", "seed", "run", "model_timeout_seconds", "acceptable_misfit",
            "best",
            "keep_models", "search_mode")
NA_KEYS = ("initial", "per_iteration", "cells", "iterations")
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
    return float(value)


def _text(name, value):
    """A fixed value as the text given to the programs."""
    if isinstance(value, bool) or not isinstance(value, (int, float, str)):
        raise ConfigError(f"fixed.{name}: {value!r} is not a number or a name")
    return str(value)


def _digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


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
    except yaml.YAMLError as e:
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
    s["bin_dir"] = os.path.abspath(raw.get("bin_dir") or os.path.join(REPO, "build", "bin"))
    s["agefit"] = os.path.abspath(raw.get("agefit") or os.path.join(s["bin_dir"], "agefit"))
    if not os.path.isdir(s["base"]):
        raise ConfigError(f"base: {raw['base']}: no such folder")
    if not os.path.isfile(s["observed"]):
        raise ConfigError(f"observed: {raw['observed']}: no such file")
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
    if misfit not in MISFITS:
        raise ConfigError(f"misfit: {misfit!r}: one of {', '.join(MISFITS)}")
    s["misfit"] = misfit
    f = _number(raw.get("model_error", 0.0), "model_error")
    if not 0.0 <= f <= 1.0:
        raise ConfigError(f"model_error: {raw['model_error']} lies outside 0 to 1")
    s["model_error"] = str(raw.get("model_error", 0))

    na = _mapping(raw.get("na"), "na")
    _unknown(na, NA_KEYS, "na")
    s["initial"] = _whole(na.get("initial", 100), "na.initial", 1)
    s["per_iteration"] = _whole(na.get("per_iteration", 100), "na.per_iteration", 1)
    s["cells"] = _whole(na.get("cells", 10), "na.cells", 1)
    s["iterations"] = _whole(na.get("iterations", 10), "na.iterations", 0)
    if s["cells"] > s["per_iteration"]:
        raise ConfigError(f"na.cells: {s['cells']} cells for {s['per_iteration']} models "
                          "per iteration (at most one cell per new model)")
    s["seed"] = _whole(raw.get("seed", 1), "seed", 0)

    run = _mapping(raw.get("run"), "run")
    _unknown(run, RUN_KEYS, "run")
    s["where"] = run.get("where", "local")
    if s["where"] not in ("local", "slurm"):
        raise ConfigError(f"run.where: {s['where']!r}: local or slurm")
    s["cores"] = _whole(run.get("cores", 0), "run.cores", 0) or len(os.sched_getaffinity(0))
    s["profile"] = os.path.abspath(run.get("profile")
                                   or os.path.join(REPO, "workflow", "profiles", "slurm"))
    s["models_per_job"] = _whole(run.get("models_per_job", 0), "run.models_per_job", 0)
    s["job_minutes"] = _number(run.get("job_minutes", 5), "run.job_minutes")
    s["jobs"] = _whole(run.get("jobs", 100), "run.jobs", 1)
    s["mem_mb"] = _whole(run.get("mem_mb", 1000), "run.mem_mb", 1)
    s["snakemake"] = run.get("snakemake") or "snakemake"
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
    if not isinstance(systems, list) or not all(isinstance(x, str) for x in systems):
        raise ConfigError("best.systems: expected a list of agematx system names")
    s["best_systems"] = systems
    s["best_plots"] = bool(best.get("plots", True))
    s["best_rerun"] = bool(best.get("rerun", True))
    s["best_threads"] = _whole(best.get("threads", 0), "best.threads", 0) or min(4, s["cores"])
    s["keep_models"] = bool(raw.get("keep_models", False))
    s["search_mode"] = raw.get("search_mode", False)
    if not isinstance(s["search_mode"], bool):
        raise ConfigError(f"search_mode: {s['search_mode']!r}: true or false")
    s["identity"] = identity(s)
    return s


def identity(s):
    """What decides the models of a search: a folder holding a search with
    another identity is not continued."""
    out = {
        "parameters": {n: [lo, hi] for n, lo, hi in zip(s["names"], s["lower"], s["upper"])},
        "fixed": s["fixed"],
        "misfit": s["misfit"],
        "model_error": s["model_error"],
        "na": {k: s[k] for k in NA_KEYS},
        "seed": s["seed"],
        "base_inputs": hashlib.sha256(
            b"".join(s["base_files"][k] for k in sorted(s["base_files"]))).hexdigest(),
        "observed": _digest(s["observed"]),
    }
    if s.get("search_mode"):  # absent in the folders of exact searches
        out["search_mode"] = True
    return out


def check_out(s):
    """Refuses an out folder that holds something other than this search."""
    out = s["out"]
    if not os.path.exists(out):
        return False
    if not os.path.isdir(out):
        raise ConfigError(f"out: {out} is not a folder")
    marker = os.path.join(out, "search.json")
    if not os.path.isfile(marker):
        if os.listdir(out):
            raise ConfigError(f"out: {out} is not empty and holds no search (no search.json)")
        return False
    try:
        with open(marker) as f:
            theirs = json.load(f)
    except (OSError, ValueError):
        raise ConfigError(f"out: {marker} cannot be read as a search")
    mine = json.loads(json.dumps(s["identity"]))
    labels = {"parameters": "parameters", "fixed": "fixed values", "misfit": "misfit",
              "model_error": "model_error",
              "na": "na settings", "seed": "seed", "base_inputs": "base inputs",
              "observed": "observation file", "search_mode": "thermal model mode"}
    for key in list(mine) + [k for k in ("search_mode",) if k not in mine]:
        if theirs.get(key) != mine.get(key):
            raise ConfigError(f"out: {out} holds another search (other {labels[key]}); "
                              "choose another out folder")
    return True
