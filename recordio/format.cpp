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

// Writes the decimal digits of n ending just before `end`; returns the start.
inline char* put_digits(char* end, std::uint64_t n)
{
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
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
        while (e > -6 && x < (e >= 0 ? pow10_table[e] : 1.0 / pow10_table[-e])) --e;
        for (int tries = 0; tries < 3; ++tries) {
            const int p = 6 - e;
            if (p < 0 || p > 12) break;
            const double r = std::nearbyint(x * pow10_table[p]);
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
    char buf[24];
    char* p = buf;
    if (!std::isfinite(v)) {
        // Never written by the programs (non-finite values are refused).
        const char* t = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity");
        append_right(line, t, std::char_traits<char>::length(t), list_real_width);
        return;
    }
    if (std::signbit(v)) *p++ = '-';
    const float a = std::fabs(v);
    std::uint32_t digits = 0;
    int e = 0;
    if (a == 0.0f) {
        digits = 0;
        e = 0;
    } else {
        seven_digits(a, digits, e);
    }
    char d[7];
    put_digits(d + 7, digits);
    if (digits == 0)
        for (char& c : d) c = '0';

    if (a != 0.0f && e >= -1 && e <= 6) {
        // Fixed form: k = e + 1 digits before the point, 7 - k after.
        if (e < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int k = 0; k < 7; ++k) *p++ = d[k];
        } else {
            for (int k = 0; k <= e; ++k) *p++ = d[k];
            *p++ = '.';
            for (int k = e + 1; k < 7; ++k) *p++ = d[k];
        }
        append_right(line, buf, static_cast<std::size_t>(p - buf), 11);
        line.append(4, ' ');
        return;
    }
    // Exponent form: d.ddddddd E+xx, the seven significant digits and a 0.
    *p++ = d[0];
    *p++ = '.';
    for (int k = 1; k < 7; ++k) *p++ = d[k];
    *p++ = '0';
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    const int ae = e < 0 ? -e : e;
    *p++ = static_cast<char>('0' + ae / 10);
    *p++ = static_cast<char>('0' + ae % 10);
    append_right(line, buf, static_cast<std::size_t>(p - buf), list_real_width);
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
    char buf[400];
    char* end = buf + sizeof buf;
    char* p;
    std::size_t int_digits; // digits before the point (0 when the integer part is 0)
    if (a < 1e9 && decimals <= 8) {
        // a * 10^d is exact in double (24-bit mantissa times 5^8 < 2^19), so
        // rounding it to an integer rounds the decimal value correctly.
        const std::uint64_t n =
            static_cast<std::uint64_t>(std::nearbyint(a * pow10_table[decimals]));
        const std::uint64_t scale = static_cast<std::uint64_t>(pow10_table[decimals]);
        std::uint64_t ip = n / scale;
        std::uint64_t fp = n % scale;
        p = end;
        for (int k = 0; k < decimals; ++k) {
            *--p = static_cast<char>('0' + fp % 10);
            fp /= 10;
        }
        *--p = '.';
        if (ip != 0) {
            char* q = put_digits(p, ip);
            int_digits = static_cast<std::size_t>(p - q);
            p = q;
        } else {
            int_digits = 0;
        }
    } else {
        // Rare: large magnitudes or many decimals; exact decimal expansion.
        auto res = std::to_chars(buf, end, a, std::chars_format::fixed, decimals);
        if (res.ec != std::errc() || res.ptr == end) {
            line.append(w, '*');
            return;
        }
        if (decimals == 0) *res.ptr++ = '.';
        // Move the text to the end of buf so that a sign can go before it.
        const std::size_t n = static_cast<std::size_t>(res.ptr - buf);
        p = end - n;
        std::memmove(p, buf, n);
        int_digits = n - 1 - static_cast<std::size_t>(decimals);
        if (int_digits == 1 && p[0] == '0') {
            ++p;
            int_digits = 0;
        }
    }
    const std::size_t body = static_cast<std::size_t>(end - p) + (neg ? 1 : 0);
    if (body > w) {
        line.append(w, '*');
        return;
    }
    // "0" before the point when the field has room for it.
    if (int_digits == 0 && body < w) *--p = '0';
    if (neg) *--p = '-';
    append_right(line, p, static_cast<std::size_t>(end - p), w);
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
