"""Shared by the per-run steps of the sweep: run one program with its console
output in a log, and keep the outcome (exit status, wall time, message) in a
small JSON status file that later steps and the summary read."""

import json
import os
import subprocess
import time


def run_program(command, log_path, timeout_minutes=0.0):
    """Runs `command` (a list; no shell), both output streams into
    `log_path`.  Returns a status dict: exit_status, seconds, message (the
    last line the program printed on its error stream, when it failed)."""
    timeout = timeout_minutes * 60.0 if timeout_minutes and timeout_minutes > 0 else None
    start = time.monotonic()
    with open(log_path, "wb") as log:
        try:
            done = subprocess.run(command, stdout=log, stderr=subprocess.PIPE,
                                  timeout=timeout, check=False)
        except subprocess.TimeoutExpired as e:
            log.write(e.stderr or b"")
            return {"exit_status": -1, "seconds": round(time.monotonic() - start, 3),
                    "message": f"stopped after the time limit of {timeout_minutes:g} min"}
        except OSError as e:
            return {"exit_status": -1, "seconds": 0.0,
                    "message": f"{command[0]}: {e.strerror}"}
        log.write(done.stderr)
    seconds = round(time.monotonic() - start, 3)
    message = ""
    if done.returncode != 0:
        lines = [l.strip() for l in done.stderr.decode("utf-8", "replace").splitlines()]
        lines = [l for l in lines if l]
        message = lines[-1] if lines else f"exit status {done.returncode}, no message"
        if done.returncode < 0:
            message = f"killed by signal {-done.returncode}" + (f": {message}" if lines else "")
    return {"exit_status": done.returncode, "seconds": seconds, "message": message}


def write_status(path, status):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(status, f, indent=1, sort_keys=True)
        f.write("\n")
    os.replace(tmp, path)


def read_status(path):
    with open(path) as f:
        return json.load(f)
