"""The one-node SLURM cluster of slurm_cluster.sh for the Python tests: the
daemons started with the environment a client needs, and stopped on every
way out (the block's end, an exception, SIGTERM or SIGINT)."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slurm_cluster.sh")
PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "srun", "scontrol")


class Unavailable(Exception):
    """The cluster cannot run on this machine; the text says why."""


def missing_program():
    return next((p for p in PROGRAMS if shutil.which(p) is None), None)


@contextlib.contextmanager
def running(state, lifetime=280):
    """A running cluster with its files in `state`; yields the environment
    of its clients.  The script's watchdog stops the daemons `lifetime`
    seconds after the start even if this process is killed outright."""
    def stop():
        subprocess.run(["bash", SCRIPT, "stop", state], timeout=60, check=False)

    def on_signal(signum, _frame):
        stop()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        user = os.environ.get("USER") or subprocess.run(
            ["id", "-un"], stdout=subprocess.PIPE, text=True).stdout.strip()
        env = dict(os.environ, SLURM_CONF=os.path.join(state, "slurm.conf"), USER=user,
                   FAULTHEAT_SLURM_LIFETIME=str(lifetime))
        try:
            started = subprocess.run(["bash", SCRIPT, "start", state], env=env, timeout=120,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        except subprocess.TimeoutExpired:
            raise Unavailable("the one-node SLURM cluster did not come up within 120 s")
        print(started.stdout, end="")
        if started.returncode != 0:
            raise Unavailable("the one-node SLURM cluster could not be started here: "
                              + (started.stdout.strip().splitlines() or ["no output"])[0])
        yield env
    finally:
        stop()


def job_state(env, job):
    """scontrol's line of the job (the text to find JobState=... in)."""
    return subprocess.run(["scontrol", "show", "job", job], env=env, timeout=30,
                          stdout=subprocess.PIPE, text=True).stdout
