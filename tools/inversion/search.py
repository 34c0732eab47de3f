"""The search loop: the configuration checked, the out folder made or
continued, each iteration's models drawn before any of them runs and then run
(locally or on SLURM), models.csv kept, then figures and the best model."""

import json
import os
import shutil
import tempfile
import time

import numpy as np

from . import local_pool, model_cost, model_run, models_table, neighbourhood, out_folder
from . import settings as cfg
from . import slurm_batches
from .progress import Progress


# A kinetic-only search's thermal model, in the out folder.
THERMAL_CACHE = "thermal_model.cache"


class RunError(Exception):
    """A run-time failure of the search (status 2); the text says what."""


def kinetic_only(s):
    """Whether every searched value is a kinetic one: then every model has the
    base model's thermal model, computed once (agefit --thermal-cache)."""
    return not s["input_names"]


def thermal_cache_path(s):
    return os.path.join(s["out"], THERMAL_CACHE) if kinetic_only(s) else None


def preflight(s, cache=None):
    """agefit once on the base model (base inputs, fixed values) in a scratch
    folder: the observation file, the fixed kinetic values and the program
    itself are checked before any model runs; misfit.json gives the terms.
    With `cache`, the base model's thermal model is kept there (a kinetic-only
    search: it is every model's)."""
    with tempfile.TemporaryDirectory(prefix="invert-preflight-") as tmp:
        base = os.path.join(tmp, "base")
        cfg_files = s["base_files"]
        os.makedirs(base)
        for name, data in cfg_files.items():
            with open(os.path.join(base, name), "wb") as f:
                f.write(data)
        setup = dict(model_setup_of(s), base=base, work=tmp, keep_models=True,
                     thermal_cache=cache)
        result = model_run.run(setup, {"iteration": 0, "id": 0, "values": {}})
        if result["status"] != "ok":
            msg = result["message"]
            key = "observed"
            for name in s["fixed_kinetic"]:
                if name in msg:
                    key = f"fixed.{name}"
            if "misfit.json" in msg or "signal" in msg or "exit status" in msg:
                raise RunError(f"agefit on the base model: {msg}")
            raise cfg.ConfigError(f"{key}: agefit refuses the base model with "
                                  f"{os.path.basename(s['observed'])}: {msg}")
        return [t for t in result["terms"] if t != "misfit"], result["seconds"]


def model_setup_of(s):
    """What every model run needs of the checked settings (a plain dict, so
    SLURM batches carry it as JSON).  The models are scored against the copy
    of the observations in the out folder, once there is one."""
    return {"agefit": s["agefit"], "observed": s.get("observed_copy", s["observed"]),
            "misfit": s["misfit"],
            "model_error": s["model_error"], "surface_tolerance": s["surface_tolerance"],
            "fixed_kinetic": s["fixed_kinetic"], "timeout": s["timeout"],
            "base": os.path.join(s["out"], "base"), "work": os.path.join(s["out"], "work"),
            "keep_models": s["keep_models"], "search_mode": s["search_mode"],
            "thermal_cache": thermal_cache_path(s)}


def prepare(config_path, make_inputs):
    """Checked settings and the out folder ready and locked; (settings,
    resumed, lock).  Nothing is written before every check has passed: a
    search continued needs its lock, its search.json and a sound models.csv;
    a new one is made whole in a temporary folder and renamed into place."""
    s = cfg.load(config_path, make_inputs)
    resumed = cfg.check_out(s)
    out = s["out"]
    cache = thermal_cache_path(s)
    if resumed:
        try:
            lock = out_folder.take_lock(out)
        except out_folder.Busy as e:
            raise cfg.ConfigError(f"out: {e}")
        try:
            models_table.read_rows(os.path.join(out, "models.csv"), table_layout(s))
            make_inputs.write(os.path.join(out, "base"), s["base_files"])
            s["observed_copy"] = out_folder.keep_observations(out, s["observed"],
                                                              s["observed_bytes"])
            os.makedirs(os.path.join(out, "work"), exist_ok=True)
            if cache and not os.path.isfile(cache):
                # A kinetic-only search continued without its thermal model
                # (or by a version that kept none): the base model's made once.
                with tempfile.TemporaryDirectory(prefix="invert-model-") as keep:
                    made = os.path.join(keep, THERMAL_CACHE)
                    preflight(s, made)
                    if os.path.isfile(made):
                        shutil.move(made, cache)
            s["base_values"] = make_inputs.read_values(os.path.join(out, "base"))
        except BaseException:
            lock.release()
            raise
        return s, True, lock
    with tempfile.TemporaryDirectory(prefix="invert-model-") as keep:
        made = os.path.join(keep, THERMAL_CACHE) if cache else None
        s["terms"], s["model_seconds"] = preflight(s, made)
        if _read(s["observed"]) != s["observed_bytes"]:
            raise RunError(f"{s['observed']} changed while the search started; "
                           "run the command again")

        def fill(folder):
            make_inputs.write(os.path.join(folder, "base"), s["base_files"])
            out_folder.keep_observations(folder, s["observed"], s["observed_bytes"])
            os.makedirs(os.path.join(folder, "work"))
            if made and os.path.isfile(made):
                shutil.copyfile(made, os.path.join(folder, THERMAL_CACHE))
            with open(os.path.join(folder, "search.json"), "w") as f:
                json.dump(dict(s["identity"], terms=s["terms"], names=s["names"],
                               preflight_seconds=s["model_seconds"]), f, indent=1)

        try:
            lock = out_folder.start(out, fill)
        except out_folder.Busy as e:
            raise cfg.ConfigError(f"out: {e}")
    s["observed_copy"] = os.path.join(out, out_folder.observations_name(s["observed"]))
    s["base_values"] = make_inputs.read_values(os.path.join(out, "base"))
    return s, False, lock


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def table_layout(s):
    """What models.csv of this search must hold (models_table.Layout)."""
    counts = [s["initial"]] + [s["per_iteration"]] * s["iterations"]
    return models_table.Layout(s["names"], s["terms"], s["lower"], s["upper"], counts)


def unit(s, values):
    lo, hi = np.array(s["lower"]), np.array(s["upper"])
    return (values - lo) / (hi - lo)


def ensemble(s, table, before_id):
    """Unit-scaled points and misfits (NaN: failed) of models with id < before_id."""
    ids = sorted(k for k in table.rows if k < before_id)
    names = s["names"]
    cols = [table.column(n) for n in names]
    mcol = table.column("misfit")
    pts = np.array([[float(table.rows[k][c]) for c in cols] for k in ids])
    pts = pts.reshape(len(ids), len(names))
    mis = np.array([float(table.rows[k][mcol]) if table.rows[k][mcol] else np.nan for k in ids])
    return unit(s, pts), mis


def draw(s, table, iteration, first_id):
    """The models of one iteration: name -> text, drawn from the seed and the
    models of the earlier iterations only."""
    rng = neighbourhood.generator(s["seed"], iteration)
    d = len(s["names"])
    if iteration == 0:
        u = neighbourhood.first_generation(s["initial"], d, rng)
    else:
        pts, mis = ensemble(s, table, first_id)
        u = neighbourhood.resample(pts, mis, s["per_iteration"], s["cells"], rng)
    lo, hi = np.array(s["lower"]), np.array(s["upper"])
    values = np.clip(lo + u * (hi - lo), lo, hi)
    return [{"iteration": iteration, "id": first_id + k,
             "values": {n: cfg.value_text(v) for n, v in zip(s["names"], row)}}
            for k, row in enumerate(values)]


def best_misfit(table):
    col = table.column("misfit")
    vals = [float(r[col]) for r in table.rows.values() if r[col]]
    return min(vals) if vals else None


def run_search(s, quiet=False, log=print):
    """Runs (or continues) the search; returns the timing figures."""
    out = s["out"]
    layout = table_layout(s)
    table = models_table.Table(os.path.join(out, "models.csv"), layout)
    counts = layout.counts
    total = sum(counts)
    progress = Progress(total, quiet)
    setup = model_setup_of(s)
    timing = {"models_run": 0, "model_seconds": 0.0, "draw_seconds": 0.0,
              "bookkeeping_seconds": 0.0, "wrapper_seconds": 0.0, "wall_seconds": 0.0,
              "cores": s["cores"],
              "where": s["where"], "iteration_seconds": 0.0, "idle_tail_seconds": 0.0}

    def cost(model):
        values = dict(s.get("base_values") or {})
        values.update((n, v) for n, v in model["values"].items() if n in s["input_names"])
        return model_cost.seconds(values, s["search_mode"])
    start = time.perf_counter()
    first = 1
    best = [best_misfit(table)]  # kept as models finish, not searched for
    try:
        for iteration, count in enumerate(counts):
            t0 = time.perf_counter()
            models = draw(s, table, iteration, first)
            timing["draw_seconds"] += time.perf_counter() - t0
            for m in models:
                row = table.rows.get(m["id"])
                if row is not None and [row[table.column(n)] for n in s["names"]] != \
                        [m["values"][n] for n in s["names"]]:
                    raise RunError(f"{table.path}: model {m['id']} holds other values than this "
                                   "search draws (the table was edited?)")
            todo = [m for m in models if m["id"] not in table.rows]
            by_id = {m["id"]: m for m in models}

            def on_result(result):
                if result["id"] in table.rows or result["id"] not in by_id:
                    return
                b0 = time.perf_counter()
                table.add(models_table.row_of(result, by_id[result["id"]]["values"],
                                              s["names"], s["terms"]))
                timing["models_run"] += 1
                timing["model_seconds"] += result["seconds"]
                timing["wrapper_seconds"] += result.get("wrapper_seconds", 0.0)
                if result["misfit"] is not None and (best[0] is None or result["misfit"] < best[0]):
                    best[0] = result["misfit"]
                timing["bookkeeping_seconds"] += time.perf_counter() - b0
                progress.update(len(table.rows), best[0], iteration, s["iterations"])

            if todo:
                if s["where"] == "local":
                    spent = local_pool.run_models(setup, todo, s["cores"], on_result, cost)
                    timing["iteration_seconds"] += spent["wall"]
                    timing["idle_tail_seconds"] += spent["idle_tail"]
                else:
                    folder = os.path.join(out, "slurm", f"iteration-{iteration:03d}")
                    per_job = slurm_batches.models_per_job(s, s["model_seconds"])
                    status = slurm_batches.run_models(s, setup, todo, folder, per_job, on_result,
                                                      os.path.join(out, "slurm", "snakemake.log"))
                    missing = [m["id"] for m in todo if m["id"] not in table.rows]
                    if missing:
                        raise RunError(f"iteration {iteration}: {len(missing)} models did not run "
                                       f"(snakemake status {status}; see "
                                       f"{os.path.join(out, 'slurm', 'snakemake.log')}); "
                                       "run the command again to continue")
            b0 = time.perf_counter()
            table.settle()
            timing["bookkeeping_seconds"] += time.perf_counter() - b0
            progress.iteration_done(len(table.rows), best[0], iteration, s["iterations"])
            first += count
    finally:
        table.close()
        timing["wall_seconds"] = time.perf_counter() - start
        busy = timing["wall_seconds"] * (s["cores"] if s["where"] == "local" else 1)
        timing["core_use"] = timing["model_seconds"] / busy if busy > 0 else 0.0
        # The cores left idle while an iteration's last models ran.
        spans = timing["iteration_seconds"] * s["cores"]
        timing["idle_tail_share"] = timing["idle_tail_seconds"] / spans if spans > 0 else 0.0
        with open(os.path.join(out, "timing.json"), "w") as f:
            json.dump(timing, f, indent=1)
    return timing


def read_models(s):
    """The finished table as arrays: ids, iterations, values (n, d), misfit
    (NaN failed), and the rows as dicts (each row checked as it is read)."""
    layout = table_layout(s)
    found = models_table.read_rows(os.path.join(s["out"], "models.csv"), layout)
    rows = [dict(zip(layout.head, found[k])) for k in sorted(found)]
    vals = np.array([[float(r[n]) for n in s["names"]] for r in rows])
    vals = vals.reshape(len(rows), len(s["names"]))
    mis = np.array([float(r["misfit"]) if r["misfit"] else np.nan for r in rows])
    its = np.array([int(r["iteration"]) for r in rows])
    ids = np.array([int(r["id"]) for r in rows])
    return ids, its, vals, mis, rows


def remove_work(s):
    if not s["keep_models"]:
        shutil.rmtree(os.path.join(s["out"], "work"), ignore_errors=True)
