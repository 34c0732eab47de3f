#!/usr/bin/env python3
"""Tests of the fit tools: examples/make_observations.py remakes
examples/observations.csv byte for byte (seeded), and tools/plot_fit draws
its four figures from an agefit run (and the track-length figure when the
observations have length rows) and refuses a folder without one.

Usage: test_fit_tools.py --agefit PATH [unittest arguments]
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
AGEFIT = None


class FitToolsTest(unittest.TestCase):
    def test_make_observations_remakes_the_example_file(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "observations.csv")
            subprocess.run([sys.executable, os.path.join(ROOT, "examples", "make_observations.py"),
                            "--agefit", AGEFIT, "--out", out], check=True,
                           stdout=subprocess.DEVNULL)
            self.assertTrue(filecmp.cmp(out, os.path.join(ROOT, "examples", "observations.csv"),
                                        shallow=False))

    def test_plot_fit_draws_four_figures(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("param2.in", "vhist2.in", "Denflex.in"):
                shutil.copy(os.path.join(ROOT, "tests", "agefit", "case", name), d)
            with open(os.path.join(d, "obs.csv"), "w") as f:
                f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma,deposition_age_ma\n"
                        "a,ahe,20,,9.7,0.2,\nb,aft,30,-3,9.3,0.3,\nc,zhe,25,,9.9,0.2,\n"
                        "d,aft,,,9.6,,9.5\nd,aft,,,9.7,,9.5\nd,aft,,,9.9,,9.5\n")
            subprocess.run([AGEFIT, "-C", d, "--observed", os.path.join(d, "obs.csv"), "-q"],
                           check=True)
            r = subprocess.run([os.path.join(ROOT, "tools", "plot_fit"), d],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            for name in ("fit_distance.png", "fit_elevation.png", "fit_observed_predicted.png",
                         "fit_detrital.png"):
                path = os.path.join(d, "plots", name)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", name)

    def test_plot_fit_draws_the_predicted_lines(self):
        # agefit --profiles: the surface lines and a borehole's line; grains
        # with their errors.  Without profiles.csv (an older agefit) the
        # figures are drawn without the lines.
        with tempfile.TemporaryDirectory() as d:
            for name in ("param2.in", "vhist2.in", "Denflex.in"):
                shutil.copy(os.path.join(ROOT, "tests", "agefit", "case", name), d)
            with open(os.path.join(d, "obs.csv"), "w") as f:
                f.write("sample,system,x_km,depth_km,age_ma,age_err_ma,deposition_age_ma\n"
                        "a,ahe,20,,9.7,0.2,\nb,ahe,30,0.5,9.3,0.3,\nb,ahe,30,2,9.0,0.3,\n"
                        "d,aft,,,9.6,0.9,9.5\nd,aft,,,9.7,1.0,9.5\nd,aft,,,9.9,,9.5\n")
            subprocess.run([AGEFIT, "-C", d, "--observed", os.path.join(d, "obs.csv"), "-q",
                            "--profiles"], check=True)
            with open(os.path.join(d, "profiles.csv")) as f:
                kinds = {line.split(",")[0] for line in list(f)[1:]}
            self.assertEqual(kinds, {"surface", "vertical"})
            for drop in (False, True):
                if drop:
                    os.remove(os.path.join(d, "profiles.csv"))
                r = subprocess.run([os.path.join(ROOT, "tools", "plot_fit"), d],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                for name in ("fit_distance.png", "fit_elevation.png", "fit_detrital.png"):
                    self.assertIn(name, r.stdout)

    def test_plot_fit_draws_the_track_lengths(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("param2.in", "vhist2.in", "Denflex.in"):
                shutil.copy(os.path.join(ROOT, "tests", "agefit", "case", name), d)
            with open(os.path.join(d, "obs.csv"), "w") as f:
                f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma,length_um\n"
                        "b,aft,30,-3,9.3,0.3,\n"
                        + "".join(f"b,aft,,,,,{14 + 0.1 * k}\n" for k in range(20)))
            subprocess.run([AGEFIT, "-C", d, "--observed", os.path.join(d, "obs.csv"), "-q"],
                           check=True)
            r = subprocess.run([os.path.join(ROOT, "tools", "plot_fit"), d],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("fit_track_lengths.png", r.stdout)
            self.assertNotIn("fit_detrital.png", r.stdout)
            with open(os.path.join(d, "plots", "fit_track_lengths.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_plot_fit_refuses_a_folder_without_agefit_tables(self):
        with tempfile.TemporaryDirectory() as d:
            r = subprocess.run([os.path.join(ROOT, "tools", "plot_fit"), d],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn("no predictions.csv", r.stderr)


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--agefit":
        AGEFIT = args[1]
        args = args[2:]
    try:
        import numpy  # noqa: F401
        import matplotlib  # noqa: F401
    except ImportError:
        print("SKIP: NumPy and Matplotlib are not installed")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + args)
