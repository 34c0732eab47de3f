"""The best model of a search rerun in full in <out>/best/: its three inputs
written, then heatramp, agematx, plot_run, agefit (with its t-T paths,
histories.csv) and plot_fit, each with its log; best.json holds the values,
the search's misfit and agefit's again."""

import json
import os
import subprocess

from . import limits, model_run
from .settings import TOOLS


def _step(command, log_path):
    with open(log_path, "w") as f:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=f,
                                stderr=subprocess.STDOUT)
        try:
            return proc.wait()
        except BaseException:  # the search is stopped: so is the step
            proc.terminate()
            proc.wait()
            raise


def rerun(s, values, misfit, make_inputs):
    """Returns a list of (step, status) and raises nothing: a failed step is
    named in the list and in best.json."""
    folder = os.path.join(s["out"], "best")
    marker = os.path.join(folder, "best.json")
    if os.path.isfile(marker):
        with open(marker) as f:
            old = json.load(f)
        if old.get("values") == values and old.get("complete"):
            return old["steps"]
    inputs = {n: v for n, v in values.items() if not limits.is_kinetic(n)}
    kinetic = dict(s["fixed_kinetic"])
    kinetic.update({n: v for n, v in values.items() if limits.is_kinetic(n)})
    make_inputs.write(folder, make_inputs.build(os.path.join(s["out"], "base"), inputs))
    sets = [a for n, v in kinetic.items() for a in ("--set", f"{n}={v}")]
    # agematx takes the prehistory as its option, and no other value of agefit's own.
    agematx_sets = [a for n, v in kinetic.items() if n not in limits.AGEFIT
                    for a in ("--set", f"{n}={v}")]
    if "prehistory" in kinetic:
        agematx_sets += ["--prehistory", kinetic["prehistory"]]
    tolerance = ([] if s.get("surface_tolerance") is None
                 else ["--surface-tolerance", s["surface_tolerance"]])
    bin_dir = s["bin_dir"]
    threads = ["--threads", str(s["best_threads"])]
    steps = [
        ("heatramp", [os.path.join(bin_dir, "heatramp"), "-C", folder, "--quiet"] + threads),
        ("agematx", [os.path.join(bin_dir, "agematx"), "-C", folder, "--quiet",
                     "--systems", ",".join(s["best_systems"])] + threads + agematx_sets),
        ("agefit", [s["agefit"], "-C", folder, "--observed",
                    s.get("observed_copy", s["observed"]),
                    "--misfit", s["misfit"], "--model-error", s["model_error"],
                    "--profiles", "--histories", os.path.join(folder, "histories.csv"),
                    "--quiet"] + tolerance + threads + sets),
    ]
    if s["best_plots"]:
        steps.insert(2, ("plot_run", [os.path.join(TOOLS, "plot_run"), folder]))
        if os.path.isfile(os.path.join(TOOLS, "plot_fit")):
            steps.append(("plot_fit", [os.path.join(TOOLS, "plot_fit"), folder]))
    done = []
    for name, command in steps:
        status = _step(command, os.path.join(folder, f"{name}.log"))
        done.append([name, status])
        if status != 0 and name in ("heatramp", "agefit"):
            break
    again = None
    path = os.path.join(folder, "misfit.json")
    if os.path.isfile(path):
        with open(path) as f:
            again = model_run.objective(model_run.flatten(json.load(f)), s["misfit"])
    record = {"values": values, "misfit_in_search": misfit, "misfit_rerun": again,
              "steps": done, "complete": all(st == 0 for _, st in done)}
    if s.get("search_mode"):  # the search's models in search mode, the rerun exact
        record["search_mode"] = True
    with open(marker, "w") as f:
        json.dump(record, f, indent=1)
    return done
