"""Sweep step 3: agematx for the configured systems in the run folder, when
heatramp succeeded; otherwise the step is recorded as skipped."""

import glob
import os
import sys

sm = snakemake  # noqa: F821  (set by Snakemake)
sys.path.insert(0, sm.scriptdir)
from runstep import read_status, run_program, write_status  # noqa: E402

run_dir = os.path.dirname(sm.output.status)
for old in glob.glob(os.path.join(glob.escape(run_dir), "ages-*.dat")) + \
        glob.glob(os.path.join(glob.escape(run_dir), "agematx_new.dat")):
    os.unlink(old)
model = read_status(sm.input.status)
if model["exit_status"] != 0:
    status = {"exit_status": None, "seconds": 0.0, "message": "not run: heatramp failed"}
    open(sm.log[0], "w").close()
elif not sm.params.systems:
    status = {"exit_status": None, "seconds": 0.0, "message": "not run: no systems named"}
    open(sm.log[0], "w").close()
else:
    if not os.access(sm.params.program, os.X_OK):
        sys.exit(f"{sm.params.program}: no such program (build agematx, or set bin_dir)")
    status = run_program([sm.params.program, "-C", run_dir, "--systems",
                          ",".join(sm.params.systems), "--threads", str(sm.threads),
                          "--quiet"], sm.log[0], sm.params.timeout_minutes)
status["step"] = "agematx"
write_status(sm.output.status, status)
