#!/usr/bin/env python3
"""End-to-end tests of tools/invert.

  test_invert.py standin SOURCE_DIR BIN_DIR WORK_DIR
      against the stand-in agefit (agefit_standin.py, an analytic misfit):
      a search with refused models; the same models.csv with one core and
      with four; a search stopped in the middle (SIGINT, SIGTERM, a line cut
      short) and continued ends with the table of the straight search; a
      finished search run again runs nothing; a finished search given more
      iterations continues to the straight search's table (fewer: refused);
      every misfit kind of agefit accepted; the best model rerun in full;
      a table of refused configurations, each before anything is written.

  test_invert.py recovery SOURCE_DIR BIN_DIR WORK_DIR
      with agefit: observations predicted for a known model on a small grid
      (case/: a 3 Myr run on a steep fault), then a search in search mode
      over three values of the history that finds the known ones within the
      stated tolerance; the best model rerun in full gives the search's
      misfit within 0.005; a search over two kinetic values on one thermal
      model whose misfits are those of agefit run alone.
  test_invert.py slurm SOURCE_DIR BIN_DIR WORK_DIR
      a one-node SLURM cluster on this machine (tests/workflow/slurm_cluster.sh)
      and a small search whose models run as batched SLURM jobs through
      Snakemake; its models.csv equals that of the same search run locally.

Tables are compared without their `seconds` column (a wall time).  Status 77
(skipped) when what a mode needs is not available here; the reason is
printed."""

import concurrent.futures
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "agefit_standin.py")
TRUTH = {"fault_dip": 52.0, "phase2.footwall_rate": -2.5, "aft.rmr0": 0.7}
OBSERVED = {"truth": TRUTH,
            "scale": {"fault_dip": 5.0, "phase2.footwall_rate": 0.5, "aft.rmr0": 0.1},
            "defaults": {"aft.rmr0": 0.83},
            "refuse": ["fault_dip", 35.0, "fault angle too small, nj exceed dimensions"]}
PARAMETERS = {"fault_dip": [30, 70], "phase2.footwall_rate": [-4, -1], "aft.rmr0": [0.5, 0.9]}
NA = {"initial": 30, "per_iteration": 12, "cells": 4, "iterations": 6}


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Env:
    def __init__(self, source, bin_dir, work):
        self.source, self.bin_dir, self.work = source, bin_dir, work
        self.invert = os.path.join(source, "tools", "invert")

    def observed(self, name="obs.json", **extra):
        """The observation file; written whole (configurations are made while
        other searches read it)."""
        path = os.path.join(self.work, name)
        with open(path + f".{threading.get_ident()}", "w") as f:
            json.dump(dict(OBSERVED, **extra), f)
        os.replace(path + f".{threading.get_ident()}", path)
        return path

    def config(self, name, out, text=None, **over):
        """A configuration file; `text`, when given, is added to it as YAML
        (values YAML writes but JSON cannot)."""
        conf = {"base": os.path.join(self.source, "examples"), "observed": self.observed(),
                "out": os.path.join(self.work, out), "bin_dir": self.bin_dir,
                "agefit": STANDIN, "parameters": PARAMETERS, "na": NA, "seed": 7,
                "fixed": {"run_time": 0.2, "phase1.footwall_rate": -45, "shear_stress": 10},
                "run": {"cores": 2}, "best": {"rerun": False}}
        conf.update(over)
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            if text is None:
                f.write(json.dumps(conf))  # JSON is YAML
            else:
                given = {line.split(":")[0] for line in text.splitlines()}
                f.write("".join(f"{json.dumps(k)}: {json.dumps(v)}\n" for k, v in conf.items()
                                if k not in given) + text)
        return path

    def run(self, config, timeout=120, extra=(), env=None):
        """Runs invert; past the timeout it is stopped (SIGTERM: it stops its
        own children) and the test fails."""
        proc = subprocess.Popen([sys.executable, self.invert, config, "--quiet", *extra],
                                cwd=self.work, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True,
                                env=None if env is None else dict(os.environ, **env))
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.terminate()
            out, _ = proc.communicate(timeout=60)
            fail(f"invert {config} still running after {timeout} s:\n{out}")
        return subprocess.CompletedProcess(proc.args, proc.returncode, out)


def table(out):
    with open(os.path.join(out, "models.csv"), newline="") as f:
        rows = list(csv.reader(f))
    k = rows[0].index("seconds")
    return [r[:k] + r[k + 1:] for r in rows]


def straight_and_parallel(env):
    one = env.run(env.config("one.yaml", "one", run={"cores": 1}))
    check(one.returncode == 0, f"search with one core: {one.returncode}\n{one.stdout}")
    four = env.run(env.config("four.yaml", "four", run={"cores": 4}))
    check(four.returncode == 0, f"search with four cores: {four.returncode}\n{four.stdout}")
    a, b = table(os.path.join(env.work, "one")), table(os.path.join(env.work, "four"))
    total = NA["initial"] + NA["per_iteration"] * NA["iterations"]
    check(len(a) == total + 1, f"{len(a) - 1} models, expected {total}")
    check(a == b, "one core and four cores give different models.csv")
    head = a[0]
    ids = [int(r[1]) for r in a[1:]]
    check(ids == list(range(1, total + 1)), "models.csv is not in id order")
    iters = [int(r[0]) for r in a[1:]]
    check(iters == [0] * NA["initial"] + [i for i in range(1, NA["iterations"] + 1)
                                          for _ in range(NA["per_iteration"])], "iterations")
    st, msg, mis = head.index("status"), head.index("message"), head.index("misfit")
    dip = head.index("fault_dip")
    failed = [r for r in a[1:] if r[st] == "failed"]
    check(failed, "no model was refused (fault_dip below 35)")
    for r in a[1:]:
        refused = float(r[dip]) < 35.0
        check((r[st] == "failed") == refused, f"model {r[1]}: status {r[st]} at dip {r[dip]}")
        if refused:
            check(r[msg] == "agefit: fault angle too small, nj exceed dimensions" and r[mis] == "",
                  f"failed model {r[1]}: {r}")
        else:
            check(r[msg] == "" and float(r[mis]) >= 0, f"model {r[1]}: {r}")
    # Every value within its range, written with nine significant digits.
    for name, (lo, hi) in PARAMETERS.items():
        col = head.index(name)
        check(all(lo <= float(r[col]) <= hi for r in a[1:]), f"{name} outside its range")
    # The misfit terms of misfit.json are columns of their own.
    for term in ("chi2", "n", "rms", "loglik", "ages.n", "ages.chi2", "ages.rms"):
        check(term in head, f"no column {term}")
    # The search converges on the bowl's centre: the last iterations' best
    # is far better than the first generation's.
    first = min(float(r[mis]) for r in a[1:NA["initial"] + 1] if r[mis])
    best = min(float(r[mis]) for r in a[1:] if r[mis])
    check(best < 0.5 * first, f"best misfit {best} against the first generation's {first}")
    for fig in ("misfit_vs_parameters", "parameter_pairs", "convergence", "acceptable_ranges"):
        path = os.path.join(env.work, "one", "figures", fig + ".png")
        check(os.path.isfile(path) and os.path.getsize(path) > 5000, f"no figure {fig}")
    check(not os.path.exists(os.path.join(env.work, "one", "work")), "scratch folders left")

    # A finished search run again runs no model and keeps its table.
    again = env.run(os.path.join(env.work, "one.yaml"))
    check(again.returncode == 0, f"second invocation: {again.stdout}")
    with open(os.path.join(env.work, "one", "timing.json")) as f:
        check(json.load(f)["models_run"] == 0, "a finished search ran models again")
    check(table(os.path.join(env.work, "one")) == a, "the second invocation changed models.csv")
    print(f"straight search: {total} models, {len(failed)} refused; the same with 1 and 4 cores")
    return a


def kinetic_only(env):
    """A search over kinetic values alone gives every model the base model's
    thermal model: made once, before the models, in the out folder."""
    conf = env.config("kinetic.yaml", "kinetic", parameters={"aft.rmr0": [0.5, 0.9]},
                      na={"initial": 6, "per_iteration": 3, "cells": 1, "iterations": 1},
                      search_mode=True)
    done = env.run(conf)
    check(done.returncode == 0, f"kinetic-only search: {done.returncode}\n{done.stdout}")
    cache = os.path.join(env.work, "kinetic", "thermal_model.cache")
    check(os.path.isfile(cache), "no thermal_model.cache in the out folder")
    # A continued search whose file is gone makes it again before any model.
    os.remove(cache)
    again = env.run(conf)
    check(again.returncode == 0 and os.path.isfile(cache),
          f"continued kinetic-only search: {again.returncode}\n{again.stdout}")
    print("kinetic-only search: the thermal model made once in the out folder")


def interrupted(env, reference):
    """Stopped twice (SIGINT, then SIGTERM) while models run, a last line
    cut short, then continued to the end."""
    obs = env.observed("slow.json", sleep=0.08)
    conf = env.config("stop.yaml", "stop", observed=obs, run={"cores": 3})
    out = os.path.join(env.work, "stop")
    for sig, after in ((signal.SIGINT, 25), (signal.SIGTERM, 60)):
        proc = subprocess.Popen([sys.executable, env.invert, conf, "--quiet"], cwd=env.work,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            path = os.path.join(out, "models.csv")
            if os.path.isfile(path):
                with open(path) as f:
                    if sum(1 for _ in f) > after:
                        break
            time.sleep(0.02)
        proc.send_signal(sig)
        text, _ = proc.communicate(timeout=60)
        check(proc.returncode == 130, f"stopped by {sig.name}: status {proc.returncode}\n{text}")
        check("run the command again to continue" in text, f"message after {sig.name}: {text}")
        rows = table(out)
        total = NA["initial"] + NA["per_iteration"] * NA["iterations"]
        check(len(rows) - 1 < total, f"the {sig.name} came too late to stop the search")
    with open(os.path.join(out, "models.csv"), "a") as f:
        f.write("3,99,51.2,-2.4")  # a row cut short by a kill
    done = env.run(conf)
    check(done.returncode == 0, f"continued search: {done.returncode}\n{done.stdout}")
    got = table(out)
    # The stand-in's options differ (sleep), not its misfits: same models.
    check(got == reference, "the continued search's models.csv differs from the straight one")
    print("search stopped by SIGINT and SIGTERM, a cut line, continued: the same models.csv")


def one_search_at_a_time(env, reference):
    """A second invert on the folder of a running search is refused (the two
    used to share and remove each other's scratch folders); the observation
    file edited while the search runs changes none of its models (they are
    scored against the copy kept at the start), and the next command notices
    the edit."""
    go = os.path.join(env.work, "go")
    obs = env.observed("wait.json", wait_for=go)
    conf = env.config("lock.yaml", "lock", observed=obs, run={"cores": 3})
    out = os.path.join(env.work, "lock")
    first = subprocess.Popen([sys.executable, env.invert, conf, "--quiet"], cwd=env.work,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        # Its models wait for `go`: it runs until the test lets it go on.
        deadline = time.monotonic() + 60
        while not os.path.isfile(os.path.join(out, "models.csv")) and time.monotonic() < deadline:
            time.sleep(0.02)
        check(first.poll() is None, "the first search ended before its models could run")
        second = env.run(conf, timeout=60)
        lines = second.stdout.strip().splitlines()
        check(second.returncode == 1 and len(lines) == 1 and
              f"run.lock: invert (process {first.pid}) is running this search" in lines[0],
              f"a second search on a running one's folder: {second.returncode}\n{second.stdout}")
        with open(obs, "w") as f:  # the truth moved: other misfits if it were read
            json.dump(dict(OBSERVED, truth=dict(TRUTH, fault_dip=40.0), wait_for=go), f)
    finally:
        with open(go, "w") as f:
            f.write("go\n")
    text, _ = first.communicate(timeout=120)
    check(first.returncode == 0, f"the first search: {first.returncode}\n{text}")
    check(table(out) == reference, "the search's models.csv differs from the straight one's "
          "(models scored against the edited observations?)")
    again = env.run(conf)
    check(again.returncode == 1 and "holds another search (other observation file)" in again.stdout,
          f"the edited observation file not noticed: {again.stdout}")
    print("a second search on a running one's folder refused; the observations edited meanwhile "
          "change no model")


def killed_start(env, reference):
    """A search killed while its out folder is made leaves nothing that stops
    the next command (it used to leave <out>/base without search.json: "is
    not empty and holds no search")."""
    conf = env.config("killed.yaml", "killed", run={"cores": 2})
    # The kill lands right after the base inputs are written.
    driver = ("import os, sys\n"
              f"sys.path.insert(0, {os.path.join(env.source, 'tools')!r})\n"
              "import make_inputs\n"
              "write = make_inputs.write\n"
              "def killed(*args):\n"
              "    write(*args)\n"
              "    os._exit(137)\n"
              "make_inputs.write = killed\n"
              f"sys.argv = [{env.invert!r}, {conf!r}, '--quiet']\n"
              f"exec(compile(open({env.invert!r}).read(), {env.invert!r}, 'exec'),\n"
              f"     {{'__name__': '__main__', '__file__': {env.invert!r}}})\n")
    done = subprocess.run([sys.executable, "-c", driver], cwd=env.work, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    check(done.returncode == 137, f"the killed start: {done.returncode}\n{done.stdout}")
    again = env.run(conf)
    check(again.returncode == 0, f"the command after a killed start: {again.stdout}")
    check(table(os.path.join(env.work, "killed")) == reference, "models.csv after a killed start")
    left = [n for n in os.listdir(env.work) if n.startswith(".killed.")]
    check(not left, f"left from the killed start: {left}")
    print("a search killed while its out folder was made: the same command starts it again")


def damaged_tables(env):
    """models.csv and search.json edited by hand or damaged: one line naming
    the file (and the line), nothing written.  A row of id 0 used to be
    taken as the best model, others gave tracebacks."""
    one = os.path.join(env.work, "one")
    with open(os.path.join(one, "models.csv"), newline="") as f:
        lines = f.read().split("\n")
    head = lines[0].split(",")
    # The first model that ran (a failed one has no misfit to damage).
    at = next(k for k in range(1, len(lines)) if ",ok," in lines[k])
    row = lines[at].split(",")
    ident, ln = row[1], f"line {at + 1}"

    def edited(k, value):
        r = list(row)
        r[k] = value
        return lines[:at] + [",".join(r)] + lines[at + 1:]

    models_cases = [
        ("a row of id 0", edited(1, "0"), f"{ln}: id '0': a whole number from 1 to 102"),
        ("a non-numeric id", edited(1, "x2"), f"{ln}: id 'x2': a whole number"),
        ("a model in the wrong iteration", edited(0, "3"),
         f"{ln}: iteration '3': model {ident} belongs to iteration 0"),
        ("a value outside its range", edited(head.index("fault_dip"), "75"),
         f"{ln}: fault_dip '75': a number from 30 to 70"),
        ("a 200 000-character field", edited(head.index("message"), "x" * 200000),
         f"{ln}: field larger than field limit"),
        ("a stray CR", lines[:at] + [lines[at][:6] + "\r" + lines[at][6:]] + lines[at + 1:],
         f"{ln}: "),
        ("a model twice", lines[:at + 1] + [lines[at]] + lines[at + 1:],
         f"line {at + 2}: model {ident} has a row already"),
        ("another status", edited(head.index("status"), "good"), f"{ln}: status 'good'"),
        ("a misfit that is no number", edited(head.index("misfit"), "low"), f"{ln}: misfit 'low'"),
    ]
    with open(os.path.join(one, "search.json")) as f:
        stored = json.load(f)
    search_cases = [
        ("search.json that is a list", "[]", "search.json: not a mapping"),
        ("search.json without terms", json.dumps({k: v for k, v in stored.items() if k != "terms"}),
         "search.json: no terms"),
        ("search.json without preflight_seconds",
         json.dumps({k: v for k, v in stored.items() if k != "preflight_seconds"}),
         "search.json: no preflight_seconds"),
        ("search.json cut short", json.dumps(stored)[:40], "search.json cannot be read as a search"),
    ]
    def damaged(k):
        what, content, _ = (models_cases + search_cases)[k]
        out = os.path.join(env.work, f"damaged{k}")
        shutil.copytree(one, out)
        name = "models.csv" if k < len(models_cases) else "search.json"
        with open(os.path.join(out, name), "w", newline="") as f:
            f.write("\n".join(content) if isinstance(content, list) else content)
        before = {n: open(os.path.join(out, n), "rb").read() for n in ("models.csv", "search.json")}
        names = sorted(os.listdir(out))
        return out, name, before, names, env.run(env.config(f"damaged{k}.yaml", out,
                                                            run={"cores": 1}))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(damaged, range(len(models_cases + search_cases))))
    for (what, _, says), (out, name, before, names, done) in zip(models_cases + search_cases, runs):
        got = done.stdout.strip().splitlines()
        status = 2 if name == "models.csv" else 1
        check(done.returncode == status and len(got) == 1 and says in got[0] and
              os.path.join(out, name) in got[0] and "Traceback" not in done.stdout,
              f"{what}: status {done.returncode}, {done.stdout[-600:]!r}, expected {says!r}")
        check(sorted(os.listdir(out)) == names and all(
            open(os.path.join(out, n), "rb").read() == b for n, b in before.items()),
            f"{what}: the refused search changed its folder")
    # The results of a SLURM batch, read back: a damaged line is named, not
    # a traceback.
    sys.path.insert(0, os.path.join(env.source, "tools"))
    from inversion import slurm_batches
    batches = os.path.join(env.work, "damaged-batches")
    os.makedirs(batches)
    good = {"iteration": 0, "id": 1, "status": "ok", "misfit": 1.0, "terms": {}, "message": "",
            "seconds": 0.1}
    for k, line in enumerate(("[]", json.dumps(dict(good, id="1")), '{"id": 1', "{}")):
        path = os.path.join(batches, f"batch-{k:04d}.jsonl")
        with open(path, "w") as f:
            f.write(json.dumps(good) + "\n" + line + "\n")
        try:
            slurm_batches.read_results(batches)
            fail(f"the batch result {line!r} was read")
        except ValueError as e:
            check(str(e) == f"{path}, line 2: not a model's result", f"batch result {line!r}: {e}")
        os.remove(path)
    print(f"{len(models_cases)} damaged models.csv, {len(search_cases)} damaged search.json and "
          "4 damaged batch results refused, each in one line naming the file")


def interrupted_models(env, reference):
    """A model whose agefit ends by SIGINT or SIGTERM with its own status (130,
    143) stops the search as interrupted (it used to count as failed), in the
    local pool and in a SLURM batch."""
    conf = env.config("sigterm.yaml", "sigterm", run={"cores": 2})
    for code in ("143", "130"):
        done = env.run(conf, env={"AGEFIT_STANDIN_EXIT": code})
        check(done.returncode == 130 and "interrupted" in done.stdout,
              f"models ended with status {code}: {done.returncode}\n{done.stdout}")
        with open(os.path.join(env.work, "sigterm", "models.csv")) as f:
            check(sum(1 for _ in f) == 1, f"status {code}: models recorded as run")
    done = env.run(conf)
    check(done.returncode == 0 and table(os.path.join(env.work, "sigterm")) == reference,
          f"the search continued after the interruptions: {done.stdout}")
    # A SLURM batch stops the same way: no result line, status 130.
    batch = os.path.join(env.work, "batch.json")
    setup = {"agefit": STANDIN, "observed": env.observed(), "misfit": "rms", "model_error": "0",
             "fixed_kinetic": {}, "timeout": 0, "base": os.path.join(env.work, "sigterm", "base"),
             "work": os.path.join(env.work, "batch-work"), "keep_models": False}
    with open(batch, "w") as f:
        json.dump({"setup": setup, "models": [{"iteration": 0, "id": 1, "values":
                                               {"fault_dip": "50", "phase2.footwall_rate": "-2",
                                                "aft.rmr0": "0.7"}}]}, f)
    os.makedirs(setup["work"])
    results = os.path.join(env.work, "batch.jsonl")
    runner = os.path.join(env.source, "tools", "inversion", "model_run.py")
    done = subprocess.run([sys.executable, runner, batch, results], text=True, timeout=60,
                          env=dict(os.environ, AGEFIT_STANDIN_EXIT="143"),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(done.returncode == 130 and not os.path.exists(results) and
          os.path.getsize(results + ".part") == 0,
          f"a SLURM batch whose model ended with status 143: {done.returncode} {done.stdout}")
    print("models ended by SIGINT or SIGTERM (status 130, 143) stop the search as interrupted")


def extended(env, reference):
    """A finished search of 3 iterations, then raised to the 6 of the
    reference: it continues and ends with the reference's table; lowered
    again it is refused."""
    conf = env.config("short.yaml", "extended", na=dict(NA, iterations=3), run={"cores": 3})
    done = env.run(conf)
    check(done.returncode == 0, f"the short search: {done.stdout}")
    check(len(table(os.path.join(env.work, "extended"))) - 1 ==
          NA["initial"] + 3 * NA["per_iteration"], "the short search's models")
    conf = env.config("long.yaml", "extended", run={"cores": 3})
    done = env.run(conf)
    check(done.returncode == 0, f"the extended search: {done.stdout}")
    check(table(os.path.join(env.work, "extended")) == reference,
          "the extended search's models.csv differs from the straight search's")
    conf = env.config("lower.yaml", "extended", na=dict(NA, iterations=4))
    done = env.run(conf, extra=("--check",))
    check(done.returncode == 1 and "na.iterations: 4 is below the 6 iterations the search in "
          in done.stdout, f"a lowered search: {done.returncode} {done.stdout}")
    check(table(os.path.join(env.work, "extended")) == reference, "the refusal changed the table")
    print("a finished search of 3 iterations raised to 6: the straight search's models.csv; "
          "lowering refused")


def misfit_kinds(env):
    """Every misfit kind of agefit is a search's misfit (docs/inversion.md
    and docs/observations.md list the same set)."""
    sys.path.insert(0, os.path.join(env.source, "tools"))
    from inversion import settings as cfg
    kinds = []
    for name in ("inversion.md", "observations.md"):
        with open(os.path.join(env.source, "docs", name)) as f:
            text = f.read()
        kinds.append({k for k in cfg.MISFITS if f"`{k}`" in text})
    check(kinds[0] == kinds[1] == set(cfg.MISFITS), f"the documented kinds: {kinds}")
    usage = subprocess.run([os.path.join(env.bin_dir, "agefit"), "--help"], text=True,
                           stdout=subprocess.PIPE).stdout if os.path.isfile(
        os.path.join(env.bin_dir, "agefit")) else None
    if usage is not None:
        check(all(k in usage for k in cfg.MISFITS), "a kind agefit does not list")
    for kind in cfg.MISFITS:
        conf = env.config(f"kind-{kind}.yaml", f"kind-{kind}", misfit=kind)
        done = env.run(conf, timeout=60, extra=("--check",))
        check(done.returncode == 0, f"misfit {kind}: {done.returncode} {done.stdout}")
    print(f"{len(cfg.MISFITS)} misfit kinds accepted, as documented")


def best_rerun(env):
    # A fixed prehistory reaches agematx as its option, agefit as --set.
    conf = env.config("best.yaml", "best", na={"initial": 12, "per_iteration": 4, "cells": 2,
                                              "iterations": 1},
                      fixed={"run_time": 0.2, "phase1.footwall_rate": -45, "shear_stress": 10,
                             "prehistory": 5},
                      best={"systems": ["aft"], "plots": False, "threads": 2})
    done = env.run(conf, timeout=200)
    check(done.returncode == 0, f"search with the best rerun: {done.returncode}\n{done.stdout}")
    folder = os.path.join(env.work, "best", "best")
    with open(os.path.join(folder, "best.json")) as f:
        best = json.load(f)
    check(best["complete"] and [s for s, _ in best["steps"]] == ["heatramp", "agematx", "agefit"],
          f"best steps {best['steps']}")
    check(best["misfit_rerun"] == best["misfit_in_search"],
          f"the rerun's misfit {best['misfit_rerun']} is not the search's {best['misfit_in_search']}")
    for name in ("stime.dat", "ages-aft.dat", "misfit.json", "predictions.csv"):
        check(os.path.isfile(os.path.join(folder, name)), f"best/ has no {name}")
    with open(os.path.join(folder, "param2.in")) as f:
        dip = f.readlines()[2].split()[0]
    check(dip == best["values"]["fault_dip"], f"best/param2.in dip {dip}, best {best['values']}")
    # Rock the 0.2 Myr run never resets inherits its 5 Myr of prehistory (from 10 Ma).
    sys.path.insert(0, os.path.join(env.source, "tools"))
    import runfiles
    oldest = float(runfiles.ages(folder, "aft")["age"].max())
    check(14.5 < oldest < 15.2, f"best/ages-aft.dat: the oldest age {oldest}, not 10 + 5 Myr")
    print("best model rerun: heatramp, agematx and agefit in best/, the same misfit")


def refusals(env):
    """Each refused before any file of the search is written, naming the key."""
    other = os.path.join(env.work, "other")
    os.makedirs(other)
    with open(os.path.join(other, "notes.txt"), "w") as f:
        f.write("not a search\n")
    bad_obs = os.path.join(env.work, "bad_obs.csv")
    with open(bad_obs, "w") as f:
        f.write("sample,system\n")
    dpar_obs = os.path.join(env.work, "dpar_obs.csv")
    with open(dpar_obs, "w") as f:
        f.write("# a comment\nsample,system,x_km,age_ma,age_err_ma,dpar_um\n"
                "a,ahe,20,5,0.2,\nb,aft,20,6,0.3,2.1\n")
    cases = [
        ({"parameters": {"fault_dipp": [40, 60]}}, "parameters.fault_dipp: unknown parameter name"),
        ({"parameters": {"phase9.start": [1, 2]}}, "parameters.phase9.start: phase9.start: "),
        ({"parameters": {"aft.rmr00": [0.5, 0.6]}}, "parameters.aft.rmr00: unknown parameter name"),
        ({"parameters": {"fault_dip": [60, 60]}}, "parameters.fault_dip: min 60 is not below max 60"),
        ({"parameters": {"fault_dip": [70, 40]}}, "parameters.fault_dip: min 70 is not below max 40"),
        ({"parameters": {"fault_dip": [20, 60]}}, "parameters.fault_dip: [20, 60] lies outside the input's range [25, 90)"),
        ({"parameters": {"fault_dip": [40, 90]}}, "lies outside the input's range [25, 90)"),
        ({"parameters": {"surface_heat_flow": [100, 300]}}, "parameters.surface_heat_flow: [100, 300] lies outside the input's range [0, 250] mW/m2"),
        ({"parameters": {"phase3.hangingwall_rate": [-120, 0]}}, "lies outside the input's range [-100, 100]"),
        ({"parameters": {"aft.rmr0": [0.5, 1.2]}}, "parameters.aft.rmr0: [0.5, 1.2] lies outside"),
        ({"parameters": {"phase1.start": [0, 1]}}, "parameters.phase1.start: [0, 1] lies outside"),
        ({"parameters": {"unused4": [0, 1]}}, "parameters.unused4: unused4 is read and not used"),
        ({"parameters": {"ahe.nodes": [16, 64]}}, "parameters.ahe.nodes: ahe.nodes is a choice"),
        ({"parameters": {"fault_dip": [40, "x"]}}, "parameters.fault_dip: 'x' is not a number"),
        ({"parameters": {"fault_dip": [40]}}, "parameters.fault_dip: expected [min, max]"),
        ({"parameters": {}}, "parameters: give at least one"),
        ({"fixed": {"fault_dip": 50}}, "parameters.fault_dip: fault_dip is both fixed and searched"),
        ({"fixed": {"shear_stres": 5}}, "fixed.shear_stres: unknown name 'shear_stres'"),
        ({"misfit": "l2"}, "misfit: 'l2': one of rms, chi2"),
        ({"model_error": 1.5}, "model_error: 1.5 lies outside 0 to 1"),
        ({"na": {"initial": 0}}, "na.initial: 0 must be a whole number of at least 1"),
        ({"na": {"per_iteration": 4, "cells": 5}}, "na.cells: 5 cells for 4 models"),
        ({"na": {"cellz": 5}}, "na.cellz: unknown key"),
        # Without a bound, a huge count would exhaust the memory of the cell searches.
        ({"na": {"initial": 10, "per_iteration": 10 ** 12, "cells": 2, "iterations": 3}},
         "na: 3000000000010 models (initial + per_iteration x iterations); a search may have at "
         "most 1000000"),
        ({"seeds": 3}, "seeds: unknown key"),
        ({"run": {"where": "cloud"}}, "run.where: 'cloud': local or slurm"),
        ({"search_mode": "yes"}, "search_mode: 'yes' is not true or false"),
        ({"out": os.path.join(env.work, "one"), "search_mode": True},
         "holds another search (other thermal model mode)"),
        ({"base": "no-such-folder"}, "base: no-such-folder: no such folder"),
        ({"observed": "no-such.csv"}, "observed: no-such.csv: no such file"),
        ({"observed": bad_obs}, "observed: agefit refuses the base model with bad_obs.csv: agefit: "),
        ({"fixed": {"ahe.radius": "x"}}, None),  # the stand-in ignores kinetic keys: accepted
        ({"fixed": {"ahe.corrected": True, "zhe.ejection": True}}, None),  # YAML yes, on
        ({"fixed": {"ahe.radius": True}}, "fixed.ahe.radius: True is not a number or a name"),
        ({"observed": dpar_obs}, "parameters.aft.rmr0: the observation file gives dpar_um "
                                 "(line 4), and a row's dpar_um and aft.rmr0 are alternatives"),
        ({"fixed": {"aft.dpar": 2.0}}, "parameters.aft.rmr0: aft.rmr0 and aft.dpar are alternatives"),
        ({"parameters": dict(PARAMETERS, **{"aft.dpar": [1.5, 3]})},
         "aft.rmr0 and aft.dpar are alternatives (every model would be refused)"),
        ({"parameters": {"prehistory": [-1, 10]}}, "parameters.prehistory: [-1, 10] lies outside "
                                                   "the input's range [0, 4600] Myr"),
        ({"parameters": {"prehistory": [0, 50]}}, None),
        ({"surface_tolerance": -0.5}, "surface_tolerance: -0.5 lies outside 0 to 10 km"),
        ({"surface_tolerance": 0.3}, None),
        ({"agefit": "/no/such/agefit"}, "agefit: /no/such/agefit: no such program"),
        ({"out": other}, "holds no search (no search.json)"),
        ({"out": os.path.join(env.work, "one"), "seed": 8}, "holds another search (other seed)"),
        ({"out": os.path.join(env.work, "one"),
          "parameters": dict(PARAMETERS, fault_dip=[31, 70])}, "holds another search (other parameters)"),
        # Values of the wrong type or not finite used to give tracebacks, or
        # to fail at the end or after the out folder was written.
        ({"bin_dir": 5}, "bin_dir: 5 is not a folder name"),
        ({"agefit": ["a"]}, "agefit: ['a'] is not a program's name"),
        ({"run": {"profile": 1}}, "run.profile: 1 is not a folder name"),
        ({"run": {"snakemake": {"a": 1}}}, "run.snakemake: {'a': 1} is not a command"),
        ({"misfit": ["rms"]}, "misfit: ['rms']: one of rms"),
        ({"text": "fixed: " + "[" * 2000 + "]" * 2000 + "\n"}, "nested too deeply"),
        ({"text": "seed: 2001-13-45\n"}, "not YAML: month must be in 1..12"),
        ({"text": "acceptable_misfit: .nan\n"}, "acceptable_misfit: nan is not a finite number"),
        ({"text": "run: {cores: 2, job_minutes: .inf}\n"}, "run.job_minutes: inf is not a finite"),
        ({"text": "model_timeout_seconds: .inf\n"}, "model_timeout_seconds: inf is not a finite"),
        ({"text": "parameters: {fault_dip: [40, .nan]}\n"}, "parameters.fault_dip: nan is not a finite"),
        ({"best": {"plots": "no"}}, "best.plots: 'no' is not true or false"),
        ({"keep_models": "yes"}, "keep_models: 'yes' is not true or false"),
        # An unknown system of the best model's rerun used to fail only there.
        ({"best": {"systems": ["ahe", "bogus"]}}, "best.systems: 'bogus' is no agematx system"),
        ({"best": {"systems": ["aft", "aft"]}}, "best.systems: 'aft' is named twice"),
        ({"best": {"systems": []}}, "best.systems: expected a list of agematx system names"),
    ]
    def check_one(k):
        over = cases[k][0]
        out = over.pop("out", os.path.join(env.work, f"refused{k}"))
        conf = env.config(f"refused{k}.yaml", out, **over)
        return out, conf, env.run(conf, timeout=60, extra=("--check",))

    # Four at a time (each is an interpreter's start).
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(check_one, range(len(cases))))
    for (over, expected), (out, conf, done) in zip(cases, runs):
        if expected is None:
            check(done.returncode == 0, f"case {over}: refused: {done.stdout}")
            continue
        check(done.returncode == 1, f"case {over}: status {done.returncode}\n{done.stdout}")
        lines = done.stdout.strip().splitlines()
        check(len(lines) == 1 and lines[0].startswith(f"invert: {conf}: ") and expected in lines[0],
              f"case {over}: message {done.stdout!r}, expected {expected!r}")
        check(not os.path.exists(out) or out in (other, os.path.join(env.work, "one")),
              f"case {over}: the refused search made its out folder")
    # A box whose every corner fails: --check names the corners and why, and
    # refuses the configuration.
    conf = env.config("corners.yaml", "corners",
                      parameters={"fault_dip": [30, 34], "phase2.footwall_rate": [-4, -1]})
    done = env.run(conf, timeout=60, extra=("--check",))
    lines = done.stdout.strip().splitlines()
    check(done.returncode == 1 and lines[-1] == f"invert: {conf}: parameters: every corner of the "
          "box fails (4 of 4; the first: agefit: fault angle too small, nj exceed dimensions)",
          f"a box whose corners all fail: {done.returncode}\n{done.stdout}")
    corner_lines = sorted(l for l in lines if " fails: " in l)
    check(len(corner_lines) == 4 and corner_lines[0] == f"invert: {conf}: corner 1 of 4 "
          "(fault_dip=30, phase2.footwall_rate=-4) fails: agefit: fault angle too small, nj exceed "
          "dimensions", f"the failing corners: {corner_lines}")
    check(not os.path.exists(os.path.join(env.work, "corners")), "--check made the out folder")
    # Half the corners failing: named, and the configuration accepted.
    conf = env.config("half.yaml", "half")
    done = env.run(conf, timeout=60, extra=("--check",))
    failing = [l for l in done.stdout.splitlines() if " fails: " in l]
    check(done.returncode == 0 and len(failing) == 4 and
          all("fault_dip=30," in l for l in failing),
          f"a box half of whose corners fail: {done.returncode}\n{done.stdout}")

    # The same refusals stop a real start (not only --check) before any file.
    conf = env.config("refused-run.yaml", "refused-run", parameters={"fault_dip": [20, 60]})
    done = env.run(conf)
    check(done.returncode == 1 and not os.path.exists(os.path.join(env.work, "refused-run")),
          f"a refused start: {done.returncode} {done.stdout}")
    print(f"{len(cases)} configurations checked, each refused with its key before any file; "
          "the corners of two boxes")


def config_values(env):
    """What the configuration hands to agefit: YAML booleans of choice keys as
    their words, agefit's prehistory as a --set value, the surface tolerance."""
    sys.path.insert(0, os.path.join(env.source, "tools"))
    import make_inputs
    from inversion import model_run, search, settings
    path = os.path.join(env.work, "values.yaml")
    with open(path, "w") as f:
        f.write(f"base: {os.path.join(env.source, 'examples')}\nobserved: {env.observed()}\n"
                f"out: {os.path.join(env.work, 'values')}\nagefit: {STANDIN}\n"
                "parameters:\n  prehistory: [0, 50]\n"
                "fixed:\n  ahe.corrected: yes\n  zhe.ejection: on\n  zhe.corrected: no\n"
                "surface_tolerance: 0.25\n")
    s = settings.load(path, make_inputs)
    check(s["fixed_kinetic"] == {"ahe.corrected": "yes", "zhe.ejection": "on",
                                 "zhe.corrected": "no"}, f"fixed values {s['fixed_kinetic']}")
    cmd = model_run.command(search.model_setup_of(s), {"prehistory": "12.5"}, "/tmp/m")
    for part in (["--surface-tolerance", "0.25"], ["--set", "ahe.corrected=yes"],
                 ["--set", "prehistory=12.5"]):
        check(any(cmd[k:k + 2] == part for k in range(len(cmd))), f"agefit command {cmd}: {part}")
    check(s["identity"]["surface_tolerance"] == "0.25", f"identity {s['identity']}")
    print("configuration values: YAML yes/on as words, prehistory by --set, the surface tolerance")


# The known model of the recovery: case/ as it stands.  The search ranges
# and the tolerance within which the best model must find each value (some
# 15 % of the range: the misfit of this short run is rough at the scale of a
# few tenths of a km/Myr, see docs/inversion.md).
KNOWN = {"phase1.footwall_rate": -4.0, "phase2.start": 1.5, "phase2.footwall_rate": -2.0}
RANGES = {"phase1.footwall_rate": [-6, -2], "phase2.start": [0.6, 2.4],
          "phase2.footwall_rate": [-4, -0.5]}
TOLERANCE = {"phase1.footwall_rate": 0.6, "phase2.start": 0.35, "phase2.footwall_rate": 0.45}
# Observed positions: the present surface across the footwall and a
# vertical profile below it at x = 30 km, four systems each.
POSITIONS = [(x, "") for x in (8, 16, 24, 32, 40, 46)] + [(30, e) for e in (1.0, -0.5, -2.0, -3.5)]
SYSTEMS = ("ahe", "aft", "zhe", "zft")
AGE_ERR = 0.05


def case_base(env):
    base = os.path.join(env.work, "base")
    os.makedirs(base)
    for name in ("param2.in", "vhist2.in"):
        shutil.copy(os.path.join(HERE, "case", name), base)
    shutil.copy(os.path.join(env.source, "examples", "Denflex.in"), base)
    return base


def known_predictions(env, base, positions=POSITIONS, extra=()):
    """agefit's predictions.csv rows for the known model (the base) at the
    positions, in the four systems each; `extra`: more agefit options."""
    agefit = os.path.join(env.bin_dir, "agefit")
    first = os.path.join(env.work, "positions.csv")
    with open(first, "w") as f:
        f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma\n")
        for k, (x, e) in enumerate(positions):
            for system in SYSTEMS:
                f.write(f"s{k},{system},{x},{e},10.0,{AGE_ERR}\n")
    folder = os.path.join(env.work, "known")
    shutil.copytree(base, folder)
    done = subprocess.run([agefit, "-C", folder, "--observed", first, "--threads", "2", "--quiet",
                           *extra], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=120)
    check(done.returncode == 0, f"agefit on the known model: {done.stdout}")
    with open(os.path.join(folder, "predictions.csv"), newline="") as f:
        return list(csv.DictReader(f))


def synthetic_observations(env, base):
    """agefit's predictions for the known model, written as the observed ages
    (error AGE_ERR Ma each)."""
    rows = known_predictions(env, base)
    path = os.path.join(env.work, "observed.csv")
    with open(path, "w") as f:
        f.write("# agefit's predictions for the known model of tests/inversion/case\n")
        f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma\n")
        for (x, e), r in zip([p for p in POSITIONS for _ in SYSTEMS], rows):
            f.write(f"{r['sample']},{r['system']},{x},{e},{r['predicted_age_ma']},{AGE_ERR}\n")
    return path


def recovery(env):
    base = case_base(env)
    observed = synthetic_observations(env, base)
    conf = env.config("recovery.yaml", "recovery", base=base, observed=observed,
                      agefit=os.path.join(env.bin_dir, "agefit"), parameters=RANGES, fixed={},
                      na={"initial": 100, "per_iteration": 40, "cells": 20, "iterations": 10},
                      seed=2, run={"cores": 4}, search_mode=True,
                      best={"systems": ["aft"], "plots": False, "threads": 2})
    done = env.run(conf, timeout=170)
    check(done.returncode == 0, f"the recovery search: {done.returncode}\n{done.stdout}")
    out = os.path.join(env.work, "recovery")
    with open(os.path.join(out, "best", "best.json")) as f:
        best = json.load(f)
    for name, known in KNOWN.items():
        found = float(best["values"][name])
        check(abs(found - known) <= TOLERANCE[name],
              f"{name}: found {found}, known {known} (tolerance {TOLERANCE[name]})")
    # The search's models in search mode, the rerun in full (exact): agefit in
    # search mode on the best values alone gives the search's misfit, and
    # ages within 0.01 Ma of the rerun's (docs/observations.md).
    check(best["complete"] and best["search_mode"], f"the best model's rerun: {best}")
    alone = os.path.join(env.work, "best-alone")
    shutil.copytree(os.path.join(out, "best"), alone)
    done = subprocess.run([os.path.join(env.bin_dir, "agefit"), "-C", alone, "--observed",
                           observed, "--threads", "2", "--quiet", "--search-mode"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(done.returncode == 0, f"agefit --search-mode on the best model: {done.stdout}")
    with open(os.path.join(alone, "misfit.json")) as f:
        check(json.load(f)["misfit"] == best["misfit_in_search"],
              "agefit --search-mode alone does not give the search's misfit")
    ages = []
    for folder in (os.path.join(out, "best"), alone):
        with open(os.path.join(folder, "predictions.csv"), newline="") as f:
            ages.append([float(r["predicted_age_ma"]) for r in csv.DictReader(f)])
    worst = max(abs(a - b) for a, b in zip(*ages))
    check(worst <= 0.01, f"search-mode ages {worst:.4f} Ma from the exact rerun's")
    rows = table(out)
    mis = rows[0].index("misfit")
    first = min(float(r[mis]) for r in rows[1:101] if r[mis])
    # The iterations improve markedly on the uniform first generation (to
    # 0.19 of it with seed 2 on this case; the misfit of the known model is 0
    # in the exact mode, 0.024 in search mode).  Seeds 2 to 7 find the known
    # values in both modes; seed 1 in search mode settles in a second basin
    # (phase 1 at -5.1 km/Myr, phase 2 from 0.9 Myr, misfit 0.50).
    check(best["misfit_in_search"] < 0.6 * first,
          f"best misfit {best['misfit_in_search']}, the first generation's {first}")
    print("recovery in search mode: " +
          ", ".join(f"{n} {best['values'][n]} (known {v})" for n, v in KNOWN.items()) +
          f"; misfit {best['misfit_in_search']} after {len(rows) - 1} models "
          f"(the exact rerun {best['misfit_rerun']})")
    kinetic_recovery(env, base, observed)


def kinetic_recovery(env, base, observed):
    """A search over kinetic values alone: one thermal model for all, each
    model's misfit that of agefit run on its own without the kept model."""
    conf = env.config("kinetic-real.yaml", "kinetic-real", base=base, observed=observed,
                      agefit=os.path.join(env.bin_dir, "agefit"),
                      parameters={"aft.rmr0": [0.6, 0.9], "ahe.radius": [40, 90]}, fixed={},
                      na={"initial": 16, "per_iteration": 8, "cells": 4, "iterations": 1},
                      seed=2, run={"cores": 4}, best={"rerun": False}, keep_models=True)
    done = env.run(conf, timeout=120)
    check(done.returncode == 0, f"the kinetic-only search: {done.returncode}\n{done.stdout}")
    out = os.path.join(env.work, "kinetic-real")
    check(os.path.isfile(os.path.join(out, "thermal_model.cache")), "no kept thermal model")
    rows = table(out)
    head = rows[0]
    for r in rows[1:25:8]:
        folder = os.path.join(env.work, f"alone{r[1]}")
        shutil.copytree(base, folder)
        alone = subprocess.run([os.path.join(env.bin_dir, "agefit"), "-C", folder, "--observed",
                                observed, "--threads", "1", "--quiet",
                                "--set", f"aft.rmr0={r[head.index('aft.rmr0')]}",
                                "--set", f"ahe.radius={r[head.index('ahe.radius')]}"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(alone.returncode == 0, f"agefit alone: {alone.stdout}")
        with open(os.path.join(folder, "misfit.json")) as f:
            misfit = json.load(f)["misfit"]
        check(float(r[head.index("misfit")]) == misfit,
              f"model {r[1]}: misfit {r[head.index('misfit')]} in the search, {misfit} alone")
    print(f"kinetic-only search: {len(rows) - 1} models on one thermal model, "
          "each misfit that of agefit alone")


def slurm(env):
    sys.path.insert(0, os.path.join(env.source, "tests", "workflow"))
    import one_node_cluster
    missing = one_node_cluster.missing_program() or (
        None if shutil.which("snakemake") else "snakemake")
    if missing:
        print(f"SKIPPED: {missing} is not installed (bash tools/install_missing.sh snakemake slurm)")
        return 77
    base = case_base(env)
    observed = synthetic_observations(env, base)
    common = dict(base=base, observed=observed, agefit=os.path.join(env.bin_dir, "agefit"),
                  parameters=RANGES, fixed={}, seed=3,
                  na={"initial": 8, "per_iteration": 4, "cells": 2, "iterations": 1},
                  best={"systems": ["aft"], "plots": False, "threads": 2})
    local_conf = env.config("local.yaml", "local", run={"cores": 2}, **common)
    done = env.run(local_conf, timeout=120)
    check(done.returncode == 0, f"the local search: {done.stdout}")
    try:
        with one_node_cluster.running(os.path.join(env.work, "cluster")) as cluster_env:
            slurm_search(env, common, cluster_env, one_node_cluster.job_state)
    except one_node_cluster.Unavailable as e:
        print(f"SKIPPED: {e}")
        return 77
    return 0


def slurm_search(env, common, cluster_env, job_state):
    # Six models a job: two jobs for the first generation, one after.
    slurm_conf = env.config("slurm.yaml", "slurm", run={
        "where": "slurm", "models_per_job": 6, "jobs": 4, "job_minutes": 1,
        "profile": os.path.join(env.source, "workflow", "profiles", "slurm")}, **common)
    proc = subprocess.Popen([sys.executable, env.invert, slurm_conf, "--quiet"], cwd=env.work,
                            env=cluster_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    try:
        text, _ = proc.communicate(timeout=200)
    except subprocess.TimeoutExpired:
        proc.terminate()
        text, _ = proc.communicate(timeout=60)
        fail(f"the SLURM search still running after 200 s:\n{text}")
    out = os.path.join(env.work, "slurm")
    if proc.returncode != 0:
        log = os.path.join(out, "slurm", "snakemake.log")
        if os.path.isfile(log):
            with open(log) as f:
                print("--- snakemake.log:\n" + "".join(f.readlines()[-30:]))
        fail(f"the SLURM search ended with status {proc.returncode}:\n{text}")
    check(table(out) == table(os.path.join(env.work, "local")),
          "the SLURM search's models.csv differs from the local one's")
    jobs = []
    for it in ("iteration-000", "iteration-001"):
        logs = os.path.join(out, "slurm", it, ".snakemake", "slurm_logs", "rule_batch")
        jobs.append(sorted(n.split(".")[0] for n in os.listdir(logs)) if os.path.isdir(logs) else [])
    check([len(j) for j in jobs] == [2, 1], f"SLURM jobs per iteration: {jobs}")
    for job in jobs[0] + jobs[1]:
        shown = job_state(cluster_env, job)
        check("JobState=COMPLETED" in shown, f"SLURM job {job}: {shown[:300]}")
    print("SLURM search: 12 models in 3 completed SLURM jobs, the same models.csv as locally")

    # The appraisal's reruns go through the same batches: the same tables
    # as the local appraisal's reruns.
    quick = ["--walks", "4", "--steps", "40", "--burn-in", "5", "--draws", "5", "--quiet"]
    appraise = os.path.join(env.source, "tools", "appraise")
    local = subprocess.run([sys.executable, appraise, os.path.join(env.work, "local.yaml")] +
                           quick, cwd=env.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=200)
    check(local.returncode == 0, f"the local appraisal: {local.stdout}")
    proc = subprocess.run([sys.executable, appraise, slurm_conf] + quick, cwd=env.work,
                          env=cluster_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=200)
    check(proc.returncode == 0, f"the SLURM appraisal: {proc.returncode}\n{proc.stdout}")
    runs = [os.path.join(env.work, name, "appraisal", "runs") for name in ("local", "slurm")]
    names = sorted(n for n in os.listdir(runs[0]) if n.endswith(".csv"))
    check(names == sorted(n for n in os.listdir(runs[1]) if n.endswith(".csv")) and names,
          f"reruns: {names}")
    for n in names:
        with open(os.path.join(runs[0], n)) as a, open(os.path.join(runs[1], n)) as b:
            check(a.read() == b.read(), f"the SLURM rerun's {n} differs from the local one")
    logs = os.path.join(out, "appraisal", "slurm", ".snakemake", "slurm_logs", "rule_batch")
    check(os.path.isdir(logs) and os.listdir(logs), "the appraisal's reruns ran no SLURM job")
    print(f"SLURM appraisal: {len(names) // 2} reruns as SLURM jobs, the same tables as locally")


def main():
    try:
        import numpy, yaml, matplotlib  # noqa: F401  (what tools/invert needs)
    except ImportError:
        print("SKIPPED: NumPy, PyYAML or Matplotlib missing (bash tools/install_missing.sh search)")
        return 77
    if len(sys.argv) != 5 or sys.argv[1] not in ("standin", "recovery", "slurm"):
        print("usage: test_invert.py standin|recovery|slurm SOURCE_DIR BIN_DIR WORK_DIR")
        return 1
    env = Env(*map(os.path.abspath, sys.argv[2:]))
    if os.path.isdir(env.work):
        shutil.rmtree(env.work)
    os.makedirs(env.work)
    if sys.argv[1] == "recovery":
        recovery(env)
    elif sys.argv[1] == "slurm":
        return slurm(env)
    else:
        reference = straight_and_parallel(env)
        kinetic_only(env)
        interrupted(env, reference)
        one_search_at_a_time(env, reference)
        killed_start(env, reference)
        interrupted_models(env, reference)
        damaged_tables(env)
        extended(env, reference)
        misfit_kinds(env)
        refusals(env)
        config_values(env)
        best_rerun(env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
