// The record I/O layer: list-style and fixed-field writers byte for byte,
// free-form and fixed-field readers, CR LF files, stops and their statuses.
#include "recordio/recordio.h"

#include "support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace rio;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

namespace {

// The writer appends to its string, so starting from an empty one isolates a single field, blanks
// included, for a byte-for-byte comparison.
std::string list_real(float v)
{
    std::string s;
    append_list_real(s, v);
    return s;
}

// Here w is the full field width, with sign and point counted, and d the number of decimals, as in
// the F notation the failure message prints.
std::string fixed_real(float v, int w, int d)
{
    std::string s;
    append_fixed_real(s, v, w, d);
    return s;
}

// The sink keeps one string per finished record, without a line end. The result can therefore be
// compared directly with a vector of expected lines, and the line breaks chosen by list_write show
// up as separate elements.
std::vector<std::string> list_lines(std::initializer_list<ListItem> values)
{
    StringSink sink;
    list_write(sink, values);
    return sink.records;
}

// A file in a fresh folder holding `text`, opened for reading.
struct InputText {
    // Must stay declared before path: members are built in declaration order, and the initializer
    // of path already calls dir.path().
    ScratchDir dir;
    std::string path;
    // The name matters to the tests that check messages, since those messages quote the file name;
    // the other tests can take the default.
    explicit InputText(const std::string& text, const char* name = "param.in")
        : path((dir.path() / name).string())
    {
        write_file(path, text);
    }
};

} // namespace

// ---------------------------------------------------------------- list-style write

TEST(ListStyleWrite, RealsInFifteenCharacters)
{
    struct Case {
        float v;
        const char* text;
    };
    // Values that round to at least 0.1 and less than 1e7 get seven significant digits in plain
    // form and four trailing blanks; the others get the exponent form, whose eighth digit is a
    // filler 0. For the ties, 12345675 lies halfway between 1.234567 and 1.234568 and goes to the
    // even 8, while 12345665 stays at the even 6.
    const Case cases[] = {
        {1.0f, "   1.000000    "},
        {0.5f, "  0.5000000    "},
        {123.456f, "   123.4560    "},
        {1234567.0f, "   1234567.    "},
        {0.0f, "  0.0000000E+00"},
        {0.01f, "  1.0000000E-02"}, // 0.0099999998 rounds up to seven digits
        {-25000000.0f, " -2.5000000E+07"},
        {10000000.0f, "  1.0000000E+07"},
        {9999999.0f, "   9999999.    "},
        {-1.0f, "  -1.000000    "},
        {-0.5f, " -0.5000000    "},
        {0.1f, "  0.1000000    "},
        {0.099999994f, "  9.9999990E-02"}, // the float just below 0.1
        {-0.0f, " -0.0000000E+00"},        // negative zero keeps its sign
        {1.0e-30f, "  1.0000000E-30"},
        {3.4028235e38f, "  3.4028230E+38"},
        {1.0e-45f, "  1.4012980E-45"}, // smallest subnormal
        {12345675.0f, "  1.2345680E+07"}, // exact tie: to even
        {12345665.0f, "  1.2345660E+07"},
        {9999999.5e-7f, "  0.9999999    "},
        {2.0f / 3.0f, "  0.6666667    "},
        {-273.15f, "  -273.1500    "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list_real(c.v), c.text) << "value " << c.v;
    }
}

// The seven significant digits agree with the C library's correctly rounded
// %.6e over a sweep of the whole float range, and the form follows the
// rounded magnitude.
TEST(ListStyleWrite, RealDigitsMatchCorrectRounding)
{
    std::vector<float> values;
    // Walks the bit patterns of the positive floats from the smallest subnormal up to, but not
    // including, 0x7f800000, which is infinity. The stride leaves about twenty thousand values
    // spread over all magnitudes.
    for (std::uint64_t bits = 1; bits < 0x7f800000u; bits += 104729) {
        float f;
        const auto b = static_cast<std::uint32_t>(bits);
        // Copies the bits instead of converting the number: pattern 1 must become the smallest
        // subnormal, not 1.0f.
        std::memcpy(&f, &b, sizeof f);
        values.push_back(f);
    }
    // Powers of ten are where rounding can carry into a new digit and where the exponent changes.
    // The range also covers 0.1 and 1e7, the two places where the written form switches.
    for (int k = -40; k <= 38; ++k) {
        float p = std::pow(10.0f, static_cast<float>(k));
        float lo = p, hi = p;
        // The first pass stores the power itself twice; the next three add its neighbours on both
        // sides. Even at 1e38 the upward steps stay finite.
        for (int n = 0; n < 4; ++n) {
            values.push_back(lo);
            values.push_back(hi);
            lo = std::nextafter(lo, 0.0f);
            hi = std::nextafter(hi, std::numeric_limits<float>::infinity());
        }
    }
    for (float v : values) {
        const std::string s = list_real(v);
        ASSERT_EQ(s.size(), 15u);
        char ref[32];
        // One digit before the point and six after it make the same seven significant digits the
        // writer promises.
        std::snprintf(ref, sizeof ref, "%.6e", static_cast<double>(v));
        const double rounded = std::strtod(ref, nullptr);
        // Both texts are parsed back before comparing, so differences of layout, such as the
        // filler zero or the blanks, do not count. Equal decimal values give equal doubles.
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), rounded) << s << " for " << ref;
        // The form is judged from the rounded value, not from v. For 0.1f the reference text is
        // 1.000000e-01, which parses to the same double as the literal 0.1, so the lower bound has
        // to be inclusive.
        const bool fixed = rounded >= 0.1 && rounded < 1.0e7;
        EXPECT_EQ(s.find('E') == std::string::npos, fixed) << s;
    }
}

TEST(ListStyleWrite, IntegersInTwelveCharacters)
{
    // All four calls append to one string, which also shows that earlier text is left alone. The
    // smallest int needs eleven characters, so it still keeps one leading blank in its field of
    // twelve.
    std::string s;
    append_list_integer(s, -5);
    append_list_integer(s, 0);
    append_list_integer(s, 2147483647);
    append_list_integer(s, std::numeric_limits<int>::min());
    EXPECT_EQ(s, "          -5"
                 "           0"
                 "  2147483647"
                 " -2147483648");
}

TEST(ListStyleWrite, LinesWrapTextAndBlanks)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<std::string> got;
        V expected;
    };
    const std::string five(75, 'x');
    // Five reals fill 75 columns and a sixth would need 90, so it wraps; six integers fill 72 and
    // a seventh would need 84. After five reals, a blank and "abc" end at column 79 and stay,
    // while a blank and "abcde" would end at 81 and move down. A text directly after another text
    // gets no blank, which is how "fgh" joins "abcde" on the new line.
    const Case cases[] = {
        {"six reals wrap after five",
         list_lines({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}),
         {"   1.000000       2.000000       3.000000       4.000000       5.000000    ",
          "   6.000000    "}},
        {"seven integers wrap after six",
         list_lines({1, 2, 3, 4, 5, 6, 7}),
         {"           1           2           3           4           5           6",
          "           7"}},
        {"a seven-character label before a real",
         list_lines({"tempera", 25.0f}),
         {" tempera   25.00000    "}},
        {"text after a numeric value gets a blank, texts are joined",
         list_lines({3, "ab", "cd", 1.5f, "e"}),
         {"           3 abcd   1.500000     e"}},
        {"text that does not fit starts the next line with its blank",
         list_lines({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, "abcde", "fgh"}),
         {"   1.000000       2.000000       3.000000       4.000000       5.000000    ",
          " abcdefgh"}},
        {"text that fits ends the line at 79",
         list_lines({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, "abc"}),
         {"   1.000000       2.000000       3.000000       4.000000       5.000000     abc"}},
        {"an integer fits in the last 12 columns",
         list_lines({1.0f, 2.0f, 3.0f, 4.0f, 7, 8}),
         {"   1.000000       2.000000       3.000000       4.000000               7",
          "           8"}},
        {"a prompt keeps its trailing blanks", list_lines({"Enter t:  "}), {" Enter t:  "}},
        {"an empty statement writes one blank", list_lines({}), {" "}},
        {"a double is written as its float", list_lines({0.1}), {"  0.1000000    "}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// ---------------------------------------------------------------- fixed-field write

TEST(FixedFieldWrite, RealFields)
{
    struct Case {
        float v;
        int w, d;
        const char* text;
    };
    // Sign, digits, point and decimals must all fit in w columns, or the whole field becomes
    // asterisks. A zero before the point is given up first: 0.5 with three decimals is 0.500 in
    // five columns and .500 in four, but -0.5 still needs five for -.500. Rounding works on the
    // exact value of the float, and infinity and NaN fill the field with asterisks too.
    const Case cases[] = {
        {123456.789f, 10, 3, "123456.789"}, // needs all ten columns
        {1234567.0f, 10, 3, "**********"},  // needs eleven
        {6.75f, 10, 3, "     6.750"},
        {-1.0f, 10, 3, "    -1.000"},
        {0.0f, 10, 3, "     0.000"},
        {-0.0001f, 10, 3, "    -0.000"}, // sign of a negative that rounds to zero
        {0.5f, 5, 3, "0.500"},
        {0.5f, 4, 3, ".500"}, // no room for the leading 0
        {-0.5f, 5, 3, "-.500"},
        {-0.5f, 6, 3, "-0.500"},
        {-0.5f, 4, 3, "****"},
        {0.125f, 6, 2, "  0.12"}, // exact tie: to even
        {0.375f, 6, 2, "  0.38"},
        {1.005f, 6, 2, "  1.00"}, // 1.00499999523 below the tie
        {2.5f, 4, 0, "  2."},
        {3.5f, 4, 0, "  4."},
        {0.4f, 3, 0, " 0."},
        {-999.9996f, 8, 3, "********"}, // rounds to -1000.000
        {999.9996f, 8, 3, "1000.000"},
        {25.0f, 8, 2, "   25.00"},
        {1.0e10f, 15, 3, "10000000000.000"}, // large value, exact decimal expansion
        {0.1f, 14, 10, "  0.1000000015"},    // many decimals
        {-3.0e38f, 10, 3, "**********"},
        {std::numeric_limits<float>::infinity(), 6, 2, "******"},
        {std::numeric_limits<float>::quiet_NaN(), 6, 2, "******"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed_real(c.v, c.w, c.d), c.text) << c.v << " F" << c.w << "." << c.d;
}

TEST(FixedFieldWrite, LayoutsParse)
{
    struct Case {
        const char* notation;
        std::size_t fields;
        std::size_t reuse_from;
    };
    // Repeat counts are unrolled, so fields counts the copies, while a skip such as 3X is one
    // field whatever its width. In the last case that makes 2 + 1 + 4 * 2 = 11 fields, and reuse
    // starts at index 3, where the last group begins. A count without parentheses, as in
    // 1001F10.3, is no group, so reuse starts at 0.
    const Case cases[] = {
        {"1001F10.3", 1001, 0},
        {"50F8.2", 50, 0},
        {"20(F6.2,A1,F6.2,A1)", 80, 0},
        {"1X,1000F10.3", 1001, 0},
        {"F10.3", 1, 0},
        {"1X, 2(F5.1), A3", 4, 1},
        {"2(F5.1),3X,4(A2,F3.0)", 11, 3},
    };
    for (const Case& c : cases) {
        const Layout l = Layout::parse(c.notation);
        EXPECT_EQ(l.fields().size(), c.fields) << c.notation;
        EXPECT_EQ(l.reuse_from(), c.reuse_from) << c.notation;
    }
    const Layout l = Layout::parse("1X,2(F6.2,A1)");
    // An assertion rather than an expectation, because the lines below index into the list. The
    // five fields are the skip and two copies of the pair real, text.
    ASSERT_EQ(l.fields().size(), 5u);
    EXPECT_EQ(l.fields()[0].kind, Layout::Kind::skip);
    EXPECT_EQ(l.fields()[0].width, 1);
    // Index 3 is the real of the second copy, so this checks that unrolling a group carries width
    // and decimals along.
    EXPECT_EQ(l.fields()[3].kind, Layout::Kind::real);
    EXPECT_EQ(l.fields()[3].width, 6);
    EXPECT_EQ(l.fields()[3].decimals, 2);
    EXPECT_EQ(l.fields()[4].kind, Layout::Kind::text);
}

TEST(FixedFieldWriteDeathTest, MalformedLayoutIsAProgramFault)
{
    // In order: no decimals, a count without a field, an unclosed group, an unknown letter, a
    // trailing comma, and a layout made of a skip alone, which has no field to take a value. Each
    // must end the process with a message that mentions the layout.
    for (const char* bad : {"F10", "10", "3(F4.1", "Q5", "F4.1,", "2X"})
        EXPECT_DEATH(Layout::parse(bad), "layout") << bad;
}

TEST(FixedFieldWrite, LinesAndLayoutReuse)
{
    {
        // 1001 values of 1001F10.3: one line of 10010 characters.
        StringSink sink;
        // 1001 fields of 10 columns give the 10010 characters checked below; a fixed-field record
        // is not wrapped the way list-style lines are.
        std::vector<float> v(1001, 1.5f);
        write_fixed(sink, Layout::parse("1001F10.3"), v);
        ASSERT_EQ(sink.records.size(), 1u);
        EXPECT_EQ(sink.records[0].size(), 10010u);
        EXPECT_EQ(sink.records[0].substr(0, 20), "     1.500     1.500");
    }
    {
        // 120 values through 50F8.2: lines of 50, 50 and 20 fields.
        StringSink sink;
        // The values equal their index, so the start of a record tells which value it begins with:
        // the second one must open with 50.00.
        std::vector<float> v(120);
        for (int k = 0; k < 120; ++k) v[k] = static_cast<float>(k);
        write_fixed(sink, Layout::parse("50F8.2"), v);
        ASSERT_EQ(sink.records.size(), 3u);
        EXPECT_EQ(sink.records[0].size(), 400u);
        EXPECT_EQ(sink.records[1].substr(0, 8), "   50.00");
        // The expected last record is built from the single-field writer: 20 fields of 8 columns,
        // with no padding for the 30 fields left over.
        EXPECT_EQ(sink.records[2], [] {
            std::string s;
            for (int k = 100; k < 120; ++k) append_fixed_real(s, static_cast<float>(k), 8, 2);
            return s;
        }());
    }
    {
        // Tab-separated pairs, twenty to a line; the last line ends after its last field.
        StringSink sink;
        // 45 pairs make 180 items against 80 fields per pass, so the records take 80, 80 and 20
        // items. A pair is 6 + 1 + 6 + 1 = 14 characters wide, which gives 280 for a full line and
        // 70 for the last.
        std::vector<FixedItem> items;
        for (int k = 0; k < 45; ++k) {
            items.emplace_back(static_cast<float>(k));
            items.emplace_back("\t");
            items.emplace_back(-static_cast<float>(k)); // -0.0 keeps its sign
            items.emplace_back("\t");
        }
        write_fixed(sink, Layout::parse("20(F6.2,A1,F6.2,A1)"), items);
        ASSERT_EQ(sink.records.size(), 3u);
        EXPECT_EQ(sink.records[0].size(), 20u * 14u);
        EXPECT_EQ(sink.records[0].substr(0, 28), "  0.00\t -0.00\t  1.00\t -1.00\t");
        EXPECT_EQ(sink.records[2].size(), 5u * 14u);
        EXPECT_EQ(sink.records[2].substr(0, 14), " 40.00\t-40.00\t");
    }
    struct Case {
        const char* layout;
        std::vector<float> values;
        std::vector<std::string> lines;
    };
    // In the first case seven values go out as 3, 3 and 1, and the leading blank appears on the
    // first line alone because reuse begins at the group. A skip is held back until another value
    // needs the position after it. An empty list still writes one record, an empty one.
    const Case cases[] = {
        // reuse from the last top-level group, not from the leading 1X
        {"1X,3(F4.1)", {1, 2, 3, 4, 5, 6, 7}, {"  1.0 2.0 3.0", " 4.0 5.0 6.0", " 7.0"}},
        // no group: reuse from the start
        {"1X,F4.1", {1, 2}, {"  1.0", "  2.0"}},
        // a trailing skip writes nothing when no value follows
        {"F4.1,2X", {1}, {" 1.0"}},
        {"F4.1,2X,F4.1", {1, 2}, {" 1.0   2.0"}},
        // fewer values than fields: the line ends after the last one written
        {"1001F10.3", {6.75f, -1.0f}, {"     6.750    -1.000"}},
        {"F10.3", {}, {""}},
    };
    for (const Case& c : cases) {
        StringSink sink;
        write_fixed(sink, Layout::parse(c.layout), c.values);
        EXPECT_EQ(sink.records, c.lines) << c.layout;
    }
    {
        StringSink sink;
        // Text is cut to its field, "abcd" to "abc", and shorter text is set to the right, "x" to
        // two blanks and x. 22.25 is an exact tie and goes to the even 22.2.
        write_fixed(sink, Layout::parse("2(A3,F5.1)"), {"abcd", 1.0f, "x", 22.25f});
        EXPECT_EQ(sink.records, std::vector<std::string>{"abc  1.0  x 22.2"});
    }
}

// ---------------------------------------------------------------- fixed-field read

TEST(FixedFieldRead, FieldTexts)
{
    struct Case {
        const char* field;
        int d;
        bool ok;
        float value;
    };
    // Without a point the last d digits are decimals, so 12345 with d = 3 is 12.345. An exponent
    // applies after that: 15E1 is 0.015 * 10 = 0.15. An exponent may start with E, D or just its
    // sign. A field of blanks, or an empty one, is zero and no error, but a tab does not count as
    // a blank.
    const Case cases[] = {
        {"          ", 3, true, 0.0f},
        {"", 3, true, 0.0f},
        {"     12345", 3, true, 12.345f},
        {"12345     ", 3, true, 12.345f}, // blanks are ignored, not zeros
        {"1 2 3 4 5 ", 3, true, 12.345f},
        {"         5", 3, true, 0.005f},
        {"    -1.000", 3, true, -1.0f},
        {"     6.750", 3, true, 6.75f},
        {"   6.75   ", 3, true, 6.75f}, // an explicit point overrides d
        {"      -25.", 3, true, -25.0f},
        {"    1.5E2 ", 3, true, 150.0f},
        {"   1.5D+02", 3, true, 150.0f},
        {"    1.5+02", 3, true, 150.0f},
        {"      15E1", 3, true, 0.15f}, // implied decimals, then the exponent
        {"    +0.125", 3, true, 0.125f},
        {"       abc", 3, false, 0.0f},
        {"    1.2.3 ", 3, false, 0.0f},
        {"         -", 3, false, 0.0f},
        {"    1.5E  ", 3, false, 0.0f},
        {"\t1.0", 3, false, 0.0f},
    };
    for (const Case& c : cases) {
        // A start value that none of the cases expects, so a parser that reports success without
        // storing anything is caught, even where the answer is 0.
        float v = -99.0f;
        EXPECT_EQ(parse_fixed_real(c.field, c.d, v), c.ok) << '"' << c.field << '"';
        // After a refused field the content of v is left open; the test asks just for the false
        // result.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.field << '"';
        }
    }
}

TEST(FixedFieldRead, LinesShortLinesAndEndOfFile)
{
    InputText t("  1.0  2.0\r\n"   // CR LF line
                "   3.5\n"         // short line, LF only
                " 12345    7\r\n", // implied decimals
                "table.dat");
    InputFile in(t.path);
    // Column 1 is skipped and the fields cover columns 2-6, 7-11 and 12-16. On the third line
    // these hold 12345, then 7 behind blanks, then nothing, which gives 1234.5, 0.7 and 0.
    const Layout l = Layout::parse("1X,3F5.1");
    // Filled with -9 so that the zeros expected below prove the reader stored a value for missing
    // columns instead of skipping the destination.
    float v[3] = {-9, -9, -9};
    ASSERT_EQ(read_fixed(in, l, v), ReadStatus::ok);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 0.0f); // missing columns read as blanks
    ASSERT_EQ(read_fixed(in, l, v), ReadStatus::ok);
    EXPECT_EQ(v[0], 3.5f);
    EXPECT_EQ(v[1], 0.0f);
    ASSERT_EQ(read_fixed(in, l, v), ReadStatus::ok);
    EXPECT_EQ(v[0], 1234.5f);
    EXPECT_EQ(v[1], 0.7f);
    // Running out of lines comes back as a status here; the process is not ended.
    EXPECT_EQ(read_fixed(in, l, v), ReadStatus::end_of_file);
}

TEST(FixedFieldRead, ValuesRemainingReadTheNextLine)
{
    InputText t(" 1.0 2.0\r\n 3.0 4.0\r\n 5.0\r\n");
    InputFile in(t.path);
    float v[5] = {};
    // Five values through two fields per line take three lines, 2 + 2 + 1, in a single call. The
    // array size decides how much is read, not the layout.
    ASSERT_EQ(read_fixed(in, Layout::parse("2F4.1"), v), ReadStatus::ok);
    EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{1, 2, 3, 4, 5}));
    float w[1];
    // The call above used up all three lines, so even one more value finds the end of the file.
    EXPECT_EQ(read_fixed(in, Layout::parse("F4.1"), w), ReadStatus::end_of_file);
}

TEST(FixedFieldRead, NotANumberIsAnError)
{
    InputText t("   1.0   x.5\r\n", "thist.dat");
    InputFile in(t.path);
    float v[2];
    // The second field covers columns 7-12 and holds x.5, which is no number. The reader returns
    // error, and last_read_problem must quote the offending text.
    EXPECT_EQ(read_fixed(in, Layout::parse("2F6.1"), v), ReadStatus::error);
    EXPECT_NE(last_read_problem().find("x.5"), std::string::npos) << last_read_problem();
}

// A 1001F10.3 table line written by the writer reads back through 1X,1000F10.3.
TEST(FixedFieldRead, ReadsBackTheWritersTable)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "thist.dat").string();
    // The values must survive three decimals exactly, since they are compared with equality later:
    // 6.75, -1 and multiples of 0.125 all do.
    std::vector<float> v(1001);
    for (int k = 0; k < 1001; ++k)
        v[k] = (k % 3 == 0) ? 6.75f : (k % 3 == 1 ? -1.0f : static_cast<float>(k) * 0.125f);
    {
        OutputFile out(path);
        write_fixed(out, Layout::parse("1001F10.3"), v);
        write_fixed(out, Layout::parse("1001F10.3"), v);
        // The file has to be complete on disk before the InputFile below opens it, so it is closed
        // explicitly inside this block.
        out.close();
    }
    InputFile in(path);
    // Skipping one column shifts the reading fields by one against the written ones: a field holds
    // the last nine columns of its number and the first column of the next. This works because the
    // numbers here are short enough to leave that first column blank. A written number filling all
    // ten columns would lose its first character and disturb the field before it.
    const Layout l = Layout::parse("1X,1000F10.3");
    for (int line = 0; line < 2; ++line) {
        std::vector<float> back(1000, -99.0f);
        ASSERT_EQ(read_fixed(in, l, back), ReadStatus::ok);
        for (int k = 0; k < 1000; ++k) ASSERT_EQ(back[k], v[k]) << "field " << k;
    }
    std::vector<float> back(1000);
    EXPECT_EQ(read_fixed(in, l, back), ReadStatus::end_of_file);
}

// ---------------------------------------------------------------- free-form read

TEST(FreeFormRead, RealStatements)
{
    // Marks destinations that must stay untouched, by null values, after a slash, or after an
    // error or the end of the file. None of the inputs contains 99, so a stored value cannot be
    // mistaken for it.
    constexpr float keep = 99.0f;
    struct Case {
        const char* what;
        const char* input;
        int n;
        ReadStatus status;
        std::vector<float> values;
    };
    // Items before a bad one are already stored when the error is returned: "1 x" leaves 1 and the
    // mark. A slash or a null value still counts as ok. Too small a number quietly becomes 0, but
    // one too large is an error. 16777217 is 2^24 + 1, which a float cannot hold, so it reads as
    // 16777216.
    const Case cases[] = {
        {"value and label", "30.  model depth (km)\n", 1, ReadStatus::ok, {30}},
        {"blank lines passed over", "\n  \n\t\n  7.5\n", 1, ReadStatus::ok, {7.5f}},
        {"continued over lines", "1 2\n3 4\n", 3, ReadStatus::ok, {1, 2, 3}},
        {"comma separators", "1, 2 ,3,4\n", 3, ReadStatus::ok, {1, 2, 3}},
        {"tab separators", "1\t2\t\t3\n", 3, ReadStatus::ok, {1, 2, 3}},
        {"comma at line end", "1,\n2,3\n", 3, ReadStatus::ok, {1, 2, 3}},
        {"null value", "1,,3\n", 3, ReadStatus::ok, {1, keep, 3}},
        {"null value with blanks", "1 , , 3\n", 3, ReadStatus::ok, {1, keep, 3}},
        {"leading null value", ",2,3\n", 3, ReadStatus::ok, {keep, 2, 3}},
        {"slash ends the statement", "1 2 / 3\n", 3, ReadStatus::ok, {1, 2, keep}},
        {"slash first", "/\n", 2, ReadStatus::ok, {keep, keep}},
        {"repeat r*v", "3*2.5\n", 3, ReadStatus::ok, {2.5f, 2.5f, 2.5f}},
        {"repeat r* gives nulls", "2* 4\n", 3, ReadStatus::ok, {keep, keep, 4}},
        {"repeat r*, then comma", "2*,4\n", 3, ReadStatus::ok, {keep, keep, 4}},
        {"repeat beyond the list", "5*1\n", 2, ReadStatus::ok, {1, 1}},
        {"number forms", ".5 30. +7 -4 1e3\n", 5, ReadStatus::ok, {0.5f, 30, 7, -4, 1000}},
        {"D exponents", "2.5D-1 1d2 1.5E+1 -2.e-1\n", 4, ReadStatus::ok, {0.25f, 100, 15, -0.2f}},
        {"nearest float", "0.1 16777217 3.4028235e38\n", 3, ReadStatus::ok,
         {0.1f, 16777216.0f, 3.4028235e38f}},
        {"below the float range reads as zero", "1e-50\n", 1, ReadStatus::ok, {0.0f}},
        {"CR LF input", "1 2\r\n3\r\n", 3, ReadStatus::ok, {1, 2, 3}},
        {"CR LF value alone", "4.0\r\n", 1, ReadStatus::ok, {4}},
        {"last line without line end", "5", 1, ReadStatus::ok, {5}},
        {"a letter", "1 x\n", 2, ReadStatus::error, {1, keep}},
        {"a second point", "1.2.3\n", 1, ReadStatus::error, {keep}},
        {"word glued to the value", "30.model\n", 1, ReadStatus::error, {keep}},
        {"exponent without digits", "1e\n", 1, ReadStatus::error, {keep}},
        {"beyond the float range", "1e39\n", 1, ReadStatus::error, {keep}},
        {"a sign alone", "- 1\n", 1, ReadStatus::error, {keep}},
        {"quoted text in a real", "'1.0'\n", 1, ReadStatus::error, {keep}},
        {"a word", "inf\n", 1, ReadStatus::error, {keep}},
        {"end of file", "1 2\n", 3, ReadStatus::end_of_file, {1, 2, keep}},
        {"empty file", "", 1, ReadStatus::end_of_file, {keep}},
        {"only blank lines", "\n\n", 1, ReadStatus::end_of_file, {keep}},
    };
    for (const Case& c : cases) {
        InputText t(c.input);
        InputFile in(t.path);
        float v[5] = {keep, keep, keep, keep, keep};
        ReadStatus st = ReadStatus::ok;
        // The destinations are passed as a braced list, whose length is fixed when the code is
        // compiled, so each count needs its own call. A case with more than five values would also
        // need a larger v.
        switch (c.n) {
        case 1: st = read_free(in, {v[0]}); break;
        case 2: st = read_free(in, {v[0], v[1]}); break;
        case 3: st = read_free(in, {v[0], v[1], v[2]}); break;
        case 4: st = read_free(in, {v[0], v[1], v[2], v[3]}); break;
        default: st = read_free(in, {v[0], v[1], v[2], v[3], v[4]}); break;
        }
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_EQ(std::vector<float>(v, v + c.n), c.values) << c.what;
    }
}

TEST(FreeFormRead, EachStatementStartsOnTheNextLine)
{
    // The first statement needs three values and therefore takes two lines. What is left on a line
    // after the last value is dropped unread, so the word "rest" causes no error, and the blank
    // line before the 7 is passed over.
    InputText t("1 2\n3 4\n5 6  rest\n\n   7\n");
    InputFile in(t.path);
    float a = 0, b = 0, c = 0;
    ASSERT_EQ(read_free(in, {a, b, c}), ReadStatus::ok);
    EXPECT_EQ(c, 3.0f); // the 4 is ignored
    ASSERT_EQ(read_free(in, {a}), ReadStatus::ok);
    EXPECT_EQ(a, 5.0f); // not 4, not 6
    ASSERT_EQ(read_free(in, {a}), ReadStatus::ok);
    EXPECT_EQ(a, 7.0f);
    // At the end of the file the destination keeps its former value, as the next line checks.
    EXPECT_EQ(read_free(in, {a}), ReadStatus::end_of_file);
    EXPECT_EQ(a, 7.0f);
}

TEST(FreeFormRead, IntegersTextsAndMixedStatements)
{
    {
        InputText t("-5 +3 7\n2*9 1.5\n2147483647 2147483648\n");
        InputFile in(t.path);
        int i = 0, j = 0, k = 0;
        ASSERT_EQ(read_free(in, {i, j, k}), ReadStatus::ok);
        EXPECT_EQ(i, -5);
        EXPECT_EQ(j, 3);
        EXPECT_EQ(k, 7);
        // The repeat 2*9 has already filled i and j when 1.5 is refused, so those two change and k
        // keeps the 7 from the first line.
        EXPECT_EQ(read_free(in, {i, j, k}), ReadStatus::error); // 1.5 is not an integer
        EXPECT_EQ(i, 9);
        EXPECT_EQ(j, 9);
        EXPECT_EQ(k, 7);
        // The failed statement has used up its line, so this one starts on the third. 2147483647
        // still fits and is stored; the next number is one too many.
        EXPECT_EQ(read_free(in, {i, j}), ReadStatus::error); // beyond the 4-byte range
        EXPECT_EQ(i, 2147483647);
    }
    struct Case {
        const char* input;
        int length;
        const char* first;
        const char* second;
    };
    // A text is cut or padded with blanks to the length of its destination: "hello world" becomes
    // "hello wo" at 8. Quotes allow blanks inside a value, and a doubled quote stands for one.
    // Without quotes a blank, a comma or a slash ends the text.
    const Case cases[] = {
        {"'hello world' abc\n", 8, "hello wo", "abc     "},
        {"\"it's\",x\n", 6, "it's  ", "x     "},
        {"'don''t' y\n", 6, "don't ", "y     "},
        {"geotherm.dat, out.dat  answer file\n", 12, "geotherm.dat", "out.dat     "},
        {"a/b c\n", 3, "a  ", "--"}, // the slash ends the statement
        {"name\r\nnext\r\n", 5, "name ", "next "}, // the CR is not part of the value
        {"  y\n\n  n  \n", 1, "y", "n"},
        {"2*ab\n", 2, "ab", "ab"},
    };
    for (const Case& c : cases) {
        InputText t(c.input);
        InputFile in(t.path);
        // The dashes show whether a destination was reached: after "a/b c" the second one still
        // holds them, because the slash ended the statement.
        std::string s1 = "--", s2 = "--";
        ASSERT_EQ(read_free(in, {TextDest{&s1, c.length}, TextDest{&s2, c.length}}), ReadStatus::ok)
            << c.input;
        EXPECT_EQ(s1, c.first) << c.input;
        EXPECT_EQ(s2, c.second) << c.input;
    }
    {
        InputText t("10, 2.5 'files.lst' extra\n'open quote\n");
        InputFile in(t.path);
        int n = 0;
        float r = 0;
        std::string s;
        // One statement may mix integer, real and text destinations; each item is read by the
        // rules of the destination it meets.
        ASSERT_EQ(read_free(in, {n, r, TextDest{&s, 10}}), ReadStatus::ok);
        EXPECT_EQ(n, 10);
        EXPECT_EQ(r, 2.5f);
        EXPECT_EQ(s, "files.lst ");
        // The second line opens a quote that is not closed before the file ends. This counts as an
        // error, not as the end of the file.
        EXPECT_EQ(read_free(in, {TextDest{&s, 10}}), ReadStatus::error);
    }
}

TEST(FreeFormReadDeathTest, TreatmentsOfErrorsAndEndOfFile)
{
    // The second character is the letter O, not a zero, so the text looks like a number but is
    // refused.
    InputText bad("3O.\n", "param2.in");
    InputText empty("", "param2.in");
    float x = 0;
    // The statement runs in a child process, since read_free_plain ends the run on a bad item. The
    // message must name the file, the line and the text as it was typed.
    EXPECT_EXIT(
        {
            InputFile in(bad.path);
            read_free_plain(in, {x});
        },
        ::testing::ExitedWithCode(exit_runtime_error), "run-time error: .*param2.in: line 1: \"3O.\" is not a number");
    EXPECT_EXIT(
        {
            InputFile in(empty.path);
            read_free_plain(in, {x});
        },
        ::testing::ExitedWithCode(exit_runtime_error), "param2.in: end of file");
    // read_free_err leaves just one of the two failures to its caller: the end of the file still
    // ends the run here, while a bad item returns false below.
    EXPECT_EXIT(
        {
            InputFile in(empty.path);
            read_free_err(in, {x});
        },
        ::testing::ExitedWithCode(exit_runtime_error), "param2.in: end of file");
    {
        InputFile in(bad.path);
        EXPECT_FALSE(read_free_err(in, {x})); // the error branch is the caller's
    }
    EXPECT_EXIT(InputFile("no_such_file.in"), ::testing::ExitedWithCode(exit_runtime_error),
                "no_such_file.in");
    // Standard input is redirected inside the child, so the tests that follow keep theirs. If the
    // redirection fails, abort ends the child in a way that does not match the expected status,
    // and the failure cannot pass for a success.
    EXPECT_EXIT(
        {
            if (!std::freopen(empty.path.c_str(), "rb", stdin)) std::abort();
            read_free_plain(InputFile::standard_input(), {x});
        },
        ::testing::ExitedWithCode(exit_runtime_error), "standard input: end of file");
}

// ---------------------------------------------------------------- files and the console

TEST(OutputFiles, RecordsEndWithCrLf)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "geotherm.dat").string();
    {
        OutputFile out(path);
        // Far longer than the second writing, so an open that did not drop the old contents would
        // leave a tail behind and fail the comparison below.
        for (int k = 0; k < 3000; ++k) list_write(out, {"padding line", k}); // longer than before
    }
    {
        OutputFile out(path); // replaces the contents
        list_write(out, {1.0f, 2});
        list_write(out, {"x"});
        write_fixed(out, Layout::parse("2F5.1"), std::vector<float>{1.5f, -2.0f});
        out.close();
        EXPECT_FALSE(out.is_open());
    }
    // The first record is a real of 15 columns followed by an integer of 12. All three records end
    // in CR LF, whichever of the two writers made them.
    EXPECT_EQ(read_file(path), "   1.000000               2\r\n x\r\n  1.5 -2.0\r\n");
    EXPECT_EQ(testing_support::crlf_lines(path).size(), 3u);
}

TEST(OutputFiles, ConsoleRecordsEndWithLineFeed)
{
    testing::internal::CaptureStdout();
    // The console takes the same statements as a file, with the leading blank of list-style
    // output, but ends its records with LF alone.
    list_write(console(), {"Enter the model length:"});
    list_write(console(), {2.5f});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Enter the model length:\n   2.500000    \n");
}

// A failed write can show up at four moments: when the file is opened, when it is closed, while a
// long table is being written, and when a stop closes the files. All of them must end the run with
// the run-time error status. The exit(0) in a child would be reached if a failure went unnoticed.
TEST(OutputFilesDeathTest, FailedWritesAreRunTimeErrors)
{
    ScratchDir dir;
    // The folder nodir is not created, so the open itself has to fail.
    const std::string missing_dir = (dir.path() / "nodir" / "x.dat").string();
    // The braces are needed: with parentheses the statement would declare a variable called
    // missing_dir instead of opening the file.
    EXPECT_EXIT(OutputFile{missing_dir}, ::testing::ExitedWithCode(exit_runtime_error),
                "run-time error: .*nodir/x.dat: cannot open");
    // /dev/full can be opened, but writes to it fail for lack of space. One short record can wait
    // in the buffer, so the failure is expected by the time of the close.
    EXPECT_EXIT(
        {
            OutputFile out("/dev/full");
            list_write(out, {1.0f});
            out.close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(exit_runtime_error), "/dev/full: No space left");
    // A long table fills the buffer and fails while writing.
    EXPECT_EXIT(
        {
            OutputFile out("/dev/full");
            std::vector<float> v(1001, 1.0f);
            const Layout l = Layout::parse("1001F10.3");
            for (int k = 0; k < 1000; ++k) write_fixed(out, l, v);
            std::exit(0);
        },
        ::testing::ExitedWithCode(exit_runtime_error), "/dev/full");
    // A stop closes the open files; a failure to do so is a run-time error.
    EXPECT_EXIT(
        {
            OutputFile out("/dev/full");
            list_write(out, {1.0f});
            stop_normal();
        },
        ::testing::ExitedWithCode(exit_runtime_error), "/dev/full");
}

// The patterns are anchored at both ends, so a stop may print its message and nothing else, and
// stop_normal without a message must print nothing at all. A run-time error puts a prefix before
// its text.
TEST(StopsDeathTest, ExitStatusesAndOpenFiles)
{
    ScratchDir dir;
    const std::string path = (dir.path() / "table.dat").string();
    EXPECT_EXIT(
        {
            OutputFile out(path);
            list_write(out, {7});
            stop("fault dip must lie between 0 and 90 degrees");
        },
        ::testing::ExitedWithCode(exit_stop_error), "^fault dip must lie between 0 and 90 degrees\n$");
    // This child did not call start_program, so its record reaches table.dat although the run
    // stopped with an error. The staged tests further down expect the opposite.
    EXPECT_EQ(read_file(path), "           7\r\n"); // flushed and closed by the stop
    EXPECT_EXIT(stop_normal("END without AGE Matrix Calculation"),
                ::testing::ExitedWithCode(exit_normal), "^END without AGE Matrix Calculation\n$");
    EXPECT_EXIT(stop_normal(), ::testing::ExitedWithCode(exit_normal), "^$");
    EXPECT_EXIT(runtime_error("param2.in", "end of file"),
                ::testing::ExitedWithCode(exit_runtime_error),
                "^[^\n]*: run-time error: param2.in: end of file\n$");
}

TEST(Pause, EmptyLineContinuesAndCommandsRun)
{
    ScratchDir dir;
    const std::string input = (dir.path() / "answers").string();
    const std::string marker = (dir.path() / "ran").string();
    // Four lines: a blank one for the first pause, a command and a blank one for the second, and a
    // line that neither may touch. The command appends, so a second run of it would leave xx in
    // the marker file.
    write_file(input, "  \nprintf x >> " + marker + "\n\nleft over\n");
    ASSERT_NE(std::freopen(input.c_str(), "rb", stdin), nullptr);
    testing::internal::CaptureStdout();
    rio::pause("12");  // the blank line continues
    rio::pause("look at the tables"); // runs the command, asks again, continues
    const std::string out = testing::internal::GetCapturedStdout();
    // The numeric argument is shown behind the word PAUSE, the text as it stands. The text appears
    // twice because the question is repeated after the command has run.
    EXPECT_EQ(out, "PAUSE 12\nlook at the tables\nlook at the tables\n");
    EXPECT_EQ(read_file(marker), "x");
    std::string word;
    float number = 0;
    // pause and read_free take their lines from the same standard input, so pause must not swallow
    // more than its answers. "left" fills the text, and "over" fails as a number.
    EXPECT_EQ(read_free(InputFile::standard_input(), {TextDest{&word, 4}, number}),
              ReadStatus::error); // "left over" is still there for the next read
    EXPECT_EQ(word, "left");
}

TEST(PauseDeathTest, EndOfInputIsARunTimeError)
{
    ScratchDir dir;
    const std::string input = (dir.path() / "empty").string();
    write_file(input, "");
    // With no line left there is no answer to wait for, so pause ends the run instead of asking
    // again or carrying on.
    EXPECT_EXIT(
        {
            if (!std::freopen(input.c_str(), "rb", stdin)) std::abort();
            rio::pause();
        },
        ::testing::ExitedWithCode(exit_runtime_error), "standard input: end of file");
}

// ---------------------------------------------------------------- inputs read as they are

TEST(InputLinesDeathTest, NulBytesAndCarriageReturnsInsideALineAreRefused)
{
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        // Read with fgets, the NUL ended the line early and the next row vanished.
        {"a NUL byte", std::string("0 2.0 0 40 20\n1.0 0\0 0 40 20\n2.0 0 0 40 20\n", 43),
         "/vhist2\\.in: line 2: a NUL byte in column 6; an input file must be plain text\n$"},
        {"CR-only line ends", "0 2.0 0 40 20\r1.0 0 0 40 20\r",
         "/vhist2\\.in: line 1: a carriage return inside the line; a file with CR-only line ends is "
         "not read \\(its lines must end in LF or CR LF\\)\n$"},
    };
    for (const Case& c : cases) {
        InputText t(c.text, "vhist2.in");
        float row[5];
        // A refused line ends the run with the stop status and is not reported through read_free's
        // result. Reaching exit(0) would mean the file had been accepted or had merely ended the
        // loop.
        EXPECT_EXIT(
            {
                InputFile in(t.path);
                while (read_free(in, {row[0], row[1], row[2], row[3], row[4]}) == ReadStatus::ok) {
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(exit_stop_error), c.message)
            << c.what;
    }
    // CR LF, LF and a last line without its end are read as before.
    InputText mixed("1.5\r\n2.5\n3.5", "vhist2.in");
    InputFile in(mixed.path);
    float a = 0, b = 0, c = 0;
    ASSERT_EQ(read_free(in, {a}), ReadStatus::ok);
    ASSERT_EQ(read_free(in, {b}), ReadStatus::ok);
    ASSERT_EQ(read_free(in, {c}), ReadStatus::ok);
    // The three values and their sum are exact in binary, so equality is a fair test.
    EXPECT_EQ(a + b + c, 7.5f);
}

// Every line read is bounded: a file without line ends (/dev/zero) used to
// be read whole into memory before any check.
TEST(InputLinesDeathTest, LinesLongerThanTheLimitAreRefused)
{
    // Exactly at the limit, which the message below gives as 65536. The line end does not count
    // towards it, so the same text must pass with LF, with CR LF and with none.
    const std::string longest(max_line_length, '7');
    struct Case {
        const char* what;
        std::string text;
        int lines;  // lines read; -1: refused at line 2
    };
    const Case cases[] = {
        {"the longest line, LF", "1\n" + longest + "\n", 2},
        {"the longest line, CR LF", "1\r\n" + longest + "\r\n", 2},
        {"the longest line, no line end", "1\n" + longest, 2},
        {"one character more", "1\n" + longest + "7\n", -1},
        {"one character more, no line end", "1\n" + longest + "7", -1},
        {"a megabyte without a line end", "1\n" + std::string(1 << 20, '7'), -1},
    };
    for (const Case& c : cases) {
        InputText t(c.text, "long.in");
        // Opens the file anew on each call, so the same steps serve in this process for accepted
        // files and in a child for refused ones.
        auto read_all = [&] {
            InputFile in(t.path);
            std::string line;
            while (in.next_line(line)) {
            }
            return in.lines_read();
        };
        if (c.lines >= 0) {
            EXPECT_EQ(read_all(), c.lines) << c.what;
        } else {
            // The extra parentheses keep the comma from splitting the macro's arguments. The
            // exit(0) gives a wrong status if the long line is read after all.
            EXPECT_EXIT((read_all(), std::exit(0)), ::testing::ExitedWithCode(exit_stop_error),
                        "/long\\.in: line 2: longer than 65536 characters, the longest input line "
                        "read\n$")
                << c.what;
        }
    }
    // This source has neither a line end nor an end of file, so the limit alone can stop the read.
    // It delivers NUL bytes, yet the message expected is the one about length.
    EXPECT_EXIT(
        {
            InputFile in("/dev/zero");
            std::string line;
            in.next_line(line);
            std::exit(0);
        },
        ::testing::ExitedWithCode(exit_stop_error), "/dev/zero: line 1: longer than 65536");
}

TEST(Messages, ControlBytesFromTheInputAreEscaped)
{
    // Bytes below a blank, the tab included, and 0x7f become \x and two hex digits. The last two
    // bytes, a degree sign in UTF-8, pass unchanged.
    EXPECT_EQ(printable("ab\x01\t\x1b[2J\x7f\xc2\xb0"), "ab\\x01\\x09\\x1b[2J\\x7f\xc2\xb0");
    InputText t("3\x1b[31m\n");
    InputFile in(t.path);
    float x = 0;
    EXPECT_EQ(read_free(in, {x}), ReadStatus::error);
    // The escape byte is shown as text, so quoting the input cannot send a control sequence to the
    // terminal.
    EXPECT_EQ(last_read_problem(), "line 1: \"3\\x1b[31m\" is not a number");
    // A line feed in a stop message is kept as a line break, unlike the bell before it. The four
    // backslashes are one literal backslash once the string and the pattern have been read.
    EXPECT_EXIT(stop("bad\x07 value\nsecond line"), ::testing::ExitedWithCode(exit_stop_error),
                "^bad\\\\x07 value\nsecond line\n$");
}

// ---------------------------------------------------------------- a run's tables

// A child that starts a program run, writes "a.dat" (over an earlier one) and
// "b.dat" twice, and ends as `end` says.
[[noreturn]] static void staged_run(const std::string& dir, const std::string& end)
{
    // The tables are opened by bare names, so the folder has to be changed first. This happens in
    // the child and leaves the test program's own folder alone.
    if (chdir(dir.c_str()) != 0) std::abort();
    // Must come before the first table is opened: from here on tables are held back until the
    // normal end. Without this call, a stop leaves the written records in the file.
    start_program();
    // Its address is handed over and read when the run is interrupted; being static, it lasts as
    // long as the process does.
    static float model_time = 2.3f;
    set_model_time_source(&model_time);
    // Stays open up to the end of the run, as does the second b.dat, while the first b.dat is
    // closed by its block. The ending has to deal with both open and closed tables.
    OutputFile a("a.dat");
    list_write(a, {1.0f});
    {
        OutputFile b("b.dat");
        list_write(b, {"first writing"});
    }
    OutputFile b("b.dat");
    list_write(b, {"last writing"});
    if (end == "stop") stop("refused");
    if (end == "runtime") runtime_error("c.dat", "No space left on device");
    // Sends the signal to the child itself, so the test meets the same path as an interruption
    // from outside.
    if (end == "sigint") raise(SIGINT);
    if (end == "sigterm") raise(SIGTERM);
    if (end == "exit") std::exit(0);
    // The case "normal" matches none of the branches above and arrives here.
    stop_normal("END");
}

TEST(StagedTablesDeathTest, CompleteOrUntouched)
{
    struct Case {
        const char* end;
        int status;
        const char* message;
        bool replaced;
    };
    // The last column says whether the new tables may replace the old. The normal end alone does
    // so; even a plain exit(0) counts as a failure and gets the run-time error status. 130 and 143
    // follow the shell's custom of 128 plus the signal number, 2 and 15.
    const Case cases[] = {
        {"normal", exit_normal, "^END\n$", true},
        {"stop", exit_stop_error, "^refused\n$", false},
        {"runtime", exit_runtime_error, "run-time error: c.dat: No space left on device\n$", false},
        {"sigint", 130, "^[^\n]*: interrupted at model time 2\\.300 Myr; no table was replaced\n$", false},
        {"sigterm", 143, "^[^\n]*: interrupted at model time 2\\.300 Myr; no table was replaced\n$", false},
        {"exit", exit_runtime_error, "the run ended without its normal end; no table was replaced\n$",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        ScratchDir dir;
        // Gives a.dat an earlier content, so an untouched table can be told from a replaced one.
        // No b.dat exists, so a failed run must not leave one behind.
        write_file(dir.path() / "a.dat", "earlier\r\n");
        EXPECT_EXIT(staged_run(dir.path().string(), c.end), ::testing::ExitedWithCode(c.status),
                    c.message);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        // The order in which a folder is listed is not defined, so the names are sorted before
        // comparing.
        std::sort(names.begin(), names.end());
        if (c.replaced) {
            // The tables and the marker of the run that put them in place.
            EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "b.dat", "test_recordio.run"}));
            EXPECT_EQ(read_file(dir.path() / "a.dat"), "   1.000000    \r\n");
            EXPECT_EQ(read_file(dir.path() / "b.dat"), " last writing\r\n"); // the last writing wins
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"a.dat"})); // no temporary file left
            EXPECT_EQ(read_file(dir.path() / "a.dat"), "earlier\r\n");
        }
    }
}

TEST(StagedTablesDeathTest, AMessageThatCannotBeWrittenIsNoNormalEnd)
{
    // The end message goes to a full standard error: status 2, and the table
    // is not put in place.
    ScratchDir dir;
    // Standard error is redirected after start_program, so the run begins normally and just its
    // last message fails. Nothing can reach the test through that stream, hence the empty pattern;
    // the status carries the result.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) std::abort();
            start_program();
            if (!std::freopen("/dev/full", "w", stderr)) std::abort();
            OutputFile t("t.dat");
            list_write(t, {1});
            stop_normal("END without AGE Matrix Calculation");
        },
        ::testing::ExitedWithCode(exit_runtime_error), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.dat"));
    // The folder must be quite empty: neither the table nor a temporary file nor a run marker may
    // remain.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StandardStreamsDeathTest, AClosedStandardOutputGetsDevNull)
{
    // With descriptor 1 closed the first table would be opened on it, and the
    // console lines would land inside the table.
    ScratchDir dir;
    const std::string table = (dir.path() / "chist2.dat").string();
    // secure_standard_streams has to run before the first table is opened, because a new file gets
    // the lowest free descriptor, which would be 1 here. The console line is written before the
    // table's record to provoke a mix-up.
    EXPECT_EXIT(
        {
            ::close(1);
            secure_standard_streams();
            OutputFile t(table);
            list_write(console(), {"Angle of the fault= ", 60.1f});
            list_write(t, {10.0f});
            t.close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The record alone, without the text about the angle, shows that the console output went
    // elsewhere.
    EXPECT_EQ(read_file(table), "   10.00000    \r\n");
}

TEST(OutputFiles, AnEmptyRecordIsOnlyItsLineEnd)
{
    // No null pointer reaches fwrite (the sanitizer build checks it).
    ScratchDir dir;
    const std::string path = (dir.path() / "stime.dat").string();
    OutputFile out(path);
    // A default string_view has a null pointer and length 0, while the empty literal on the next
    // line has a real address and length 0. Both must give a record that is just CR LF.
    out.write_record(std::string_view());
    out.write_record("");
    out.close();
    EXPECT_EQ(read_file(path), "\r\n\r\n");
}
