#!/usr/bin/env python3
"""Tests of the sweep's way of running a program (workflow/scripts/runstep.py):
a program past its time limit is stopped with SIGTERM, so heatramp removes
its staged tables, and killed only after the grace period.

Usage: test_runstep.py SOURCE_DIR BIN_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

SOURCE, BIN, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
sys.path.insert(0, os.path.join(SOURCE, "workflow", "scripts"))
import runstep  # noqa: E402


class Stop(unittest.TestCase):
    def folder(self, name):
        d = os.path.join(WORK, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def test_time_limit_stops_heatramp_with_sigterm_and_leaves_no_staged_table(self):
        # The example's history over 10 Myr on a 30 degree fault (693 rows
        # instead of 230, steps three times shorter, a run twice as long),
        # on one thread: about 35 s on a 15-core machine of 2027, 30 times
        # the 1.2 s limit, so it outlasts the limit on any machine.  Killed
        # with SIGKILL it used to leave .thist.dat.tmp-PID (tens of MB).
        run = self.folder("limit")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "make_inputs.py"),
                        os.path.join(SOURCE, "examples"), run, "fault_dip=30", "run_time=10",
                        "start_age=15", "phase4.start=10"], check=True, capture_output=True)
        log = os.path.join(WORK, "limit.log")
        status = runstep.run_program([os.path.join(BIN, "heatramp"), "-C", run, "--threads", "1"],
                                     log, timeout_minutes=0.02)
        self.assertEqual(status["exit_status"], -1)
        self.assertEqual(status["message"], "stopped after the time limit of 0.02 min")
        with open(log, "rb") as f:
            self.assertRegex(f.read().decode(), r"heatramp: interrupted at model time "
                                                r"[0-9.]+ Myr; no table was replaced\n$")
        self.assertEqual([n for n in os.listdir(run) if n.startswith(".") or n == "run.lock"], [])

    def test_a_program_that_ignores_sigterm_is_killed_after_the_grace_period(self):
        log = os.path.join(WORK, "stubborn.log")
        start = time.monotonic()
        status = runstep.run_program(["sh", "-c", "trap '' TERM; sleep 30"], log,
                                     timeout_minutes=0.005, grace=0.5)
        took = time.monotonic() - start
        self.assertEqual(status["exit_status"], -1)
        self.assertLess(took, 10.0)
        self.assertGreater(took, 0.3 + 0.5 - 0.1)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]])
