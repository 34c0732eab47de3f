#!/usr/bin/env python3
"""Tests of tools/install_missing.sh against stand-ins for apt-get and sudo
(first on PATH): the console gets one line naming the log and one line per
step, never dpkg's lines (a fresh machine used to print some 225 of them
before the example's first step); apt-get's output goes to the log, which is
shown in full when a step fails; the frontend reaches apt-get through sudo.

Usage: test_install_missing.py [unittest arguments]
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "install_missing.sh")

# What apt-get prints installing a few packages on a fresh machine: 75
# packages, three dpkg lines each.
APT_GET = r"""#!/bin/sh
echo "apt-get $* DEBIAN_FRONTEND=$DEBIAN_FRONTEND" >> "$FAKE_CALLS"
if [ "$1" = install ]; then
  for k in $(seq 1 75); do
    echo "Selecting previously unselected package libfake$k."
    echo "Unpacking libfake$k (1.0-$k) ..."
    echo "Setting up libfake$k (1.0-$k) ..."
  done
  if [ -n "$FAKE_FAIL" ]; then
    echo "E: Unable to locate package $FAKE_FAIL" >&2
    exit 100
  fi
else
  echo "Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]"
  echo "Reading package lists..."
fi
"""
SUDO = '#!/bin/sh\necho "sudo $*" >> "$FAKE_CALLS"\nexec "$@"\n'


class QuietInstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="install-missing-")
        self.bin = os.path.join(self.tmp.name, "bin")
        os.makedirs(self.bin)
        for name, text in (("apt-get", APT_GET), ("sudo", SUDO)):
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        self.calls = os.path.join(self.tmp.name, "calls")
        self.log = os.path.join(self.tmp.name, "install.log")

    def tearDown(self):
        self.tmp.cleanup()

    def install(self, *tools, fail=""):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                   FAKE_CALLS=self.calls, FAKE_FAIL=fail, INSTALL_LOG=self.log)
        env.pop("DEBIAN_FRONTEND", None)
        return subprocess.run(["bash", SCRIPT, *tools], capture_output=True, text=True, env=env,
                              timeout=60)

    def test_a_step_a_line_and_dpkg_in_the_log(self):
        r = self.install("no-such-tool-a", "no-such-tool-b")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertEqual(r.stdout.splitlines(), [
            f"installing no-such-tool-a no-such-tool-b with apt-get (its output: {self.log})",
            "  updating the package lists",
            "  installing 2 package(s)",
            "  installed: no-such-tool-a no-such-tool-b"])
        with open(self.log) as f:
            log = f.read()
        self.assertEqual(log.count("Selecting previously unselected package"), 75)
        self.assertIn("Reading package lists...", log)
        with open(self.calls) as f:
            calls = [c for c in f.read().splitlines() if c.startswith("apt-get")]
        self.assertEqual(calls, [
            "apt-get update DEBIAN_FRONTEND=noninteractive",
            "apt-get install -y no-such-tool-a no-such-tool-b DEBIAN_FRONTEND=noninteractive"])

    def test_a_failed_step_shows_the_whole_log(self):
        r = self.install("no-such-tool", fail="no-such-tool")
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("Selecting", r.stdout)
        first, *rest = r.stderr.splitlines()
        self.assertEqual(first, "install_missing.sh: installing 1 package(s) failed; the output "
                                f"of apt-get ({self.log}):")
        self.assertEqual(sum("Setting up libfake" in line for line in rest), 75)
        self.assertEqual(rest[-1], "E: Unable to locate package no-such-tool")

    def test_nothing_missing_prints_nothing(self):
        r = self.install("bash", "sh")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        self.assertFalse(os.path.exists(self.calls))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
