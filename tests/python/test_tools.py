"""Tests of tools/runfiles.py and tools/plot_run on a fresh run of the
regression case: heatramp, agematx's track-length table, then grainmix with
stand-in cooling ages; and of tools/length_fit_figure.py on an agefit run.

    test_tools.py --heatramp BIN --grainmix BIN --agematx BIN --agefit BIN
                  [unittest arguments]

Exits 77 (skipped) when NumPy or Matplotlib cannot be imported.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(SOURCE, "tools")
CASE = os.path.join(SOURCE, "tests", "regression")
SKIP = 77

try:
    import numpy as np
    import matplotlib  # noqa: F401  (plot_run needs it)
except ImportError as e:
    print(f"skipped: {e} (bash tools/install_missing.sh python-plot installs it)")
    sys.exit(SKIP)

sys.path.insert(0, TOOLS)
import runfiles as rf  # noqa: E402
import length_fit_figure as lff  # noqa: E402

PROGRAMS = {}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def write_stand_in_ages(run):
    """agematx_new.dat: every F10.3 field of stime.dat plus 1.5 Myr, same layout."""
    with open(os.path.join(run, "stime.dat"), "rb") as f:
        lines = f.read().split(b"\r\n")[:-1]
    with open(os.path.join(run, "agematx_new.dat"), "wb") as f:
        for ln in lines:
            fields = [float(ln[k:k + 10]) + 1.5 for k in range(0, len(ln) - 9, 10)]
            f.write("".join(f"{v:10.3f}" for v in fields).encode() + b"\r\n")


def grid_of(p):
    """Grid rows of a param2.in (independent of runfiles.grid): nj, jsurf, dz."""
    f32 = np.float32
    total = float(f32(p["model_depth"])) + 10.0
    dx = float(f32(float(f32(p["model_length"])) / 1000.0))
    dip = float(f32((90.0 - float(f32(p["fault_dip"]))) * float(f32(3.1415927)) / 180.0))
    nj = int(total / float(f32(dx / math.tan(dip))))
    return nj, int(nj * 10.0 / total), total / nj


def make_run():
    run = tempfile.mkdtemp(prefix="runfiles-")
    for name in ("param2.in", "vhist2.in", "Denflex.in"):
        shutil.copy(os.path.join(CASE, name), run)
    subprocess.run([PROGRAMS["heatramp"]], cwd=run, check=True, capture_output=True)
    # The track-length table of the rock at the present surface; of the age
    # tables only the stand-in below is kept.
    subprocess.run([PROGRAMS["agematx"], "--systems", "aft", "--lengths", "lengths.csv",
                    "--quiet"], cwd=run, check=True, capture_output=True)
    os.remove(os.path.join(run, "ages-aft.dat"))
    # The stand-in is an age table prepared outside agematx: agematx's run
    # marker, which does not list it, goes with the table it replaces.
    os.remove(os.path.join(run, "agematx.run"))
    write_stand_in_ages(run)
    # Deposition time: the median surfacing age of the exhumed footwall rock,
    # so that the 0.25 Myr window holds many nodes.
    st = rf.stime(run)
    tdep = round(float(np.median(st["age"][st["exhumed"]])), 2)
    answers = f"{tdep}\ny\n{tdep}\nn\n"
    subprocess.run([PROGRAMS["grainmix"]], cwd=run, input=answers.encode(), check=True,
                   capture_output=True)
    return run, tdep


class RunfilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_dir, cls.tdep = make_run()
        cls.inp = rf.read_param2(cls.run_dir)
        cls.hist = rf.read_vhist2(cls.run_dir)
        cls.head = rf.param(cls.run_dir)
        cls.nj, cls.jsurf, cls.dz = grid_of(cls.inp)
        cls.K = cls.head["j2"] - cls.head["j1"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.run_dir, ignore_errors=True)

    def load(self, name):
        return rf.load(self.run_dir, name)

    def test_header_and_grid(self):
        h, p = self.head, self.inp
        self.assertEqual(h["values"].shape, (min(13, self.K + 1),))
        self.assertEqual(h["ni"], 1000)
        self.assertEqual((h["model_length"], h["model_depth"]),
                         (p["model_length"], p["model_depth"]))
        self.assertEqual((h["run_time"], h["start_age"], h["air_layer"]),
                         (p["run_time"], p["start_age"], 10.0))
        total = p["model_depth"] + 10.0
        self.assertEqual(h["j1"], int(self.nj * (10.0 / total)))
        self.assertEqual(h["j2"], int(self.nj * (30.0 / total)))
        self.assertEqual(h["n_hist"], round(p["run_time"] / h["dtage"]))
        g = rf.grid(self.run_dir)
        self.assertEqual((g["nj"], g["jsurf"], g["j1"], g["j2"]),
                         (self.nj, self.jsurf, h["j1"], h["j2"]))
        self.assertAlmostEqual(g["dip_rad"], h["dip_rad"], places=3)

    def test_window_tables(self):
        rows, j3 = self.K + 1, self.head["j3"]
        pt = self.load("par-tkt.dat")
        self.assertEqual(pt["exhum_step"].shape, (rows, 1000))
        np.testing.assert_array_equal(pt["header"][:13], self.head["values"])
        st = self.load("stime")
        self.assertEqual(st["age"].shape, (rows, j3 + self.K + 1))
        self.assertAlmostEqual(st["never"], self.inp["start_age"] - self.inp["run_time"] - 1.0)
        self.assertTrue(st["exhumed"].any() and not st["exhumed"].all())
        # Rock that never reached the surface has no surfacing sample: its
        # index stays nage (stime column i is par-tkt field i, index i - 1).
        nage = round(self.inp["run_time"] / self.head["dtage"], 3)
        cols = min(1000, st["age"].shape[1] - 1)
        never = ~st["exhumed"][:, 1:cols + 1]
        self.assertTrue(np.all(pt["exhum_step"][:, :cols][never] == nage))
        th = self.load("thist.dat")
        self.assertEqual(th["temperature"].shape, (self.head["n_hist"], rows, 1000))

    def test_grid_tables(self):
        ps = self.load("posit.dat")
        self.assertEqual(ps["depth"].shape, (self.nj, 1000))
        # Rows above the datum started in the air.
        self.assertTrue(ps["air"][: self.jsurf - 1].all())
        self.assertFalse(ps["air"][self.jsurf - 1:].any())
        gt = self.load("geotherm.dat")
        self.assertEqual(gt["depth"].shape, (self.nj - self.jsurf,))
        self.assertAlmostEqual(gt["depth"][0], self.dz, places=5)
        phases = int(np.sum(self.hist["phase_start"] < self.inp["run_time"]))
        self.assertEqual(rf.isot_numbers(self.run_dir), list(range(1, phases + 2)))
        for n in rf.isot_numbers(self.run_dir):
            t = self.load(f"isot{n}.dat")
            self.assertEqual(t["temperature"].shape, (self.nj + 1, 1001))
            self.assertEqual(t["depth"].shape, (self.nj + 1,))
            self.assertTrue(np.all(t["temperature"][0] == 25.0))   # the grid top is air

    def test_sample_tables(self):
        nsamp = self.inp["nsamp"]
        ch, sp = self.load("chist2.dat"), self.load("samp-pos2.dat")
        n = ch["age"].shape[0]
        self.assertGreater(n, 0)
        for a in (ch["temperature"], ch["depth"], sp["x"], sp["depth"]):
            self.assertEqual(a.shape, (n, nsamp))
        self.assertEqual(ch["age"][0], self.inp["start_age"])
        # The first record comes after the first step: the samples are within
        # a cell of where they were snapped to grid nodes.
        total = self.inp["model_depth"] + 10.0
        for s in range(nsamp):
            col = int(self.inp["sample_x"][s] * 1000 / self.inp["model_length"])
            row = int(self.nj * (self.inp["sample_z"][s] + 10.0) / total)
            self.assertLess(abs(sp["x"][0, s] - col * self.inp["model_length"] / 1000),
                            self.inp["model_length"] / 1000)
            self.assertLess(abs(sp["depth"][0, s] - row * total / self.nj), self.dz)
        # Both tables give the depth below the grid top.
        np.testing.assert_allclose(ch["depth"], sp["depth"], atol=0.0051)
        np.testing.assert_allclose(ch["depth_below_datum"],
                                   sp["depth"] - rf.grid(self.run_dir)["zsurf"], atol=0.0051)

    def test_relief_and_flexure_tables(self):
        s = self.load("surface.dat")
        self.assertEqual(s["x"].shape, (1001,))
        np.testing.assert_allclose(s["change"], s["flexed"] - s["elevation"], atol=2e-6)
        dx = self.inp["model_length"] / 1000
        for name, cols in (("buoyforce.dat", 2), ("mantleflex.dat", 2), ("FFT.dat", 3)):
            t = self.load(name)
            self.assertEqual(len(t), cols)
            for a in t.values():
                self.assertEqual(a.shape, (8192,))
        ff = self.load("FFT.dat")
        self.assertAlmostEqual(ff["x"][0], -4096 * dx, places=4)
        self.assertAlmostEqual(ff["x"][-1], 4095 * dx, places=4)
        mf = self.load("mantleflex.dat")
        self.assertAlmostEqual(mf["x"][0], -4096 * dx - 1.7320508, places=4)

    def test_grainmix_tables(self):
        st = self.load("stime.dat")
        k = np.arange(st["age"].shape[0])[:, None]
        i = np.arange(st["age"].shape[1])[None, :]
        footwall = i <= self.head["j3"] + k
        near = np.abs(st["age"] - self.tdep) <= 0.25 + 5e-7
        gm = self.load("grainmix.dat")
        self.assertEqual(gm["tdep"], self.tdep)
        self.assertEqual(gm["age"].shape, (int(np.sum(near & footwall)),))
        sa = self.load("surfagedist.dat")
        self.assertEqual(sa["tdep"], self.tdep)
        self.assertGreater(sa["x"].size, 0)
        d, pdf = self.load("distfunc.dat"), self.load("PDFdist.dat")
        nbins = d["centre"].size
        self.assertGreater(nbins, 1)
        self.assertEqual(pdf["centre"].shape, (nbins - 1,))
        np.testing.assert_allclose(pdf["centre"], d["centre"][:-1], atol=1e-6)
        np.testing.assert_allclose(100.0 * pdf["fraction"], d["cumulative"][:-1], atol=1e-4)
        self.assertAlmostEqual(float(np.sum(d["percent"])), d["cumulative"][-1], places=3)

    def test_track_lengths_and_present_positions(self):
        t = rf.lengths(self.run_dir)
        n = t["column"].size
        self.assertGreater(n, 10)
        self.assertEqual(t["density"].shape, (n, 200))
        np.testing.assert_allclose(t["centres"], 0.05 + 0.1 * np.arange(200), atol=1e-12)
        np.testing.assert_allclose(t["density"].sum(axis=1) * 0.1, 1.0, atol=1e-5)
        st = rf.stime(self.run_dir)
        np.testing.assert_allclose(t["surface_age_ma"], st["age"][t["row"], t["column"]])
        self.assertTrue(np.all(st["exhumed"][t["row"], t["column"]]))
        self.assertFalse(np.any(st["exhumed"][t["row"] + 1, t["column"]]))
        # Present x by hand: footwall rates -20 km/Myr to 0.15 Myr, then -18
        # to 0.3 Myr, horizontally times the sine of the represented dip from
        # the vertical; clipped at the left edge.
        s = math.sin(rf.grid(self.run_dir)["dip_rad"])
        start, end = self.inp["start_age"], self.inp["start_age"] - self.inp["run_time"]
        got = rf.present_x(self.run_dir, np.array([50.0, 50.0, 50.0, 0.5, 50.0]),
                           np.array([start, start - 0.1, start - 0.2, end, end - 1.0]))
        want = [50.0, 50.0 - 2.0 * s, 50.0 - (3.0 + 0.9) * s, 0.0,
                50.0 - (3.0 + 2.7) * s]
        np.testing.assert_allclose(got, want, atol=1e-9)

    def test_age_tables(self):
        # agematx's ages-<system>.dat, laid out as stime.dat, read by name.
        copy = tempfile.mkdtemp(prefix="runfiles-ages-")
        try:
            for name in ("param.dat", "thist.dat", "par-tkt.dat", "stime.dat", "heatramp.run"):
                shutil.copy(os.path.join(self.run_dir, name), copy)
            subprocess.run([PROGRAMS["agematx"], "--systems", "ahe,zft", "--quiet"], cwd=copy,
                           check=True, capture_output=True)
            st = rf.stime(copy)
            for system in ("ahe", "zft"):
                a = rf.load(copy, f"ages-{system}")
                self.assertEqual(a["system"], system)
                self.assertEqual(a["age"].shape, st["age"].shape)
                np.testing.assert_allclose(a["x"], st["x"])
                # Rock is no older than the run start, and ZFT is no younger than AHe.
                self.assertTrue((a["age"][st["exhumed"]] <= self.inp["start_age"] + 0.1).all())
            self.assertTrue((rf.ages(copy, "zft")["age"][st["exhumed"]] >=
                             rf.ages(copy, "ahe")["age"][st["exhumed"]] - 1e-3).all())
            self.assertIn("ages-ahe.dat", rf.tables_present(copy))
        finally:
            shutil.rmtree(copy, ignore_errors=True)

    def test_every_table_has_a_reader(self):
        present = set(rf.tables_present(self.run_dir))
        dats = {n for n in os.listdir(self.run_dir) if n.endswith(".dat")}
        self.assertEqual(dats - present, {"agematx_new.dat"})


class RecordRulesTest(unittest.TestCase):
    """The record rules on small hand-made tables."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="records-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def test_touching_fixed_fields_split_by_width(self):
        # 123456.789 fills its ten columns: no blank between it and its neighbours.
        self.write("posit.dat", (b"123456.789-15.000" + b"   -10.000" * 998 + b"\r\n") * 2)
        d = rf.posit(self.dir)
        self.assertEqual(d["depth"].shape, (2, 1000))
        self.assertEqual(list(d["depth"][0, :3]), [123456.789, -15.0, -10.0])
        self.assertTrue(d["air"][1, 1] and d["exhumed"][1, 2])

    def test_blank_and_undotted_fields(self):
        # A blank field reads 0; digits without a point carry 3 implied decimals.
        self.write("param.dat", b"     12345\r\n          \r\n   100.000\r\n")
        self.assertEqual(list(rf.param(self.dir)["values"]), [12.345, 0.0, 100.0])

    def test_overflowed_field_is_refused(self):
        self.write("param.dat", b"**********\r\n")
        with self.assertRaisesRegex(ValueError, r"param.dat, line 1"):
            rf.param(self.dir)

    def test_list_style_ampersand_and_wrapped_records(self):
        rec = b"  0.1000000       8.993898       4.767212    \r\n"
        self.write("surft2.dat", rec * 999 + b"  0.2000000       8.993898\r\n   4.767212    \r\n"
                   b" &\r\n")
        d = rf.surft2(self.dir)
        self.assertEqual(d["x"].shape, (1000,))
        self.assertEqual((d["x"][-1], d["uplift"][-1]), (0.2, 4.767212))
        self.write("grainmix.dat", b"   11.22800       49.80000       2.285714    \r\n"
                   b" & time=   9.850000    \r\n")
        g = rf.grainmix(self.dir)
        self.assertEqual((g["age"].shape, g["tdep"]), ((1,), 9.85))

    def test_tab_separated_sample_positions(self):
        self.write("samp-pos2.dat", b" 40.00\t 13.91\t 45.00\t 17.91\t\r\n" * 2)
        d = rf.samp_pos2(self.dir)
        self.assertEqual(d["x"].shape, (2, 2))
        self.assertEqual(list(d["x"][0]) + list(d["depth"][0]), [40.0, 45.0, 13.91, 17.91])

    def test_load_by_name(self):
        self.write("PDFdist.dat", b"   11.18735      0.0000000E+00\r\n")
        self.assertEqual(rf.load(self.dir, "PDFdist")["fraction"].shape, (1,))
        with self.assertRaises(KeyError):
            rf.load(self.dir, "agematx_new.dat")


class PlotRunTest(unittest.TestCase):
    FIGURES = ("relief.png", "samples.png", "exhumation_ages.png", "flexure.png",
               "detrital_ages.png", "track_lengths.png")

    @classmethod
    def setUpClass(cls):
        cls.run_dir, _ = make_run()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.run_dir, ignore_errors=True)

    def plot(self, *args, cwd=None):
        return subprocess.run([sys.executable, os.path.join(TOOLS, "plot_run"), *args],
                              cwd=cwd, capture_output=True, text=True)

    def assert_png(self, path):
        with open(path, "rb") as f:
            head = f.read(8)
        self.assertEqual(head, PNG_SIGNATURE, path)
        self.assertGreater(os.path.getsize(path), 1000, path)

    def test_every_figure_of_a_full_run(self):
        r = self.plot(cwd=self.run_dir)          # default: the working directory
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("skipped", r.stdout)
        out = os.path.join(self.run_dir, "plots")
        isots = [f"isot{n}.png" for n in rf.isot_numbers(self.run_dir)]
        self.assertEqual(len(isots), 3)
        self.assertEqual(sorted(os.listdir(out)), sorted(isots + list(self.FIGURES)))
        for name in os.listdir(out):
            self.assert_png(os.path.join(out, name))

    def test_missing_tables_skip_their_figures(self):
        part = tempfile.mkdtemp(prefix="part-")
        try:
            for name in ("param2.in", "vhist2.in", "param.dat", "surface.dat"):
                shutil.copy(os.path.join(self.run_dir, name), part)
            out = os.path.join(part, "figs")
            r = self.plot(part, "--out", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(os.listdir(out)), ["flexure.png", "relief.png"])
            skipped = [ln for ln in r.stdout.splitlines() if ln.startswith("skipped")]
            self.assertEqual(len(skipped), 5, r.stdout)
            self.assertIn("skipped detrital_ages.png: no distfunc.dat, PDFdist.dat", r.stdout)
            self.assertIn("skipped track_lengths.png: no lengths.csv", r.stdout)
        finally:
            shutil.rmtree(part, ignore_errors=True)

    def copy_run(self, prefix):
        part = tempfile.mkdtemp(prefix=prefix)
        for name in os.listdir(self.run_dir):
            if os.path.isfile(os.path.join(self.run_dir, name)):
                shutil.copy(os.path.join(self.run_dir, name), part)
        return part

    def test_a_table_that_cannot_be_read_is_one_line_and_the_others_are_drawn(self):
        # Each used to end plot_run with a traceback (and runfiles.py too).
        def short_param(d):
            with open(os.path.join(d, "param.dat"), "rb") as f:
                head = f.read().split(b"\r\n")[:5]
            with open(os.path.join(d, "param.dat"), "wb") as f:
                f.write(b"".join(ln + b"\r\n" for ln in head))

        def empty_chist2(d):
            open(os.path.join(d, "chist2.dat"), "wb").close()

        def nan_samples(d):
            with open(os.path.join(d, "param2.in")) as f:
                lines = f.read().split("\n")
            lines[12] = "nan " + lines[12].split(None, 1)[1]
            with open(os.path.join(d, "param2.in"), "w") as f:
                f.write("\n".join(lines))

        cases = [
            (short_param, {"exhumation_ages.png": "param.dat: 5 lines, start_age and run_time",
                           "track_lengths.png": "param.dat: 5 lines, start_age and run_time"},
             ("thist.dat",)),
            (empty_chist2, {"samples.png": "chist2.dat: empty, no sample record"},
             ("chist2.dat",)),
            (nan_samples, {"relief.png": "param2.in: the number of samples nan is not a whole",
                           "exhumation_ages.png": "param2.in: the number of samples nan",
                           "track_lengths.png": "param2.in: the number of samples nan"}, ()),
        ]
        for change, failed, unreadable in cases:
            with self.subTest(change.__name__):
                part = self.copy_run("bad-")
                try:
                    for marker in ("heatramp.run", "grainmix.run"):  # hand-edited tables
                        if os.path.exists(os.path.join(part, marker)):
                            os.unlink(os.path.join(part, marker))
                    change(part)
                    out = os.path.join(part, "figs")
                    r = self.plot(part, "--out", out)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    errs = r.stderr.strip().splitlines()
                    self.assertEqual(len(errs), len(failed), r.stderr)
                    for fig, says in failed.items():
                        self.assertTrue(any(e.startswith(f"plot_run: {fig}: {says}") for e in errs),
                                        r.stderr)
                        self.assertFalse(os.path.exists(os.path.join(out, fig)))
                    drawn = set(os.listdir(out))
                    skipped = r.stdout.count("skipped ")
                    self.assertIn("flexure.png", drawn)
                    self.assertEqual(len(drawn) + len(failed) + skipped, 3 + len(self.FIGURES),
                                     (drawn, r.stdout))
                    # runfiles.py as a command: one line a table it cannot read.
                    rr = subprocess.run([sys.executable, os.path.join(TOOLS, "runfiles.py"), part],
                                        capture_output=True, text=True)
                    self.assertNotIn("Traceback", rr.stderr)
                    self.assertEqual(rr.returncode, 1 if unreadable else 0, rr.stderr)
                    self.assertEqual([e.split(":")[1].strip() for e in rr.stderr.splitlines()],
                                     list(unreadable), rr.stderr)
                finally:
                    shutil.rmtree(part, ignore_errors=True)

    def test_tables_of_an_earlier_run_are_skipped(self):
        # A run that begins 2 phases, then one that begins 1 in the same
        # folder: isot3.dat, and a surft2.dat of some longer run, are left
        # over; the figures used to call them the new run's.
        part = self.copy_run("stale-")
        try:
            with open(os.path.join(part, "surface.dat"), "rb") as f:
                snap = f.read()
            with open(os.path.join(part, "surft2.dat"), "wb") as f:
                f.write(snap)
            with open(os.path.join(part, "vhist2.in"), "w") as f:
                f.write("0.0 -20.0 1.0 50.0 20.0\n0.3 0.0 0.0 50.0 20.0\n")
            subprocess.run([PROGRAMS["heatramp"], "--quiet"], cwd=part, check=True)
            self.assertEqual(rf.isot_numbers(part), [1, 2, 3])
            for marked in (True, False):
                with self.subTest(marker=marked):
                    if not marked:
                        os.unlink(os.path.join(part, "heatramp.run"))
                    why = ("not a table of the run in heatramp.run" if marked
                           else "the run of param2.in begins 1 phase, so its last table is "
                                "isot2.dat")
                    out = os.path.join(part, "figs-marked" if marked else "figs-plain")
                    r = self.plot(part, "--out", out)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(f"skipped isot3.png: isot3.dat is left from an earlier run "
                                  f"({why})", r.stdout)
                    self.assertIn("relief.png: surft2.dat left out, it is left from an earlier "
                                  "run", r.stdout)
                    self.assertIn("isot2.png", os.listdir(out))
                    self.assertNotIn("isot3.png", os.listdir(out))
                    self.assertIn("relief.png", os.listdir(out))
        finally:
            shutil.rmtree(part, ignore_errors=True)

    def test_a_folder_that_is_not_a_run(self):
        empty = tempfile.mkdtemp(prefix="empty-")
        try:
            for target in (empty, os.path.join(empty, "absent")):
                r = self.plot(target)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
            self.assertEqual(os.listdir(empty), [])
        finally:
            shutil.rmtree(empty, ignore_errors=True)


class LengthFitFigureTest(unittest.TestCase):
    """The track-length figure of agefit's tables, on agefit's test case."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lengthfit-")
        for name in ("param2.in", "vhist2.in", "Denflex.in"):
            shutil.copy(os.path.join(SOURCE, "tests", "agefit", "case", name), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def agefit(self, rows):
        with open(os.path.join(self.dir, "obs.csv"), "w") as f:
            f.write("sample,system,x_km,elevation_km,age_ma,age_err_ma,length_um\n" + rows)
        subprocess.run([PROGRAMS["agefit"], "-C", self.dir, "--observed",
                        os.path.join(self.dir, "obs.csv"), "--threads", "2", "--quiet"],
                       check=True, capture_output=True)

    def test_histogram_over_the_predicted_density(self):
        lengths = [13.1, 14.2, 14.9, 15.3, 15.8, 16.4]
        self.agefit("s1,aft,30,7.1,10.0,0.2,\n" + "".join(f"s1,aft,,,,,{v}\n" for v in lengths)
                    + "s2,aft,29,7.0,10.0,0.2,\ns2,aft,,,,,15.0\ns2,aft,,,,,15.5\n")
        fits = lff.read_length_fit(self.dir)
        self.assertEqual([s["sample"] for s in fits], ["s1", "s2"])
        s1 = fits[0]
        np.testing.assert_allclose(np.sort(s1["lengths"]), lengths)
        self.assertEqual(s1["n"], len(lengths))
        self.assertAlmostEqual(s1["mean_um"], sum(lengths) / len(lengths), places=4)
        self.assertEqual(s1["density"].shape, (200,))
        self.assertAlmostEqual(float(s1["density"].sum()) * 0.1, 1.0, places=5)
        mean = float(np.sum(s1["centres"] * s1["density"]) * 0.1)
        self.assertAlmostEqual(mean, s1["predicted_mean_um"], places=3)
        import matplotlib.pyplot as plt
        fig = lff.track_length_fit_figure(fits, plt)
        self.assertEqual(sum(ax.get_visible() for ax in fig.axes), 2)
        path = os.path.join(self.dir, "lengths.png")
        fig.savefig(path)
        plt.close(fig)
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), PNG_SIGNATURE)

    def test_no_length_rows_no_samples(self):
        self.agefit("s1,aft,30,7.1,10.0,0.2,\n")
        self.assertEqual(lff.read_length_fit(self.dir), [])


if __name__ == "__main__":
    ap = argparse.ArgumentParser(add_help=False)
    ap.add_argument("--heatramp", required=True)
    ap.add_argument("--grainmix", required=True)
    ap.add_argument("--agematx", required=True)
    ap.add_argument("--agefit", required=True)
    args, rest = ap.parse_known_args()
    PROGRAMS.update(heatramp=args.heatramp, grainmix=args.grainmix, agematx=args.agematx,
                    agefit=args.agefit)
    unittest.main(argv=[sys.argv[0]] + rest)
