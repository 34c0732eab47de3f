"""Sweep step 2: heatramp in the run folder.  A refused or failed run is not
an error of the workflow: its exit status and message go into
heatramp.status, and the other runs go on."""

import glob
import os
import sys

sm = snakemake  # noqa: F821  (set by Snakemake)
sys.path.insert(0, sm.scriptdir)
from runstep import run_program, write_status  # noqa: E402

run_dir = os.path.dirname(sm.output.status)
# Tables of an earlier run of this folder would pass for results of this one.
for old in glob.glob(os.path.join(glob.escape(run_dir), "*.dat")):
    os.unlink(old)
if not os.access(sm.params.program, os.X_OK):
    sys.exit(f"{sm.params.program}: no such program (build heatramp, or set bin_dir)")
status = run_program([sm.params.program, "-C", run_dir, "--quiet", "--threads", str(sm.threads)],
                     sm.log[0],
                     sm.params.timeout_minutes)
status["step"] = "heatramp"
if status["exit_status"] == 0 and not os.path.isfile(sm.output.thist):
    status.update(exit_status=-1, message="heatramp ended without writing thist.dat")
if not os.path.isfile(sm.output.thist):
    # Declared output: an empty stand-in, removed with the other temporary
    # files; the status says the run failed.
    open(sm.output.thist, "wb").close()
write_status(sm.output.status, status)
