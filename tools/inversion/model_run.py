"""One model of the search: an agefit run with the model's values, in a
scratch folder of its own that links the search's base inputs; the result
is the misfit, every term of misfit.json, the status, agefit's message and
the seconds it took.  With `keep` in the setup (the appraisal's reruns)
agefit also writes its --histories table, and that table and predictions.csv
are kept as <keep>/m<id>-histories.csv and <keep>/m<id>-predictions.csv.

Also a batch runner for a cluster job:
    model_run.py BATCH.json RESULTS.jsonl
runs the models of BATCH one after another and appends one JSON line per
finished model to RESULTS.jsonl.part, renamed to RESULTS.jsonl at the end."""

import json
import math
import os
import shutil
import signal
import subprocess
import sys
import time

INPUTS = ("param2.in", "vhist2.in", "Denflex.in")


def command(setup, values, folder):
    cmd = [setup["agefit"], "-C", folder, "--observed", setup["observed"],
           "--misfit", setup["misfit"], "--model-error", setup["model_error"],
           "--threads", "1", "--quiet"]
    if setup.get("surface_tolerance") is not None:
        cmd += ["--surface-tolerance", setup["surface_tolerance"]]
    if setup.get("search_mode"):
        cmd.append("--search-mode")
    if setup.get("thermal_cache"):  # kinetic values alone: one thermal model for all
        cmd += ["--thermal-cache", setup["thermal_cache"]]
    for name, text in list(setup["fixed_kinetic"].items()) + list(values.items()):
        cmd += ["--set", f"{name}={text}"]
    if setup.get("keep"):
        cmd += ["--histories", os.path.join(folder, "histories.csv")]
    return cmd


def keep_tables(setup, model_id, folder):
    """The reruns' tables moved out of the scratch folder before it goes."""
    for name in ("histories", "predictions"):
        os.replace(os.path.join(folder, f"{name}.csv"),
                   os.path.join(setup["keep"], f"m{model_id}-{name}.csv"))


def objective(terms, kind):
    """The number to minimise: misfit.json's `misfit` (of the --misfit kind)."""
    v = terms.get("misfit")
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else None


def flatten(tree):
    """The numbers of misfit.json by name: `misfit`, the totals by their own
    names (chi2, n, rms, ...), and each entry of `terms` as NAME.KEY
    (ages.chi2, detrital:d1.ks_d, ...); options and model counts left out."""
    out = {}
    if isinstance(tree.get("misfit"), (int, float)):
        out["misfit"] = tree["misfit"]
    for key, value in (tree.get("totals") or {}).items():
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            out[key] = value
    for entry in tree.get("terms") or []:
        name = entry.get("name", "term")
        for key, value in entry.items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                out[f"{name}.{key}"] = value
    return out


def last_line(path):
    try:
        with open(path, errors="replace") as f:
            lines = [l.strip() for l in f if l.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""


def run(setup, model, live=None):
    """Runs one model: {"iteration", "id", "values"} -> result dict.  `live`,
    when given, is a set that holds the running process (for stopping it)."""
    begin = time.perf_counter()
    folder = os.path.join(setup["work"], f"m{model['id']}")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for name in INPUTS:
        os.symlink(os.path.join(setup["base"], name), os.path.join(folder, name))
    err_path = os.path.join(folder, "agefit.err")
    result = {"iteration": model["iteration"], "id": model["id"], "status": "failed",
              "misfit": None, "terms": {}, "message": "", "seconds": 0.0}
    start = time.perf_counter()
    with open(err_path, "wb") as err:
        proc = subprocess.Popen(command(setup, model["values"], folder), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        if live is not None:
            live.add(proc)
        try:
            code = proc.wait(timeout=setup["timeout"] or None)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            code = None
        finally:
            if live is not None:
                live.discard(proc)
    result["seconds"] = time.perf_counter() - start
    if code is None:
        result["message"] = f"stopped after {setup['timeout']:g} s (model_timeout_seconds)"
    elif code < 0:
        result["message"] = f"agefit ended by signal {signal.Signals(-code).name}"
    elif code != 0:
        result["message"] = last_line(err_path) or f"agefit: exit status {code}, no message"
    else:
        try:
            with open(os.path.join(folder, "misfit.json")) as f:
                terms = flatten(json.load(f))
            value = objective(terms, setup["misfit"])
            if value is None or not math.isfinite(value):
                result["message"] = "misfit.json holds no finite misfit"
            else:
                result.update(status="ok", misfit=value, terms=terms)
        except (OSError, ValueError) as e:
            result["message"] = f"misfit.json unreadable: {e}"
        if result["status"] == "ok" and setup.get("keep"):
            try:
                keep_tables(setup, model["id"], folder)
            except OSError as e:
                result.update(status="failed", message=f"agefit's tables not kept: {e}")
    # Ended by SIGINT or SIGTERM: by the signal itself, or by agefit's own
    # handler with the status 128 + signal.  Not a failed model.
    stopped = (signal.SIGINT, signal.SIGTERM)
    if code is not None and (-code in stopped or code - 128 in stopped):
        result["interrupted"] = True
    if not setup.get("keep_models"):
        shutil.rmtree(folder, ignore_errors=True)
    # The search's own share of a model: folder, links, reading, removal.
    result["wrapper_seconds"] = time.perf_counter() - begin - result["seconds"]
    return result


def run_batch(batch_path, results_path):
    with open(batch_path) as f:
        batch = json.load(f)
    part = results_path + ".part"
    done = set()
    if os.path.isfile(part):  # a batch restarted after an interruption
        with open(part) as f:
            kept = [line for line in f if line.endswith("\n")]
        with open(part, "w") as f:  # a line cut short by the stop is dropped
            f.writelines(kept)
        done = {json.loads(line)["id"] for line in kept}
    with open(part, "a") as out:
        for model in batch["models"]:
            if model["id"] in done:
                continue
            result = run(batch["setup"], model)
            if result.pop("interrupted", False):
                return 130
            out.write(json.dumps(result) + "\n")
            out.flush()
    os.replace(part, results_path)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: model_run.py BATCH.json RESULTS.jsonl")
    sys.exit(run_batch(sys.argv[1], sys.argv[2]))
