"""Shared by the per-run steps of the sweep: run one program with its console
output in a log, and keep the outcome (exit status, wall time, message) in a
small JSON status file that later steps and the summary read."""

import json
import os
import signal
import subprocess
import tempfile
import time


# Seconds a program has, after SIGTERM, to remove its staged tables before
# it is killed.
GRACE_SECONDS = 10.0


def stop_gently(proc, grace=GRACE_SECONDS):
    """SIGTERM (the programs then remove their staged tables and end with
    status 143), then SIGKILL when the grace period has passed."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_program(command, log_path, timeout_minutes=0.0, grace=GRACE_SECONDS):
    """Runs `command` (a list; no shell), both output streams into
    `log_path`.  Returns a status dict: exit_status, seconds, message (the
    last line the program printed on its error stream, when it failed).  A
    program past the time limit, or still running when this step is stopped
    (Ctrl-C, SIGTERM from Snakemake or SLURM), is stopped with SIGTERM and
    killed only after `grace` seconds."""
    timeout = timeout_minutes * 60.0 if timeout_minutes and timeout_minutes > 0 else None
    start = time.monotonic()
    with open(log_path, "wb") as log, tempfile.TemporaryFile() as err:
        try:
            proc = subprocess.Popen(command, stdout=log, stderr=err)
        except OSError as e:
            return {"exit_status": -1, "seconds": 0.0,
                    "message": f"{command[0]}: {e.strerror}"}

        def stop_and_leave(signum, frame):
            stop_gently(proc, grace)
            raise KeyboardInterrupt if signum == signal.SIGINT else SystemExit(128 + signum)

        previous = {s: signal.signal(s, stop_and_leave) for s in (signal.SIGINT, signal.SIGTERM)}
        try:
            proc.wait(timeout=timeout)
            timed_out = False
        except subprocess.TimeoutExpired:
            stop_gently(proc, grace)
            timed_out = True
        finally:
            for s, h in previous.items():
                signal.signal(s, h)
        err.seek(0)
        stderr = err.read()
        log.write(stderr)
    seconds = round(time.monotonic() - start, 3)
    if timed_out:
        return {"exit_status": -1, "seconds": seconds,
                "message": f"stopped after the time limit of {timeout_minutes:g} min"}
    message = ""
    if proc.returncode != 0:
        lines = [l.strip() for l in stderr.decode("utf-8", "replace").splitlines()]
        lines = [l for l in lines if l]
        message = lines[-1] if lines else f"exit status {proc.returncode}, no message"
        if proc.returncode < 0:
            message = f"killed by signal {-proc.returncode}" + (f": {message}" if lines else "")
    return {"exit_status": proc.returncode, "seconds": seconds, "message": message}


def write_status(path, status):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(status, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(tmp, path)


def read_status(path):
    with open(path) as f:
        return json.load(f)
