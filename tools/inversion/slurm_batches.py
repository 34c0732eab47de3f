"""The models of one iteration on a SLURM cluster: written as batch files of
many models each (a job of minutes, not seconds), run as jobs through
Snakemake and the cluster profile (workflow/inversion.smk), the results read
back from each batch's JSON lines, also those of a job that was stopped."""

import glob
import json
import math
import os
import shutil
import subprocess
import sys

from .settings import REPO

SNAKEFILE = os.path.join(REPO, "workflow", "inversion.smk")


def models_per_job(settings, seconds_per_model):
    if settings["models_per_job"]:
        return settings["models_per_job"]
    return max(1, math.ceil(settings["job_minutes"] * 60.0 / max(seconds_per_model, 0.01)))


def write_batches(folder, setup, models, per_job):
    if os.path.isdir(folder):
        for old in glob.glob(os.path.join(folder, "batch-*.json")):
            os.unlink(old)
    os.makedirs(folder, exist_ok=True)
    names = []
    for k in range(0, len(models), per_job):
        name = f"batch-{k // per_job + 1:04d}"
        with open(os.path.join(folder, name + ".json"), "w") as f:
            json.dump({"setup": setup, "models": models[k:k + per_job]}, f)
        names.append(name)
    return names


RESULT_KEYS = ("iteration", "id", "status", "misfit", "terms", "message", "seconds")


def read_results(folder):
    """Every finished model of the folder's batches (whole lines only).  A
    line that is no result of model_run.py raises ValueError naming it."""
    out = []
    for path in sorted(glob.glob(os.path.join(folder, "batch-*.jsonl*"))):
        with open(path) as f:
            for k, line in enumerate(f, 1):
                if not line.endswith("\n"):
                    continue
                try:
                    result = json.loads(line)
                except (ValueError, RecursionError):
                    result = None
                if not isinstance(result, dict) or any(key not in result for key in RESULT_KEYS) \
                        or not isinstance(result["id"], int) or not isinstance(result["terms"], dict):
                    raise ValueError(f"{path}, line {k}: not a model's result")
                out.append(result)
    return out


def run_models(settings, setup, models, folder, per_job, on_result, log):
    """Runs `models` as SLURM jobs; returns Snakemake's exit status.  The
    results found (also after a failure) are handed to on_result."""
    # A batch folder of an earlier, interrupted attempt: its results count,
    # the rest is written afresh.
    for result in read_results(folder):
        on_result(result)
    finished = {r["id"] for r in read_results(folder)}
    todo = [m for m in models if m["id"] not in finished]
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    if not todo:
        return 0
    names = write_batches(folder, setup, todo, per_job)
    command = [settings["snakemake"], "-s", SNAKEFILE, "--directory", folder,
               "--profile", settings["profile"], "--jobs", str(settings["jobs"]),
               "--config", f"batches={','.join(names)}",
               f"mem_mb={settings['mem_mb']}",
               f"runtime={max(1, math.ceil(settings['job_minutes'] * 3))}",
               f"python={os.path.realpath(sys.executable)}"]
    with open(log, "a") as f:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=f,
                                stderr=subprocess.STDOUT).returncode
    for result in read_results(folder):
        on_result(result)
    return status
