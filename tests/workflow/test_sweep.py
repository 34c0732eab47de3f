#!/usr/bin/env python3
"""End-to-end test of the Snakemake sweep (workflow/Snakefile).

  test_sweep.py local SOURCE_DIR BIN_DIR WORK_DIR
      four short runs on this machine with --cores 2, one of them refused by
      heatramp; then a second invocation that must find nothing to do; a dry
      run of a product sweep; a sweep with an unknown name refused up front.
  test_sweep.py slurm SOURCE_DIR BIN_DIR WORK_DIR
      a one-node SLURM cluster on this machine (slurm_cluster.sh) and a
      two-run sweep through Snakemake's SLURM executor.

Status 77 (skipped) when Snakemake, or for the SLURM case the cluster, is
not available here; the reason is printed.  Every wait is bounded, and the
SLURM daemons are stopped on every way out.
"""

import csv
import os
import shutil
import subprocess
import sys

import one_node_cluster

SKIP = 77
# He diffusion dominates the time (some 17 s a run for ahe, 28 s for zhe):
# one He system and the two fission-track systems.
SYSTEMS = ["ahe", "aft", "zft"]
# Short runs: 0.2 Myr on the example grid, the first phase fast enough for
# the relief rule (a vertical throw above 4.9 km), some 5 s each.
FIXED = {"run_time": "0.2", "phase1.footwall_rate": "-30"}
REFUSAL = "fault angle too small, nj exceed dimensions"


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def skip(message):
    print(f"SKIPPED: {message}")
    sys.exit(SKIP)


def check(condition, message):
    if not condition:
        fail(message)


def snakemake_command():
    exe = shutil.which("snakemake")
    if exe is None:
        skip("snakemake is not installed (bash tools/install_missing.sh snakemake)")
    return exe


def write_config(work, source, bin_dir, runs_csv, extra=""):
    config = os.path.join(work, "sweep.yaml")
    fixed = ", ".join(f"{k}: {v}" for k, v in FIXED.items())
    with open(config, "w") as f:
        f.write(f"base: {os.path.join(source, 'examples')}\n"
                f"out: out\n"
                f"bin_dir: {bin_dir}\n"
                f"fixed: {{{fixed}}}\n"
                f"runs: {runs_csv}\n"
                f"systems: [{', '.join(SYSTEMS)}]\n"
                f"timeout_minutes: 2\n"
                f"figure: {{value: aft_max}}\n" + extra)
    return config


def run(command, work, timeout, env=None):
    """Runs a command in `work`; its output is printed when it fails."""
    try:
        done = subprocess.run(command, cwd=work, env=env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    except subprocess.TimeoutExpired as e:
        print(e.stdout or "")
        fail(f"{' '.join(command[:3])} ... still running after {timeout} s")
    return done


def read_summary(work):
    path = os.path.join(work, "out", "sweep_summary.csv")
    check(os.path.isfile(path), "no sweep_summary.csv")
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def check_ok_row(row, start_age=10.0, run_time=0.2):
    """A successful short run: relief and every age range present; the
    exhumation ages lie within the run, the cooling ages are numbers no
    younger than the youngest exhumation age allows."""
    check(row["status"] == "ok", f"{row['run_id']}: {row['status']}: {row['message']}")
    check(row["exit_status"] == "0" and row["message"] == "", f"{row['run_id']}: {row}")
    check(float(row["run_seconds"]) > 0, f"{row['run_id']}: run_seconds {row['run_seconds']}")
    check(float(row["max_relief_km"]) > 0, f"{row['run_id']}: relief {row['max_relief_km']}")
    lo, hi = float(row["exhumation_age_min"]), float(row["exhumation_age_max"])
    check(start_age - run_time - 0.0005 <= lo <= hi <= start_age + 0.0005,
          f"{row['run_id']}: exhumation ages {lo}..{hi} outside the run")
    for system in SYSTEMS:
        a, b = row[f"{system}_min"], row[f"{system}_max"]
        check(a != "" and b != "", f"{row['run_id']}: no {system} ages")
        check(float(a) <= float(b), f"{row['run_id']}: {system} range {a}..{b}")


def local(source, bin_dir, work):
    snakemake = snakemake_command()
    snakefile = os.path.join(source, "workflow", "Snakefile")
    runs = [("60", "55"), ("60", "65.0"), ("55", "60"), ("20", "60")]
    with open(os.path.join(work, "runs.csv"), "w") as f:
        f.write("fault_dip,surface_heat_flow\n")
        f.writelines(f"{d},{q}\n" for d, q in runs)
    config = write_config(work, source, bin_dir, "runs.csv")
    base = [snakemake, "-s", snakefile, "--configfile", config, "--cores", "2"]

    done = run(base, work, 150)
    if done.returncode != 0:
        print(done.stdout)
        fail(f"snakemake ended with status {done.returncode}")
    rows = read_summary(work)
    check(len(rows) == 4, f"{len(rows)} rows, expected 4")
    check([(r["fault_dip"], r["surface_heat_flow"]) for r in rows] == runs,
          f"swept values {[(r['fault_dip'], r['surface_heat_flow']) for r in rows]}")
    for row in rows[:3]:
        check_ok_row(row)
    bad = rows[3]
    check(bad["status"] == "failed" and bad["failed_step"] == "heatramp"
          and bad["exit_status"] == "1", f"refused run: {bad}")
    check(bad["message"] == REFUSAL, f"refused run's message: {bad['message']!r}")
    check(all(bad[f"{s}_max"] == "" for s in SYSTEMS), "ages of a refused run")
    # A different heat flow gives different ages: the values reached the runs.
    columns = [f"{s}_{end}" for s in SYSTEMS for end in ("min", "max")]
    check(any(rows[0][c] != rows[1][c] for c in columns), "55 and 65 mW/m2 gave the same ages")
    for row in rows:
        folder = os.path.join(work, "out", "runs", row["run_id"])
        check(not os.path.exists(os.path.join(folder, "thist.dat")),
              f"{row['run_id']}: thist.dat was not removed")
        with open(os.path.join(folder, "param2.in")) as f:
            dip_line = f.readlines()[2]
        check(dip_line.split()[0] == row["fault_dip"] and "fault dip" in dip_line,
              f"{row['run_id']}: param2.in line 3 is {dip_line!r}")
    check(os.path.getsize(os.path.join(work, "out", "sweep_figure.png")) > 1000,
          "no sweep figure")

    # Nothing out of date: a dry run and a real second run do nothing.
    done = run(base + ["-n"], work, 60)
    check(done.returncode == 0 and "Nothing to be done" in done.stdout,
          f"the dry run would run jobs:\n{done.stdout}")
    done = run(base, work, 60)
    check(done.returncode == 0 and "Nothing to be done" in done.stdout,
          f"the second invocation ran jobs:\n{done.stdout}")

    # A summary made from other inputs is never passed off as the run's:
    # its row says "missing" and a line on standard error names it.
    summary = os.path.join(work, "out", "runs", rows[0]["run_id"], "summary.json")
    with open(summary) as f:
        text = f.read()
    with open(summary, "w") as f:
        f.write(text.replace('"request": "', '"request": "base elsewhere\\n'))
    done = run(base + ["--forcerun", "gather"], work, 60)
    check(done.returncode == 0, f"gather:\n{done.stdout}")
    check(f"sweep: run {rows[0]['run_id']} is missing: its summary was made from other inputs"
          in done.stdout, f"no line names the missing run:\n{done.stdout}")
    again = read_summary(work)
    check(len(again) == 4 and again[0]["status"] == "missing" and again[0]["aft_max"] == ""
          and again[1]["status"] == "ok", f"rows after a stale summary: {again[:2]}")
    with open(summary, "w") as f:
        f.write(text)
    done = run(base, work, 60)  # the summary again, from the restored run
    check(done.returncode == 0 and read_summary(work)[0]["status"] == "ok",
          f"the restored run:\n{done.stdout}")

    # From another working folder (no record of the runs above) with the same
    # out folder: nothing to do; a changed fixed value reruns every run it
    # changes (it used to be taken for done).
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    moved = write_config(elsewhere, source, bin_dir, os.path.join(work, "runs.csv"))
    with open(moved) as f:
        text = f.read().replace("out: out\n", f"out: {os.path.join(work, 'out')}\n")
    with open(moved, "w") as f:
        f.write(text)
    other = [snakemake, "-s", snakefile, "--configfile", moved, "--cores", "2"]
    done = run(other + ["-n"], elsewhere, 60)
    check(done.returncode == 0 and "Nothing to be done" in done.stdout,
          f"from another folder the same sweep would run jobs:\n{done.stdout}")
    with open(moved, "w") as f:
        f.write(text.replace("run_time: 0.2", "run_time: 0.25"))
    done = run(other + ["-n"], elsewhere, 60)
    counts = {l.split()[0]: l.split()[1] for l in done.stdout.splitlines()
              if len(l.split()) == 4 and all(w.isdigit() for w in l.split()[1:])}
    check(done.returncode == 0 and counts.get("inputs") == "4" and counts.get("heatramp") == "4",
          f"a changed fixed value does not rerun the runs: {counts}\n{done.stdout}")
    check(not os.path.isdir(os.path.join(elsewhere, "out")), "the out folder moved")
    # (The dry run recorded the new request: the next real run reruns them.)

    # Axes: the runs are the product of the lists (dry run: 2 x 3 heatramp jobs).
    product = os.path.join(work, "product.yaml")
    with open(product, "w") as f:
        f.write(f"base: {os.path.join(source, 'examples')}\nout: product\n"
                f"bin_dir: {bin_dir}\n"
                "axes: {fault_dip: [50, 60], phase2.footwall_rate: [-2, -3, -4]}\n")
    done = run([snakemake, "-s", snakefile, "--configfile", product, "-n", "--cores", "1"], work, 60)
    check(done.returncode == 0, f"dry run of the product sweep:\n{done.stdout}")
    counts = [l.split() for l in done.stdout.splitlines() if l.strip().startswith("heatramp")]
    check(counts and counts[0][1] == "6", f"heatramp jobs of a 2 x 3 product: {counts}")
    check(os.path.isdir(os.path.join(work, "product", "runs", "fault_dip-50__phase2.footwall_rate--2"))
          is False, "a dry run made a run folder")

    # A name make_inputs.py does not know stops the sweep before any run.
    typo = os.path.join(work, "typo.yaml")
    with open(typo, "w") as f:
        f.write(f"base: {os.path.join(source, 'examples')}\nout: typo\nbin_dir: {bin_dir}\n"
                "axes: {fault_dipp: [50, 60]}\n")
    done = run([snakemake, "-s", snakefile, "--configfile", typo, "--cores", "1"], work, 60)
    check(done.returncode != 0 and "unknown name 'fault_dipp'" in done.stdout,
          f"an unknown name was not refused:\n{done.stdout}")
    check(not os.path.exists(os.path.join(work, "typo")), "a refused sweep wrote results")
    print("local sweep: 4 runs, 3 ok, 1 refused with its message; rerun: nothing to do")


def slurm(source, bin_dir, work):
    snakemake = snakemake_command()
    missing = one_node_cluster.missing_program()
    if missing:
        skip(f"{missing} is not installed (Debian packages slurm-wlm and munge)")
    state = os.path.join(work, "cluster")
    try:
        with one_node_cluster.running(state) as env:
            slurm_sweep(source, bin_dir, work, snakemake, state, env)
    except one_node_cluster.Unavailable as e:
        skip(str(e))


def slurm_sweep(source, bin_dir, work, snakemake, state, env):
    with open(os.path.join(work, "runs.csv"), "w") as f:
        f.write("run_id,surface_heat_flow\nq55,55\nq65,65\n")
    config = write_config(work, source, bin_dir, "runs.csv")
    command = [snakemake, "-s", os.path.join(source, "workflow", "Snakefile"),
               "--configfile", config,
               "--profile", os.path.join(source, "workflow", "profiles", "slurm"),
               "--jobs", "4", "--max-status-checks-per-second", "1",
               "--latency-wait", "10"]
    done = run(command, work, 150, env=env)
    if done.returncode != 0:
        print(done.stdout)
        for log in ("slurmctld.log", "slurmd.log"):
            path = os.path.join(state, log)
            if os.path.isfile(path):
                with open(path) as f:
                    print(f"--- {log}:\n" + "".join(f.readlines()[-20:]))
        fail(f"snakemake --slurm ended with status {done.returncode}")
    rows = read_summary(work)
    check([r["run_id"] for r in rows] == ["q55", "q65"], f"runs {[r['run_id'] for r in rows]}")
    check([r["surface_heat_flow"] for r in rows] == ["55", "65"], "swept values")
    for row in rows:
        check_ok_row(row)
    # The model steps really went through the scheduler: one SLURM job
    # (and log) per run and step, each completed.
    for rule in ("heatramp", "agematx"):
        logs = os.path.join(work, ".snakemake", "slurm_logs", f"rule_{rule}")
        ids = sorted(n[:-4] for n in os.listdir(logs)) if os.path.isdir(logs) else []
        check(len(ids) == 2, f"{rule}: {len(ids)} SLURM jobs, expected 2")
        for job in ids:
            shown = one_node_cluster.job_state(env, job)
            check("JobState=COMPLETED" in shown, f"SLURM job {job} of {rule}: {shown[:300]}")
    print("SLURM sweep: 2 runs, heatramp and agematx as 4 completed SLURM jobs")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("local", "slurm"):
        print("usage: test_sweep.py local|slurm SOURCE_DIR BIN_DIR WORK_DIR")
        return 1
    mode, source, bin_dir, work = sys.argv[1], *map(os.path.abspath, sys.argv[2:])
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    (local if mode == "local" else slurm)(source, bin_dir, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
