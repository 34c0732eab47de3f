#!/usr/bin/env python3
"""Tests of the fit tools: examples/make_observations.py remakes
examples/observations.csv byte for byte (seeded), and tools/plot_fit draws
its four figures from an agefit run (and the track-length figure when the
observations have length rows) and refuses a folder without one; damaged,
stale or mixed tables give one line naming the table, the other figures
drawn, and no figure of an earlier run left beside the new ones.

Usage: test_fit_tools.py --agefit PATH [unittest arguments]
"""

import concurrent.futures
import filecmp
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
AGEFIT = None


def agefit_run(folder, observations, *options):
    """agefit on the small case in `folder` with these observations."""
    for name in ("param2.in", "vhist2.in", "Denflex.in"):
        shutil.copy(os.path.join(ROOT, "tests", "agefit", "case", name), folder)
    with open(os.path.join(folder, "obs.csv"), "w") as f:
        f.write(observations)
    subprocess.run([AGEFIT, "-C", folder, "--observed", os.path.join(folder, "obs.csv"), "-q",
                    *options], check=True)


def plot_fit(folder):
    return subprocess.run([os.path.join(ROOT, "tools", "plot_fit"), folder],
                          capture_output=True, text=True, errors="replace")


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
            agefit_run(d, "sample,system,x_km,elevation_km,age_ma,age_err_ma,deposition_age_ma\n"
                          "a,ahe,20,,9.7,0.2,\nb,aft,30,-3,9.3,0.3,\nc,zhe,25,,9.9,0.2,\n"
                          "d,aft,,,9.6,,9.5\nd,aft,,,9.7,,9.5\nd,aft,,,9.9,,9.5\n")
            r = plot_fit(d)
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
            agefit_run(d, "sample,system,x_km,depth_km,age_ma,age_err_ma,deposition_age_ma\n"
                          "a,ahe,20,,9.7,0.2,\nb,ahe,30,0.5,9.3,0.3,\nb,ahe,30,2,9.0,0.3,\n"
                          "d,aft,,,9.6,0.9,9.5\nd,aft,,,9.7,1.0,9.5\nd,aft,,,9.9,,9.5\n",
                       "--profiles")
            with open(os.path.join(d, "profiles.csv")) as f:
                kinds = {line.split(",")[0] for line in list(f)[1:]}
            self.assertEqual(kinds, {"surface", "vertical"})
            for drop in (False, True):
                if drop:
                    os.remove(os.path.join(d, "profiles.csv"))
                r = plot_fit(d)
                self.assertEqual(r.returncode, 0, r.stderr)
                for name in ("fit_distance.png", "fit_elevation.png", "fit_detrital.png"):
                    self.assertIn(name, r.stdout)

    def test_plot_fit_draws_the_track_lengths(self):
        with tempfile.TemporaryDirectory() as d:
            agefit_run(d, "sample,system,x_km,elevation_km,age_ma,age_err_ma,length_um\n"
                          "b,aft,30,-3,9.3,0.3,\n"
                          + "".join(f"b,aft,,,,,{14 + 0.1 * k}\n" for k in range(20)))
            r = plot_fit(d)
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


FIGURES = ("fit_distance.png", "fit_elevation.png", "fit_observed_predicted.png",
           "fit_detrital.png", "fit_track_lengths.png")
# Bedrock rows, a detrital sample and track lengths: every figure.
EVERY_FIGURE = ("sample,system,x_km,elevation_km,age_ma,age_err_ma,deposition_age_ma,length_um\n"
                "a,ahe,20,,9.7,0.2,,\nb,aft,30,-3,9.3,0.3,,\nc,zhe,25,,9.9,0.2,,\n"
                "d,aft,,,9.6,,9.5,\nd,aft,,,9.7,,9.5,\nd,aft,,,9.9,,9.5,\n"
                + "".join(f"b,aft,,,,,,{13 + 0.2 * k}\n" for k in range(10)))


def edit(folder, name, change):
    path = os.path.join(folder, name)
    with open(path, newline="") as f:
        text = f.read()
    with open(path, "w", newline="") as f:
        f.write(change(text))


class DamagedTablesTest(unittest.TestCase):
    """plot_fit on damaged, stale or mixed tables: each used to end in a
    traceback, or to draw one run's misfit with another's predictions."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="plot-fit-")
        cls.good = os.path.join(cls.tmp, "good")
        os.makedirs(cls.good)
        agefit_run(cls.good, EVERY_FIGURE)
        cls.other = os.path.join(cls.tmp, "other")  # another run: the bedrock rows only
        os.makedirs(cls.other)
        agefit_run(cls.other, EVERY_FIGURE.split("d,aft")[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def copy(self, name, marker=True):
        folder = os.path.join(self.tmp, name)
        shutil.copytree(self.good, folder)
        if not marker:
            os.remove(os.path.join(folder, "agefit.run"))
        return folder

    def test_each_damage_is_one_line_and_the_other_figures_are_drawn(self):
        def cut_before_detrital(t):
            return t[:t.index(",detrital,")].rsplit("\n", 1)[0] + "\n"

        def header_only(t):
            return t.splitlines(True)[0]

        def null_total(t):
            return re.sub(r'"rms": [0-9.]+', '"rms": null', t, count=1)

        def no_quantiles(t):
            return t.replace('"model_quantiles"', '"quantiles"')

        lengths = "fit_track_lengths.png"
        # (what, marker kept, table, change or None to remove it, the failing
        # figures and what each one's line says; None: the tables as a whole)
        cases = [
            ("a header-only length_predictions.csv", False, "length_predictions.csv", header_only,
             {lengths: "length_predictions.csv: no row of sample b, which misfit.json scores"}),
            ("the same, with the run marker", True, "length_predictions.csv", header_only,
             {lengths: "length_predictions.csv is not the table of the run in agefit.run "
              "(it was replaced since)"}),
            ("no length_predictions.csv", False, "length_predictions.csv", None,
             {lengths: "length_predictions.csv: No such file"}),
            ("predictions.csv cut before its detrital rows", False, "predictions.csv",
             cut_before_detrital,
             {"fit_detrital.png": "predictions.csv: no detrital row of sample d",
              lengths: "length_predictions.csv, line 2: sample 'b' has no length rows in "
              "predictions.csv"}),
            ("a null total", False, "misfit.json", null_total,
             {f: "misfit.json: totals.rms is null, not a number" for f in FIGURES[:3]}),
            ("a detrital term without its quantiles", False, "misfit.json", no_quantiles,
             {"fit_detrital.png": "misfit.json: term detrital:d has no model_quantiles"}),
            ("a length that is no number", False, "predictions.csv",
             lambda t: t.replace(",13.0000", ",13.O000"),
             {None: "predictions.csv, line 8, column length_um: '13.O000' is not a number"}),
            ("misfit.json that is a list", False, "misfit.json", lambda t: "[" + t + "]",
             {None: "misfit.json: not agefit's"}),
        ]
        for k, (what, marker, name, change, failing) in enumerate(cases):
            with self.subTest(what):
                folder = self.copy(f"case-{k}", marker)
                if change is None:
                    os.remove(os.path.join(folder, name))
                else:
                    edit(folder, name, change)
                r = plot_fit(folder)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), len(failing), r.stderr)
                for line, (fig, says) in zip(lines, failing.items()):
                    self.assertIn(says, line)
                    self.assertTrue(line.startswith(f"plot_fit: {fig or folder}"), line)
                for fig in FIGURES:
                    drawn = os.path.isfile(os.path.join(folder, "plots", fig))
                    self.assertEqual(drawn, None not in failing and fig not in failing, (what, fig))

    def test_tables_of_two_runs_are_refused_and_no_stale_figure_stays(self):
        # misfit.json of another run beside this run's predictions: refused
        # by the run marker's checksums (it used to be drawn, status 0), and
        # the figures drawn before from this folder's tables are removed.
        folder = self.copy("mixed")
        self.assertEqual(plot_fit(folder).returncode, 0)
        shutil.copy(os.path.join(self.other, "misfit.json"), folder)
        r = plot_fit(folder)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn("misfit.json is not the table of the run in agefit.run", r.stderr)
        self.assertEqual(os.listdir(os.path.join(folder, "plots")), [])
        # A later run that makes no detrital figure: the earlier run's
        # fit_detrital.png and fit_track_lengths.png do not stay beside the
        # new figures.
        later = self.copy("later")
        self.assertEqual(plot_fit(later).returncode, 0)
        agefit_run(later, EVERY_FIGURE.split("d,aft")[0])
        r = plot_fit(later)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(later, "plots"))), sorted(FIGURES[:3]))
        self.assertIn("removed", r.stdout)

    def test_mutated_tables_never_give_a_traceback(self):
        # Seeded mutations of the three tables (without the run marker, so
        # that their contents are read): status 0 or 1, every message one
        # line of plot_fit's.
        def mutate(rng, data):
            r = rng.random()
            if r < 0.3 and data:
                k = rng.randrange(len(data))
                return data[:k] + bytes([rng.choice(b',"\n{}[]:0-.enulx\xff')]) + data[k + 1:]
            lines = data.split(b"\n")
            if r < 0.5 and lines:
                del lines[rng.randrange(len(lines))]
                return b"\n".join(lines)
            if r < 0.6:
                return data[:rng.randrange(len(data) + 1)]
            spans = [m.span() for m in re.finditer(rb"-?[0-9][0-9.e+-]*", data)]
            if not spans:
                return data
            a, e = rng.choice(spans)
            return data[:a] + rng.choice([b"null", b"", b"x", b"nan", b"1e999", b'"3"', b"[]",
                                          b"true", b"0"]) + data[e:]

        def case(k):
            rng = random.Random(k)
            folder = self.copy(f"mutated-{k}", marker=False)
            for _ in range(rng.randint(1, 3)):
                path = os.path.join(folder, rng.choice(["predictions.csv", "misfit.json",
                                                        "length_predictions.csv"]))
                with open(path, "rb") as f:
                    data = f.read()
                with open(path, "wb") as f:
                    f.write(mutate(rng, data))
            r = plot_fit(folder)
            shutil.rmtree(folder)
            return k, r

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for k, r in pool.map(case, range(48)):
                self.assertIn(r.returncode, (0, 1), f"mutation {k}: {r.stderr}")
                self.assertNotIn("Traceback", r.stderr, f"mutation {k}")
                for line in r.stderr.splitlines():
                    self.assertTrue(line.startswith("plot_fit: "), f"mutation {k}: {line}")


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
