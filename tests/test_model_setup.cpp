// The grid set-up: sizing tied to the dip, scales, per-node state, the
// initial geotherm and "geotherm.dat", the console lines, and the refusals of
// grids outside the fixed arrays.
#include "heatramp/grid/model_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "heatramp/input/run_inputs.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using heatramp::ModelState;
using namespace testing_support;

// The steady geotherm of the example (degC at depth d km below the datum),
// qs = 60, qm = 30, hr = 10, k = 2.25, surface 25 degC, evaluated in double.
double example_geotherm(double d)
{
    // The linear term is the mantle heat flow qm. The other is the radiogenic share qs - qm = 30,
    // which levels off at 30 * 10 / 2.25 = 133.3 degC. At the base, d = 30.087, the sum is 25 +
    // 401.2 + 126.7 = 552.9 degC, the tbase expected below.
    return 25.0 + d * 30.0 / 2.25 + (1.0 - std::exp(-d / 10.0)) * 30.0 * 10.0 / 2.25;
}

// set_up_state with standard output captured.
struct Captured {
    std::unique_ptr<ModelState> s;
    std::string console;
};
// The state comes back together with the text so that a test can check both from a single set-up.
Captured set_up_captured(const fs::path& dir, const ExampleInputs& in)
{
    testing::internal::CaptureStdout();
    Captured r;
    r.s = set_up_state(dir, in);
    // Both the C and the C++ stream are flushed while the capture is still on, so text printed
    // through either one ends up in the console string.
    std::fflush(stdout);
    std::cout.flush();
    r.console = testing::internal::GetCapturedStdout();
    return r;
}

// Accepts LF and CRLF endings. A final line end adds no empty entry, while an empty line in the
// middle is kept, so the size of the result is the true line count.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// ------------------------------------------------------------ the worked example

TEST(SetUp, ExampleGrid)
{
    ScratchDir dir;
    const Captured r = set_up_captured(dir.path(), {});
    const ModelState& s = *r.s;
    // The row count follows from the dip: 40 km / (0.1 km * tan 60) = 230.9, cut to 230. The rows
    // are then stretched to fill the 40 km exactly, which makes dz 0.1739 instead of 0.1732.
    EXPECT_FLOAT_EQ(s.grid.dx, 0.1f);
    EXPECT_EQ(s.grid.nj, 230);
    EXPECT_NEAR(s.grid.dz, 0.173913, 1e-6);
    // The datum lies nominally 10 km below the grid top: 230 * 10 / 40 = 57.5, cut to row 57.
    // Hence zsurf is the depth of that row, 9.913 km, and not 10.
    EXPECT_EQ(s.grid.jsurf, 57);
    EXPECT_NEAR(s.grid.zsurf, 9.913043, 1e-5);
    // The angle of the grid diagonal replaces the dip read.
    EXPECT_NEAR(s.grid.dip_rad, std::atan(0.1 / (40.0 / 230.0)), 1e-6);
    // Row spacing in units of model_depth: (40/230)/30.
    EXPECT_FLOAT_EQ(s.grid.dzn, static_cast<float>((40.0 / 230.0) / 30.0));
    EXPECT_FLOAT_EQ(s.grid.nage, 10.0f);  // run_time 1.0 / dtage

    // The window runs from the datum row to nominally 30 km below the grid top: 230 * 30 / 40 =
    // 172.5, cut to 172.
    const heatramp::WindowRows w = heatramp::window_rows(s);
    EXPECT_EQ(w.j1, 57);
    EXPECT_EQ(w.j2, 172);
    EXPECT_EQ(s.h.history_end, 3);
    // The factor 0.8660254 is the sine of the 60 degrees read, not of the 60.10 degrees of the
    // grid diagonal.
    EXPECT_FLOAT_EQ(s.h.throw_, 2.0f * 0.8660254f);
}

TEST(SetUp, ExampleScales)
{
    ScratchDir dir;
    const Captured r = set_up_captured(dir.path(), {});
    const ModelState& s = *r.s;
    // The base lies b = 30.087 km below the datum, a little more than model_depth, because the
    // datum row was cut upwards. Using 30 here would miss tbase by more than a degree.
    const double zsurf = 57.0 * 40.0 / 230.0, b = 40.0 - zsurf;
    EXPECT_NEAR(s.grid.tbase, 552.9, 0.05);
    EXPECT_NEAR(s.grid.tbase, example_geotherm(b), 2e-4);
    EXPECT_NEAR(s.grid.base_grad, 13.99, 0.005);
    EXPECT_NEAR(s.grid.base_grad, 30.0 / 2.25 + 30.0 * std::exp(-b / 10.0) / 2.25, 1e-5);
    // Lengths are scaled by model_depth = 30 km, so pe_unit is tscale / 30: 28.52 / 30 = 0.9506.
    EXPECT_NEAR(s.grid.tscale, 28.52, 0.005);
    EXPECT_NEAR(s.grid.pe_unit, 0.9506, 0.00005);
    // The half-width of the fault zone stands in the denominator, so a very thin zone makes this
    // scale overflow; the refusals below include such a case. Here it comes to about 0.00986.
    const double shear_scale = 30.0 * 0.3636 / (s.grid.tbase * 2.0 * 1.0);
    EXPECT_NEAR(s.grid.shear_scale, shear_scale, 1e-8);
    // The stress is overwritten in place: after set-up the field holds about 0.0986 and no longer
    // the 10 that was read.
    EXPECT_NEAR(s.p.shear_stress, 10.0 * shear_scale, 1e-7);  // replaced by the scaled value
    // The 900 is model_depth squared. The source (60 - 30) / 10 is divided by the conductivity
    // 2.25 and by tbase, which gives about 2.17.
    EXPECT_NEAR(s.grid.heat_prod_nd, 30.0 * 900.0 / 10.0 / 2.25 / s.grid.tbase, 1e-6);
    // The basal flux term holds the base at base_grad, radiogenic part included
    // (13.99 K/km, not the 13.33 of the mantle heat flow alone).
    EXPECT_NEAR(s.grid.bottom_flux_nd, s.grid.base_grad * (40.0 / 230.0) / s.grid.tbase, 1e-8);
}

TEST(SetUp, ConsoleLines)
{
    ScratchDir dir;
    const Captured r = set_up_captured(dir.path(), {});
    const std::vector<std::string> lines = split_lines(r.console);
    ASSERT_EQ(lines.size(), 2u) << r.console;
    // List-style: a blank, the text, a 15-character real field.
    const std::string angle = " Angle of the fault= ", grad = " Avg grad first 10km = ";
    ASSERT_EQ(lines[0].size(), angle.size() + 15);
    EXPECT_EQ(lines[0].substr(0, angle.size()), angle);
    // The printed angle is that of the grid diagonal, atan(0.1739 / 0.1) = 60.10 degrees from the
    // horizontal. The field dip_rad holds its complement, 29.90 degrees in radians.
    EXPECT_NEAR(std::stod(lines[0].substr(angle.size())), 60.10, 0.005);
    ASSERT_EQ(lines[1].size(), grad.size() + 15);
    EXPECT_EQ(lines[1].substr(0, grad.size()), grad);
    EXPECT_NEAR(std::stod(lines[1].substr(grad.size())), 21.60, 0.005);
    // Row 114 lies 10 km below the datum: the mean gradient of column 10.
    const double d = 114.0 * 40.0 / 230.0 - 57.0 * 40.0 / 230.0;
    // The rise over the 57 rows, 216.0 degC, is divided by the nominal 10 km, which gives the
    // 21.60 printed.
    EXPECT_NEAR(std::stod(lines[1].substr(grad.size())), (example_geotherm(d) - 25.0) / 10.0, 1e-4);
}

TEST(SetUp, GeothermTable)
{
    ScratchDir dir;
    const Captured r = set_up_captured(dir.path(), {});
    const ModelState& s = *r.s;
    const std::vector<std::string> lines = crlf_lines(dir.path() / "geotherm.dat");
    // The datum row itself is not written, so the first line belongs to row 58, at a depth of
    // 0.1739 km.
    ASSERT_EQ(lines.size(), 173u);  // rows jsurf + 1 = 58 .. nj = 230
    std::vector<std::array<double, 3>> v;
    for (const std::string& l : lines) {
        // Three fields of 15 characters fill the line. The check stops the test here because the
        // substr calls below rely on that length.
        ASSERT_EQ(l.size(), 45u) << l;
        std::array<double, 3> x{};
        for (int k = 0; k < 3; ++k) {
            const std::string field = l.substr(15 * k, 15);
            EXPECT_EQ(field.substr(11), "    ") << l;  // fixed form: 11 + 4 blanks
            x[k] = std::stod(field);
        }
        v.push_back(x);
    }
    const double dz = 40.0 / 230.0, zsurf = 57.0 * dz;
    for (std::size_t n = 0; n < v.size(); ++n) {
        const int j = 58 + static_cast<int>(n);
        const double d = j * dz - zsurf;
        SCOPED_TRACE(j);
        EXPECT_NEAR(v[n][0], d, 2e-5);
        EXPECT_NEAR(v[n][1], example_geotherm(d), 1e-3);
        // The third column is the slope to the next row down, not the derivative at the node. Its
        // tolerance is wider because dividing a temperature difference by dz = 0.174 enlarges the
        // rounding nearly sixfold.
        if (n + 1 < v.size()) {
            EXPECT_NEAR(v[n][2], (example_geotherm(d + dz) - example_geotherm(d)) / dz, 2e-3);
        }
    }
    // The base row has no row below: it carries the gradient the base is held at.
    EXPECT_NEAR(v.back()[0], 40.0 - zsurf, 2e-5);
    EXPECT_NEAR(v.back()[1], s.grid.tbase, 1e-3);
    EXPECT_NEAR(v.back()[2], s.grid.base_grad, 1e-5);
    EXPECT_NEAR(v.back()[2], 13.99, 0.005);
}

TEST(SetUp, InitialNodes)
{
    ScratchDir dir;
    const Captured r = set_up_captured(dir.path(), {});
    const ModelState& s = *r.s;
    // Formed in single precision like the stored field, so that the nodes above the datum can be
    // compared for exact equality below.
    const float nodes_temp_air = 25.0f / s.grid.tbase;
    struct Node {
        int i, j;
        float marker_col, marker_row;
        double temp_c;  // degC
    };
    const double dz = 40.0 / 230.0, zsurf = 57.0 * dz;
    // Nodes above the datum carry the flag -15 in both marker components. From row 57 down a
    // marker starts at its own column and row, so rows 56 and 57 check the two sides of the limit.
    const std::vector<Node> nodes = {
        {1, 1, -15.0f, -15.0f, 25.0},
        {500, 30, -15.0f, -15.0f, 25.0},
        {1000, 56, -15.0f, -15.0f, 25.0},  // the row above the datum
        {1, 57, 1.0f, 57.0f, 25.0},        // the datum row
        {1000, 57, 1000.0f, 57.0f, 25.0},
        {10, 114, 10.0f, 114.0f, example_geotherm(114 * dz - zsurf)},
        {345, 172, 345.0f, 172.0f, example_geotherm(172 * dz - zsurf)},
        {17, 230, 17.0f, 230.0f, example_geotherm(230 * dz - zsurf)},
    };
    for (const Node& n : nodes) {
        SCOPED_TRACE(testing::Message() << "node " << n.i << ", " << n.j);
        EXPECT_EQ(s.fields.marker(1, n.i, n.j), n.marker_col);
        EXPECT_EQ(s.fields.marker(2, n.i, n.j), n.marker_row);
        EXPECT_NEAR(s.fields.temp(n.i, n.j) * s.grid.tbase, n.temp_c, 1e-3);
        if (n.j < 57) {
            EXPECT_EQ(s.fields.temp(n.i, n.j), nodes_temp_air);
        }
    }
    // Every column starts alike: columns 0 and 1000 match column 10; column
    // 1001 lies outside the model and keeps 0.
    for (int j = 0; j <= s.grid.nj; ++j) {
        ASSERT_EQ(s.fields.temp(0, j), s.fields.temp(10, j)) << j;
        ASSERT_EQ(s.fields.temp(1000, j), s.fields.temp(10, j)) << j;
        ASSERT_EQ(s.fields.temp(1001, j), 0.0f) << j;
    }
    EXPECT_EQ(s.fields.temp(10, 230), 1.0f);  // temperatures scaled by the base temperature
    for (int i = 0; i <= 1000; ++i) ASSERT_EQ(s.surface.topo[i], s.grid.zsurf) << i;

    // No material has surfaced yet, anywhere in the array.
    for (int j = 0; j <= s.grid.nj; ++j)
        for (int i = 0; i <= 1001; ++i) ASSERT_EQ(s.fields.surf_time(i, j), 2.0f) << i << "," << j;

    // exhum_step(i, j - 1) = nage for columns 1..1000 and rows j = 1..nj (nj < 376).
    for (int k = 0; k <= 375; ++k) {
        // The second index is the row less one: rows 1 to 230 fill k = 0 to 229, and k = 230
        // upwards stays 0.
        const float inside = k < s.grid.nj ? s.grid.nage : 0.0f;
        ASSERT_EQ(s.fields.exhum_step(0, k), 0.0f) << k;
        ASSERT_EQ(s.fields.exhum_step(1, k), inside) << k;
        ASSERT_EQ(s.fields.exhum_step(1000, k), inside) << k;
        ASSERT_EQ(s.fields.exhum_step(1001, k), 0.0f) << k;
    }

    // Counters ready for the first step.
    EXPECT_EQ(s.clock.time, 0.0f);
    EXPECT_EQ(s.clock.iphase, 1);
    EXPECT_EQ(s.clock.iage, 1);
    EXPECT_EQ(s.clock.isampout, 0);
    EXPECT_EQ(s.clock.fault_start, -1.0f);
}

// A position is divided by the spacing and cut to a whole node, with the datum counted at 10 km
// below the grid top. Depth 5.0 becomes 15.0 km, 15.0 * 5.75 = 86.25, row 86. Values that fall
// short of a node only through rounding, such as 12.2 * 10, must still reach it.
TEST(SetUp, SamplesSnapToTheNodeAtOrAboveThem)
{
    struct Case {
        const char* line;  // x and depth below the datum (km)
        float x;
        int col;
        float z;  // from the grid top
        int row;
    };
    const std::vector<Case> cases = {
        {"12.34 3.0", 12.3f, 123, 74 * 40.0f / 230.0f, 74},
        {"12.2 3.0", 12.2f, 122, 74 * 40.0f / 230.0f, 74},  // 12.2 * 10 falls a hair short of 122
        {"12.5 3.0", 12.5f, 125, 74 * 40.0f / 230.0f, 74},
        {"30.0 5.0", 30.0f, 300, 86 * 40.0f / 230.0f, 86},
        {"0.0 -10.0", 0.0f, 0, 0.0f, 0},  // the grid top
        {"100.0 29.9", 100.0f, 1000, 229 * 40.0f / 230.0f, 229},
        {"50.0 7.3913043", 50.0f, 500, 100 * 40.0f / 230.0f, 100},  // on a row, a hair short
    };
    Param2Values v;
    // The count has to agree with the sample lines, and the default samples are cleared so that
    // only the cases are read.
    v.nsamp = std::to_string(cases.size());
    v.samples.clear();
    for (const Case& c : cases) v.samples.push_back(c.line);
    ScratchDir dir;
    ExampleInputs in;
    in.param2 = param2_text(v);
    const Captured r = set_up_captured(dir.path(), in);
    const ModelState& s = *r.s;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.line);
        // The sample arrays count from 1, so case k is stored at k + 1. The positions read are
        // themselves replaced by those of the node, in km.
        EXPECT_FLOAT_EQ(s.p.sample_x[k + 1], c.x);
        EXPECT_FLOAT_EQ(s.samples.sample_col[k + 1], static_cast<float>(c.col));
        EXPECT_NEAR(s.p.sample_z[k + 1], c.z, 2e-6);
        EXPECT_FLOAT_EQ(s.samples.sample_row[k + 1], static_cast<float>(c.row));
    }
}

TEST(SetUp, GridsInsideTheFixedArrays)
{
    struct Case {
        const char* model_length;
        const char* model_depth;
        const char* fault_dip;
        int nj, j1, j2;
    };
    // The first case gives 40 / (0.1 * tan 28.1) = 749.1, so 749 rows. The second has a total
    // depth of 30 km, hence 561 rows, a datum row of 561 / 3 = 187 and a window that ends on the
    // base row.
    const std::vector<Case> cases = {
        {"100.", "30.", "28.1", 749, 187, 561},  // the most rows below 750
        {"100.", "20.", "28.1", 561, 187, 561},  // a window of 375 rows
        {"100.", "20.", "60.", 173, 57, 173},    // the window ends on the base row
        {"200.", "30.", "25.0", 428, 107, 321},  // the smallest dip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.model_length << " " << c.model_depth << " " << c.fault_dip);
        Param2Values v;
        v.model_length = c.model_length;
        v.model_depth = c.model_depth;
        v.fault_dip = c.fault_dip;
        // Both samples fit the smallest of these grids, 100 km long with a model_depth of 20 km,
        // so every case can share them.
        v.samples = {"30.0 5.0", "60.0 10.0"};
        ScratchDir dir;
        ExampleInputs in;
        in.param2 = param2_text(v);
        const Captured r = set_up_captured(dir.path(), in);
        EXPECT_EQ(r.s->grid.nj, c.nj);
        const heatramp::WindowRows w = heatramp::window_rows(*r.s);
        EXPECT_EQ(w.j1, c.j1);
        EXPECT_EQ(w.j2, c.j2);
        EXPECT_EQ(r.s->grid.jsurf, c.j1);
        EXPECT_EQ(crlf_lines(dir.path() / "geotherm.dat").size(),
                  static_cast<std::size_t>(c.nj - c.j1));
    }
}

TEST(SetUp, RunTime20Accepted)
{
    Param2Values v;
    v.run_time = "20";
    ScratchDir dir;
    ExampleInputs in;
    in.param2 = param2_text(v);
    const Captured r = set_up_captured(dir.path(), in);
    // The step dtage is 0.1, so a run of 20 needs 200 sampling steps. That is still accepted,
    // while 20.1 is refused below.
    EXPECT_EQ(r.s->grid.nage, 200.0f);
    EXPECT_EQ(r.s->fields.exhum_step(1, 0), 200.0f);
    // The mark for material that has not surfaced is run_time + 1, a time later than the end of
    // the run.
    EXPECT_EQ(r.s->fields.surf_time(5, 5), 21.0f);
}

// ------------------------------------------------------------ refusals

TEST(SetUpDeathTest, RefusedGrids)
{
    struct Case {
        const char* name;
        Param2Values v;
        const char* message;
    };
    auto with = [](const char* ml, const char* md, const char* dip) {
        Param2Values v;
        v.model_length = ml;
        v.model_depth = md;
        v.fault_dip = dip;
        return v;
    };
    Param2Values run_20_1;
    run_20_1.run_time = "20.1";
    Param2Values hot;
    // A negative depth turns the decay into growth: exp(30.087 / 0.001) overflows and takes tbase
    // with it.
    hot.heat_prod_depth = "-0.001";
    Param2Values thin_zone;
    // With this half-width the scale would be about 0.00986 / 1e-41 = 9.9e38, beyond the largest
    // single-precision value of 3.4e38.
    thin_zone.fault_halfwidth = "1e-41";
    // The row counts follow from the dip as in the example: 40 / (0.1 * tan 28) = 752.3. For the
    // 377-row window, 563 rows put the datum on row 187 and the window end on row 563. A length of
    // 10000 km leaves two rows, and 2 * 10 / 40 cuts to datum row 0.
    const std::vector<Case> cases = {
        {"run_time 20.1", run_20_1, "(^|\n)t sampling step \\(dtage\\) too small\n$"},
        {"752 rows at dip 28", with("100.", "30.", "28.0"),
         "^fault angle too small, nj exceed dimensions\n$"},
        {"1385 rows", with("50.", "30.", "30."), "^fault angle too small, nj exceed dimensions\n$"},
        {"window of 377 rows", with("100.", "20.", "28.05"),
         "^param2\\.in: the tracked window \\(datum to 20 km below\\) holds 377 rows, at most 376"},
        {"window below the base", with("100.", "15.", "60."),
         "^param2\\.in: model_depth must be at least 20 km: the tracked window ends on row 172, "
         "below the base row nj = 144\n$"},
        {"no row above the datum", with("10000.", "30.", "60."),
         "^param2\\.in: the datum falls on row jsurf = 0"},
        {"no row at all", with("100000.", "30.", "60."), "^param2\\.in: the grid gets nj = 0 rows"},
        {"dip 89.99", with("100.", "30.", "89.99"), "^param2\\.in: the grid gets nj = 0 rows"},
        {"base temperature beyond a real", hot,
         "^param2\\.in: set-up value tbase = .* is not a finite real"},
        {"frictional heating beyond a real", thin_zone,
         "^param2\\.in: set-up value shear_scale = .* is not a finite real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ExampleInputs in;
        in.param2 = param2_text(c.v);
        write_inputs(dir.path(), in);
        // Taken after the inputs are written and before the start-up, because the comparison needs
        // the state of the directory just ahead of the refused run.
        const EarlierTables earlier(dir.path());
        // The start-up runs in a child process, since it ends by exiting. Files it wrote would
        // still show up in the shared directory, which lets the parent check afterwards that a
        // refusal leaves the earlier tables alone.
        EXPECT_EXIT(start_up(dir.path()), testing::ExitedWithCode(1), c.message);
        earlier.expect_untouched();
    }
}

}  // namespace
