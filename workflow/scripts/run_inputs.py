"""Sweep step 1: the run's three input files from the base set, by name
(tools/make_inputs.py, called without a shell)."""

import os
import subprocess
import sys

sm = snakemake  # noqa: F821  (set by Snakemake)
run_dir = os.path.dirname(sm.output[0])
tool = f"{sm.params.tools}/make_inputs.py"
done = subprocess.run([sys.executable, tool, sm.params.base, run_dir, *sm.params.values],
                      stderr=subprocess.PIPE, text=True, check=False)
if done.returncode != 0:
    sys.exit(done.stderr.strip() or f"make_inputs.py: exit status {done.returncode}")
