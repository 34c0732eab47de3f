#!/usr/bin/env python3
"""Tests of tools/make_inputs.py on the bundled example: the exact lines it
writes, the values read back as heatramp reads them, and its refusals.

Usage: test_make_inputs.py SOURCE_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import unittest

SOURCE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
WORK = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ""
TOOL = os.path.join(SOURCE, "tools", "make_inputs.py")
BASE = os.path.join(SOURCE, "examples")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import make_inputs  # noqa: E402


def lines(path):
    with open(path, "rb") as f:
        return f.read().decode().split("\n")


def contents(folder):
    out = {}
    for name in make_inputs.FILES:
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def make(out, *args):
    return subprocess.run([sys.executable, TOOL, BASE, out, *args], capture_output=True,
                          text=True, timeout=60)


class Written(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(WORK, self.id().rsplit(".", 1)[-1])
        shutil.rmtree(self.out, ignore_errors=True)

    def changed(self, name, *args):
        """{line number: new line} of `name` against the base, for args."""
        done = make(self.out, *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        base, new = lines(os.path.join(BASE, name)), lines(os.path.join(self.out, name))
        self.assertEqual(len(base), len(new))
        return {k + 1: n for k, (b, n) in enumerate(zip(base, new)) if b != n}

    def test_value_replaced_in_its_column(self):
        # name=value, line number, the whole new line.
        cases = [
            ("fault_dip=55.5", 3, "55.5     fault dip from the horizontal (degrees)"),
            ("run_time=0.25", 17, "0.25     run time (Myr)"),
            ("start_age=1.5e1", 18, "1.5e1    age of model time 0 (Ma)"),
            ("surface_heat_flow=65", 10, "65       surface heat flow (mW/m2)"),
            ("unused9=4.5", 9, "4.5      (not used)"),
            ("sample2.depth=7.25", 15, "45.0  7.25   sample 2: deeper, nearer the fault"),
            # Longer than the space before the label: one blank stays.
            ("sample3.x=135.25", 16, "135.25 12.0    sample 3: deep footwall"),
        ]
        for arg, number, line in cases:
            with self.subTest(arg=arg):
                self.assertEqual(self.changed("param2.in", arg), {number: line})
                shutil.rmtree(self.out)

    def test_phase_values(self):
        self.assertEqual(
            self.changed("vhist2.in", "phase2.footwall_rate=-3.25", "phase4.start=5.5",
                         "phase1.flat_depth=20"),
            {1: "0.0  -2.0  0.5  50.0  20     phase 1: start (Myr), footwall and hanging-wall "
                "rates (km/Myr, + down the dip), fault x at the datum (km), flat depth (km)",
             2: "2.0  -3.25 0.5  50.0  25.0   phase 2: faster footwall uplift",
             4: "5.5   0.0  0.0  50.0  25.0   closing row at the run time"})

    def test_read_back_as_heatramp_reads(self):
        values = {"model_length": "120", "model_depth": "35.5", "fault_dip": "45",
                  "shear_stress": "0", "fault_halfwidth": "1.0", "surface_heat_flow": "70",
                  "mantle_heat_flow": "25", "heat_prod_depth": "8", "sample1.x": "41",
                  "sample1.depth": "-1.5", "run_time": "6", "start_age": "20",
                  "phase3.hangingwall_rate": "+0.25", "phase2.fault_x": "48.5"}
        done = make(self.out, *[f"{k}={v}" for k, v in values.items()])
        self.assertEqual(done.returncode, 0, done.stderr)
        got = make_inputs.read_values(self.out)
        expected = {**make_inputs.read_values(BASE), **values}
        self.assertEqual(got, expected)

    def test_samples_added_and_dropped(self):
        done = make(self.out, "nsamp=5", "sample5.x=50", "sample5.depth=2",
                    "sample4.x=1.5", "sample4.depth=2.5")
        self.assertEqual(done.returncode, 0, done.stderr)
        new = lines(os.path.join(self.out, "param2.in"))
        self.assertEqual(new[12], "5        number of rock samples followed")
        self.assertEqual(new[16:18], ["1.5  2.5    sample 4", "50  2    sample 5"])
        self.assertEqual(new[18], "5.0      run time (Myr)")
        self.assertEqual(make_inputs.read_values(self.out)["sample5.depth"], "2")
        shutil.rmtree(self.out)
        done = make(self.out, "nsamp=1")
        self.assertEqual(done.returncode, 0, done.stderr)
        base = lines(os.path.join(BASE, "param2.in"))
        self.assertEqual(lines(os.path.join(self.out, "param2.in")),
                         base[:12] + ["1        number of rock samples followed"]
                         + base[13:14] + base[16:])

    def test_crlf_base_keeps_crlf(self):
        base = os.path.join(WORK, "crlf-base")
        os.makedirs(base, exist_ok=True)
        for name in make_inputs.FILES:
            with open(os.path.join(BASE, name), "rb") as f:
                data = f.read().replace(b"\n", b"\r\n")
            with open(os.path.join(base, name), "wb") as f:
                f.write(data)
        done = subprocess.run([sys.executable, TOOL, base, self.out, "fault_dip=50",
                               "nsamp=4", "sample4.x=1", "sample4.depth=2"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.out, "param2.in"), "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"\r\n"), data.count(b"\n"))
        self.assertIn(b"\r\n50       fault dip", data)
        self.assertIn(b"1  2    sample 4\r\n", data)

    def test_surface_shapes(self):
        self.assertEqual(self.changed("Denflex.in", "surface_shape=base"), {})
        shutil.rmtree(self.out)
        changed = self.changed("Denflex.in", "surface_shape=quarter")
        self.assertEqual(len(changed), 1001)
        self.assertEqual(changed[1], "   0.0   0.5       column 0: x (km), surface-shape factor")
        self.assertTrue(changed[1001].endswith("   0.5       column 1000: x (km), surface-shape factor"))
        with open(os.path.join(self.out, "Denflex.in"), "rb") as f:
            quarter = f.read()
        shutil.rmtree(self.out)
        user = os.path.join(WORK, "my shape.in")
        with open(user, "wb") as f:
            f.write(b"0.0 -1.0\n0.1 -0.5\n")
        done = make(self.out, f"surface_shape={user}")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.out, "Denflex.in"), "rb") as f:
            self.assertEqual(f.read(), b"0.0 -1.0\n0.1 -0.5\n")
        self.assertNotEqual(quarter, b"")

    def test_paths_are_not_a_shell(self):
        out = os.path.join(WORK, "a b;touch injected")
        shutil.rmtree(out, ignore_errors=True)
        done = make(out, "fault_dip=50")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.isfile(os.path.join(out, "param2.in")))
        self.assertFalse(os.path.exists("injected"))
        self.assertFalse(os.path.exists(os.path.join(WORK, "injected")))


class Refused(unittest.TestCase):
    def test_refusals_write_nothing(self):
        shape = os.path.join(WORK, "bad-shape.in")
        with open(shape, "w") as f:
            f.write("0.0 0.5\n0.1 x\n")
        cases = [
            (["fualt_dip=3"], "unknown name 'fualt_dip'"),
            (["fault_dip=abc"], "fault_dip=abc: not a number"),
            (["fault_dip=inf"], "fault_dip=inf: not a number"),
            (["fault_dip=nan"], "fault_dip=nan: not a number"),
            (["fault_dip="], "fault_dip=: not a number"),
            (["fault_dip=1e39"], "beyond the largest real"),
            (["fault_dip=60", "fault_dip=61"], "fault_dip: given twice"),
            (["fault_dip"], "fault_dip: expected name=value"),
            (["nsamp=10"], "nsamp=10: must be 0 to 9"),
            (["nsamp=2.0"], "nsamp=2.0: not a whole number"),
            (["sample4.x=1"], "sample4.depth missing: nsamp is 4 and the base gives 3"),
            (["nsamp=1", "sample2.x=4"], "sample2: beyond nsamp = 1"),
            (["sample10.x=1"], "sample10.x: at most 9 samples"),
            (["phase5.start=1"], "phase5.start: "),
            (["phase1.speed=1"], "unknown name 'phase1.speed'"),
            (["phase0.start=1"], "unknown name 'phase0.start'"),
            (["surface_shape=round"], "surface_shape=round: neither a shape"),
            ([f"surface_shape={shape}"], "line 2: x is not a number"),
        ]
        out = os.path.join(WORK, "refused")
        for args, message in cases:
            with self.subTest(args=args):
                shutil.rmtree(out, ignore_errors=True)
                done = make(out, *args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertFalse(os.path.exists(out))

    def test_base_files_that_are_not_plain_text_are_named_as_heatramp_names_them(self):
        # They used to be reported as "the file ends before ...".
        with open(os.path.join(BASE, "param2.in"), "rb") as f:
            param2 = f.read()
        cases = [
            ("a NUL byte", param2[:30] + b"\0" + param2[30:],
             "param2.in: line 1: a NUL byte in column 31; an input file must be plain text"),
            ("CR-only line ends", param2.replace(b"\n", b"\r"),
             "param2.in: line 1: a carriage return inside the line; a file with CR-only line "
             "ends is not read (its lines must end in LF or CR LF)"),
            ("a line beyond the longest read", b"7" * 65537 + b"\n" + param2,
             "param2.in: line 1: longer than 65536 characters, the longest input line read"),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                base = os.path.join(WORK, "bad-base")
                shutil.rmtree(base, ignore_errors=True)
                shutil.copytree(BASE, base)
                with open(os.path.join(base, "param2.in"), "wb") as f:
                    f.write(data)
                out = os.path.join(WORK, "refused-base")
                shutil.rmtree(out, ignore_errors=True)
                done = subprocess.run([sys.executable, TOOL, base, out], capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr, f"make_inputs.py: {base}/{message}\n")
                self.assertFalse(os.path.exists(out))

    def test_existing_files_untouched_and_base_protected(self):
        out = os.path.join(WORK, "kept")
        shutil.rmtree(out, ignore_errors=True)
        self.assertEqual(make(out, "fault_dip=50").returncode, 0)
        before = contents(out)
        self.assertEqual(make(out, "fault_dip=50", "run_time=x").returncode, 1)
        self.assertEqual(contents(out), before)
        done = make(BASE, "fault_dip=50")
        self.assertEqual(done.returncode, 1)
        self.assertIn("must not be the base folder", done.stderr)


if __name__ == "__main__":
    if not SOURCE or not WORK:
        print(__doc__)
        sys.exit(1)
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=1)
