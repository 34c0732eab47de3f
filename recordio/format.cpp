// Writers: list-style write statements and fixed-field records, formatted
// into the sink's reusable line so that no field allocates.
#include "recordio/recordio.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rio {

namespace {

constexpr int list_line_width = 80;
constexpr int list_integer_width = 12;
constexpr int list_real_width = 15;

// Exact powers of ten in double (10^0 .. 10^22 are exact).
constexpr double pow10_table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// x rounded to a whole number, ties to even (the default rounding of the
// addition), for 0 <= x < 2^52.  Cheaper than a library nearbyint call.
inline double round_even(double x)
{
    constexpr double two52 = 4503599627370496.0;
    return (x + two52) - two52;
}

// Inverse powers of ten 10^0 .. 10^-12, rounded: used only to guess a
// decimal exponent, which the exact test that follows corrects.
constexpr double inv_pow10_table[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4,  1e-5, 1e-6,
                                      1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};

// "00" "01" ... "99": two digits per step halves the dependent divisions.
struct DigitPairs {
    char c[200];
    constexpr DigitPairs() : c()
    {
        for (int k = 0; k < 100; ++k) {
            c[2 * k] = static_cast<char>('0' + k / 10);
            c[2 * k + 1] = static_cast<char>('0' + k % 10);
        }
    }
};
constexpr DigitPairs digit_pairs;

// Writes exactly `count` digits of n (leading zeros included) ending just
// before `end`; returns the start and leaves n / 10^count in n.
inline char* put_fixed_digits(char* end, std::uint64_t& n, int count)
{
    while (count >= 2) {
        const std::uint64_t r = n % 100;
        n /= 100;
        end -= 2;
        std::memcpy(end, digit_pairs.c + 2 * r, 2);
        count -= 2;
    }
    if (count == 1) {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    return end;
}

// Number of decimal digits of n (1 for 0).
inline int digit_count(std::uint64_t n)
{
    int k = 1;
    while (n >= 10000) {
        n /= 10000;
        k += 4;
    }
    if (n >= 1000) return k + 3;
    if (n >= 100) return k + 2;
    if (n >= 10) return k + 1;
    return k;
}

// Writes the decimal digits of n ending just before `end`; returns the start.
inline char* put_digits(char* end, std::uint64_t n)
{
    return put_fixed_digits(end, n, digit_count(n));
}

// Seven significant digits of a > 0 (finite): a ~= digits * 10^(exp10 - 6)
// with 1000000 <= digits <= 9999999, correctly rounded from the exact binary
// value with ties to even.
void seven_digits(float a, std::uint32_t& digits, int& exp10)
{
    const double x = a;
    // Fast path: x * 10^p is exact in double for p <= 12 (a float mantissa has
    // 24 bits, 5^12 has 28), so rounding it to an integer rounds correctly.
    if (x >= 1e-6 && x < 1e7) {
        int e = 6;
        while (e > -6 && x < (e >= 0 ? pow10_table[e] : inv_pow10_table[-e])) --e;
        for (int tries = 0; tries < 3; ++tries) {
            const int p = 6 - e;
            if (p < 0 || p > 12) break;
            const double r = round_even(x * pow10_table[p]);
            if (r < 1e6) {
                --e;
                continue;
            }
            if (r > 1e7) {
                ++e;
                continue;
            }
            if (r == 1e7) {
                digits = 1000000;
                exp10 = e + 1;
            } else {
                digits = static_cast<std::uint32_t>(r);
                exp10 = e;
            }
            return;
        }
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 6);
    // d.dddddde[+-]xx
    std::uint32_t d = static_cast<std::uint32_t>(buf[0] - '0');
    for (int k = 2; k < 8; ++k) d = d * 10 + static_cast<std::uint32_t>(buf[k] - '0');
    int e = 0;
    for (const char* q = buf + 10; q < res.ptr; ++q) e = e * 10 + (*q - '0');
    digits = d;
    exp10 = buf[9] == '-' ? -e : e;
}

void append_right(std::string& line, const char* text, std::size_t n, std::size_t width)
{
    if (n < width) line.append(width - n, ' ');
    line.append(text, n);
}

} // namespace

// ---------------------------------------------------------------- list style

void append_list_integer(std::string& line, int v)
{
    char buf[16];
    char* end = buf + sizeof buf;
    const std::uint64_t m = v < 0 ? -static_cast<std::int64_t>(v) : v;
    char* p = put_digits(end, m);
    if (v < 0) *--p = '-';
    append_right(line, p, static_cast<std::size_t>(end - p), list_integer_width);
}

void append_list_real(std::string& line, float v)
{
    if (!std::isfinite(v)) {
        // Never written by the programs (non-finite values are refused).
        const char* t = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
        append_right(line, t, std::char_traits<char>::length(t), list_real_width);
        return;
    }
    const bool neg = std::signbit(v);
    const float a = std::fabs(v);
    std::uint64_t digits = 0;
    int e = 0;
    if (a != 0.0f) {
        std::uint32_t d7 = 0;
        seven_digits(a, d7, e);
        digits = d7;
    }
    // The field is written in place, right to left, over 15 blanks.
    const std::size_t pos = line.size();
    line.append(list_real_width, ' ');
    char* p;
    if (a != 0.0f && e >= -1 && e <= 6) {
        // Fixed form: k = e + 1 digits before the point and 7 - k after,
        // right-aligned in 11 characters, then 4 blanks.
        p = line.data() + pos + 11;
        const int after = 6 - e;
        p = put_fixed_digits(p, digits, after);
        *--p = '.';
        if (e < 0)
            *--p = '0';
        else
            p = put_fixed_digits(p, digits, e + 1);
    } else {
        // Exponent form: d.ddddddd E+xx, the seven significant digits and a 0.
        p = line.data() + pos + list_real_width;
        const int ae = e < 0 ? -e : e;
        *--p = static_cast<char>('0' + ae % 10);
        *--p = static_cast<char>('0' + ae / 10);
        *--p = e < 0 ? '-' : '+';
        *--p = 'E';
        *--p = '0';
        p = put_fixed_digits(p, digits, 6);
        *--p = '.';
        p = put_fixed_digits(p, digits, 1);
    }
    if (neg) *--p = '-';
}

void list_write(RecordSink& out, std::span<const ListItem> values)
{
    std::string& line = out.scratch();
    line.clear();
    bool after_numeric = false;
    for (const ListItem& v : values) {
        if (v.kind == ListItem::Kind::text) {
            bool blank = line.empty() || after_numeric;
            const std::size_t need = v.t.size() + (blank ? 1 : 0);
            if (!line.empty() && line.size() + need > static_cast<std::size_t>(list_line_width)) {
                out.write_record(line);
                line.clear();
                blank = true;
            }
            if (blank) line.push_back(' ');
            line.append(v.t);
            after_numeric = false;
            continue;
        }
        const int width = v.kind == ListItem::Kind::real ? list_real_width : list_integer_width;
        if (static_cast<int>(line.size()) + width > list_line_width) {
            out.write_record(line);
            line.clear();
        }
        if (v.kind == ListItem::Kind::real)
            append_list_real(line, v.r);
        else
            append_list_integer(line, v.i);
        after_numeric = true;
    }
    if (values.empty()) line.push_back(' ');
    out.write_record(line);
}

void list_write(RecordSink& out, std::initializer_list<ListItem> values)
{
    list_write(out, std::span<const ListItem>(values.begin(), values.size()));
}

// ---------------------------------------------------------------- fixed fields

void append_fixed_real(std::string& line, float v, int width, int decimals)
{
    const std::size_t w = static_cast<std::size_t>(width);
    if (!std::isfinite(v)) {
        line.append(w, '*');
        return;
    }
    const bool neg = std::signbit(v);
    const double a = std::fabs(static_cast<double>(v));
    const double scaled = decimals <= 8 ? a * pow10_table[decimals] : 0.0;
    if (decimals <= 8 && scaled < 4.0e15) {
        // a * 10^d is exact in double (24-bit mantissa times 5^8 < 2^19), so
        // rounding it to an integer rounds the decimal value correctly.
        std::uint64_t n = static_cast<std::uint64_t>(round_even(scaled));
        const int nd = digit_count(n);
        const int int_digits = nd > decimals ? nd - decimals : 0;
        std::size_t body = static_cast<std::size_t>(int_digits + 1 + decimals) + (neg ? 1 : 0);
        // "0" before the point when the field has room for it.
        const bool zero = int_digits == 0 && body < w;
        body += zero ? 1 : 0;
        if (body > w) {
            line.append(w, '*');
            return;
        }
        const std::size_t pos = line.size();
        line.append(w, ' ');
        char* p = line.data() + pos + w;
        p = put_fixed_digits(p, n, decimals);
        *--p = '.';
        if (int_digits > 0) p = put_fixed_digits(p, n, int_digits);
        if (zero) *--p = '0';
        if (neg) *--p = '-';
        return;
    }
    // Rare: huge magnitudes or many decimals; exact decimal expansion.
    char buf[400];
    char* end = buf + sizeof buf;
    auto res = std::to_chars(buf + 1, end, a, std::chars_format::fixed, decimals);
    if (res.ec != std::errc() || res.ptr == end) {
        line.append(w, '*');
        return;
    }
    if (decimals == 0) *res.ptr++ = '.';
    char* p = buf + 1;
    if (p[0] == '0' && p[1] == '.') ++p; // integer part 0: the "0" is optional
    const bool zero = p[0] == '.';
    std::size_t body = static_cast<std::size_t>(res.ptr - p) + (neg ? 1 : 0);
    if (zero && body < w) {
        *--p = '0';
        ++body;
    }
    if (body > w) {
        line.append(w, '*');
        return;
    }
    if (neg) *--p = '-';
    append_right(line, p, static_cast<std::size_t>(res.ptr - p), w);
}

namespace {

[[noreturn]] void layout_mismatch(const char* why)
{
    std::fprintf(stderr, "internal error: fixed-field write: %s\n", why);
    std::abort();
}

template <class Item, class Put>
void write_fixed_items(RecordSink& out, const Layout& layout, std::span<const Item> values, Put put)
{
    const auto& fields = layout.fields();
    std::string& line = out.scratch();
    line.clear();
    std::size_t f = 0;
    std::size_t pending_skip = 0;
    for (const Item& v : values) {
        for (;;) {
            if (f == fields.size()) {
                out.write_record(line);
                line.clear();
                pending_skip = 0;
                f = layout.reuse_from();
            }
            const Layout::Field& fd = fields[f++];
            if (fd.kind == Layout::Kind::skip) {
                pending_skip += static_cast<std::size_t>(fd.width);
                continue;
            }
            if (pending_skip != 0) {
                line.append(pending_skip, ' ');
                pending_skip = 0;
            }
            put(line, fd, v);
            break;
        }
    }
    out.write_record(line);
}

} // namespace

void write_fixed(RecordSink& out, const Layout& layout, std::span<const float> values)
{
    write_fixed_items(out, layout, values, [](std::string& line, const Layout::Field& fd, float v) {
        if (fd.kind != Layout::Kind::real) layout_mismatch("a real value in an A field");
        append_fixed_real(line, v, fd.width, fd.decimals);
    });
}

void write_fixed(RecordSink& out, const Layout& layout, std::span<const FixedItem> values)
{
    write_fixed_items(out, layout, values,
                      [](std::string& line, const Layout::Field& fd, const FixedItem& v) {
                          if (fd.kind == Layout::Kind::real) {
                              if (v.is_text) layout_mismatch("a text value in an F field");
                              append_fixed_real(line, v.r, fd.width, fd.decimals);
                              return;
                          }
                          if (!v.is_text) layout_mismatch("a real value in an A field");
                          const std::size_t w = static_cast<std::size_t>(fd.width);
                          if (v.t.size() >= w) {
                              line.append(v.t.substr(0, w));
                          } else {
                              line.append(w - v.t.size(), ' ');
                              line.append(v.t);
                          }
                      });
}

void write_fixed(RecordSink& out, const Layout& layout, std::initializer_list<FixedItem> values)
{
    write_fixed(out, layout, std::span<const FixedItem>(values.begin(), values.size()));
}

} // namespace rio
