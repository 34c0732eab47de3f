// Regression: one small fixed run of heatramp compared, table by table, with
// the copies kept in tests/regression/expected/ (reviewed by hand when they
// were made; remade only with tests/regression/make_expected.sh).
//
// The case: the 100 km x 30 km section with a steep (80 degree) fault, so
// that the grid has 70 row intervals; two phases of fast footwall uplift
// (20 and 18 km/Myr) over 0.3 Myr, a vertical throw of about 5.6 km; 20 MPa
// of shear stress; two samples; three thermal-history samples.
//
// Every record must have the same length and the same text; a numeric field
// may differ by at most one unit in its last printed digit.  Asterisks,
// blanks, tabs, line ends and the record count are compared exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::bin;
using testing_support::crlf_lines;
using testing_support::run_program;
using testing_support::ScratchDir;

const fs::path case_dir = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "regression";

// Width of the fields of each table: F10.3 records, the F8.2 records of
// "chist2.dat", the F6.2 + tab pairs of "samp-pos2.dat", and the 15-column
// reals of the list-style tables.
std::size_t field_width(const std::string& table)
{
    if (table == "chist2.dat") return 8;
    if (table == "samp-pos2.dat") return 7;
    static const std::set<std::string> list_style = {"geotherm.dat", "surft2.dat",
                                                     "surface.dat",  "buoyforce.dat",
                                                     "mantleflex.dat", "FFT.dat"};
    return list_style.count(table) ? 15 : 10;
}

// The number in a field (blanks and tabs around it allowed), with the value
// of one unit in its last printed digit; nothing for a field that is not a
// number (text, asterisks).
struct Number {
    double value;
    double unit;
};
std::optional<Number> number_in(const std::string& field)
{
    const std::size_t b = field.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const std::size_t e = field.find_last_not_of(" \t");
    const std::string t = field.substr(b, e - b + 1);
    if (t.find_first_not_of("0123456789.+-E") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::nullopt;
    const std::size_t point = t.find('.');
    const std::size_t exp = t.find('E');
    const std::size_t mantissa_end = exp == std::string::npos ? t.size() : exp;
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa_end - point - 1);
    const int exponent = exp == std::string::npos ? 0 : std::atoi(t.c_str() + exp + 1);
    return Number{v, std::pow(10.0, exponent - decimals)};
}

// Compares two records field by field; returns a description of the first
// difference, or nothing.
std::optional<std::string> compare_record(const std::string& got, const std::string& want,
                                          std::size_t width)
{
    if (got.size() != want.size())
        return "length " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    for (std::size_t k = 0; k < got.size(); k += width) {
        const std::string g = got.substr(k, width), w = want.substr(k, width);
        if (g == w) continue;
        const std::string where = "field at column " + std::to_string(k + 1) + ": '" + g +
                                  "', expected '" + w + "'";
        for (std::size_t c = 0; c < g.size(); ++c)
            if ((g[c] == '\t') != (w[c] == '\t')) return where + " (separators)";
        const std::optional<Number> a = number_in(g), b = number_in(w);
        if (!a || !b) return where;
        const double unit = std::max(a->unit, b->unit);
        if (!(std::fabs(a->value - b->value) <= unit * (1.0 + 1e-9))) return where;
    }
    return std::nullopt;
}

std::set<std::string> tables_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".dat") names.insert(name);
    }
    return names;
}

TEST(Regression, FieldComparison)
{
    // The comparison itself: one unit in the last digit passes, two fail.
    EXPECT_FALSE(compare_record("   552.912", "   552.913", 10));
    EXPECT_TRUE(compare_record("   552.911", "   552.913", 10));
    EXPECT_FALSE(compare_record("  1.0000001E-02", "  1.0000000E-02", 15));
    EXPECT_TRUE(compare_record("  1.0000002E-02", "  1.0000000E-02", 15));
    EXPECT_FALSE(compare_record("  0.1000000    ", "  9.9999994E-02", 15));  // form changed
    EXPECT_TRUE(compare_record("**********", "   999.999", 10));
    EXPECT_TRUE(compare_record("   552.912", "   552.912 ", 10));
    EXPECT_TRUE(compare_record(" &", " %", 15));
    EXPECT_TRUE(compare_record(" 45.00\t", " 45.00 ", 7));
}

TEST(Regression, FixedCaseMatchesTheExpectedTables)
{
    ScratchDir dir;
    for (const char* input : {"param2.in", "vhist2.in", "Denflex.in"})
        fs::copy_file(case_dir / input, dir.path() / input);
    const testing_support::RunResult r = run_program(bin("heatramp"), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "END without AGE Matrix Calculation\n");

    const fs::path expected = case_dir / "expected";
    const std::set<std::string> want = tables_in(expected);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(tables_in(dir.path()), want);

    for (const std::string& table : want) {
        if (!fs::exists(dir.path() / table)) continue;
        const std::vector<std::string> got = crlf_lines(dir.path() / table);
        const std::vector<std::string> exp = crlf_lines(expected / table);
        EXPECT_EQ(got.size(), exp.size()) << table;
        const std::size_t width = field_width(table);
        int reported = 0;
        for (std::size_t k = 0; k < std::min(got.size(), exp.size()) && reported < 3; ++k) {
            if (const auto diff = compare_record(got[k], exp[k], width)) {
                ADD_FAILURE() << table << " line " << k + 1 << ": " << *diff;
                ++reported;
            }
        }
    }
}

} // namespace
