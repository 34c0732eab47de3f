// Readers: free-form read statements and fixed-field records.
#include "recordio/recordio.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace rio {

namespace {

std::string& problem_text()
{
    static std::string text;
    return text;
}

void set_problem(const InputFile& in, std::string_view what)
{
    std::string& p = problem_text();
    p = "line " + std::to_string(in.lines_read()) + ": ";
    p.append(printable(what)); // the text read may hold control bytes
}

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Converts checked decimal text "[-]digits[.digits][e[-]digits]" to the
// nearest float.  A value beyond the float range is refused; one below the
// smallest float reads as zero.
bool decimal_to_float(std::string_view text, float& value)
{
    float v = 0.0f;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (res.ptr != text.data() + text.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        double d = 0.0;
        auto r2 = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
        if (r2.ec == std::errc() && std::fabs(d) < 1.0) {
            value = text[0] == '-' ? -0.0f : 0.0f;
            return true;
        }
        return false;
    }
    if (res.ec != std::errc()) return false;
    value = v;
    return true;
}

// A real constant: optional sign, digits with or without a point, optional
// exponent (E or D, either case, optional sign, digits).
bool parse_real(std::string_view t, float& value)
{
    char buf[128];
    if (t.empty() || t.size() >= sizeof buf) return false;
    std::size_t i = 0, n = 0;
    if (t[i] == '+' || t[i] == '-') {
        if (t[i] == '-') buf[n++] = '-';
        ++i;
    }
    std::size_t mant_digits = 0;
    while (i < t.size() && is_digit(t[i])) buf[n++] = t[i++], ++mant_digits;
    if (i < t.size() && t[i] == '.') {
        buf[n++] = t[i++];
        while (i < t.size() && is_digit(t[i])) buf[n++] = t[i++], ++mant_digits;
    }
    if (mant_digits == 0) return false;
    if (i < t.size()) {
        const char c = t[i];
        if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return false;
        buf[n++] = 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            if (t[i] == '-') buf[n++] = '-';
            ++i;
        }
        if (i == t.size()) return false;
        while (i < t.size() && is_digit(t[i])) buf[n++] = t[i++];
        if (i != t.size()) return false;
    }
    return decimal_to_float(std::string_view(buf, n), value);
}

// An optionally signed whole number within the 4-byte range.
bool parse_integer(std::string_view t, int& value)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i])) return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

void assign_text(const TextDest& d, std::string_view t)
{
    const std::size_t len = d.length > 0 ? static_cast<std::size_t>(d.length) : 0;
    d.s->assign(t.substr(0, len));
    d.s->resize(len, ' ');
}

const char* kind_name(Dest::Kind k)
{
    return k == Dest::Kind::real ? "a number" : "a whole number";
}

// Why `text` cannot be a value of kind k: a number too large for a real (or
// an integer), or no number at all.
std::string why_unreadable(std::string_view text, Dest::Kind k)
{
    const std::string t(text);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (!t.empty() && end == t.c_str() + t.size() && std::isfinite(d) && is_digit(t.back()) &&
        t.find_first_of("xXpPnN") == std::string::npos) {
        if (k == Dest::Kind::real) return "\"" + t + "\" lies beyond the range of a real (3.4e38)";
        if (std::fabs(d) > 2147483647.0) return "\"" + t + "\" lies beyond the range of an integer";
    }
    return "\"" + t + "\" is not " + kind_name(k);
}

} // namespace

const std::string& last_read_problem() { return problem_text(); }

// ---------------------------------------------------------------- free form

ReadStatus read_free(InputFile& in, std::initializer_list<Dest> dests)
{
    std::string& line = in.line_buffer();
    const auto eof = [&] {
        problem_text() = "end of file";
        return ReadStatus::end_of_file;
    };
    // Every statement starts on the next line not yet read.
    if (!in.next_line(line)) return eof();
    std::size_t pos = 0;
    const Dest* d = dests.begin();
    const Dest* const dend = dests.end();
    bool after_value = false; // a value was read and its separator not yet seen
    std::string quoted;

    while (d != dend) {
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        if (pos >= line.size()) {
            // The end of a line separates values; blank lines are passed over.
            if (!in.next_line(line)) return eof();
            pos = 0;
            continue;
        }
        const char c = line[pos];
        if (c == ',') {
            ++pos;
            if (after_value)
                after_value = false; // the separator after a value
            else
                ++d; // null value: the destination keeps its value
            continue;
        }
        if (c == '/') return ReadStatus::ok; // the rest keep their values

        // A repeat form r*v or r*: digits, then '*'.
        std::size_t count = 1;
        bool repeated = false;
        {
            std::size_t q = pos;
            while (q < line.size() && is_digit(line[q])) ++q;
            if (q > pos && q < line.size() && line[q] == '*') {
                int r = 0;
                if (!parse_integer(std::string_view(line).substr(pos, q - pos), r) || r < 1) {
                    set_problem(in, "bad repeat count");
                    return ReadStatus::error;
                }
                count = static_cast<std::size_t>(r);
                repeated = true;
                pos = q + 1;
            }
        }
        if (repeated && (pos >= line.size() || is_blank(line[pos]) || line[pos] == ',' || line[pos] == '/')) {
            // r* alone: r null values.
            const std::size_t left = static_cast<std::size_t>(dend - d);
            d += count < left ? count : left;
            after_value = true;
            continue;
        }
        const std::size_t start = pos;

        std::string_view text;
        bool is_quoted = false;
        if (line[pos] == '\'' || line[pos] == '"') {
            const char quote = line[pos++];
            quoted.clear();
            for (;;) {
                if (pos >= line.size()) {
                    set_problem(in, "a quoted text is not closed");
                    return ReadStatus::error;
                }
                if (line[pos] == quote) {
                    if (pos + 1 < line.size() && line[pos + 1] == quote) {
                        quoted.push_back(quote); // a doubled quote stands for itself
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                quoted.push_back(line[pos++]);
            }
            text = quoted;
            is_quoted = true;
        } else {
            while (pos < line.size() && !is_blank(line[pos]) && line[pos] != ',' && line[pos] != '/')
                ++pos;
            text = std::string_view(line).substr(start, pos - start);
        }

        for (std::size_t k = 0; k < count && d != dend; ++k, ++d) {
            switch (d->kind) {
            case Dest::Kind::text:
                assign_text(d->t, text);
                break;
            case Dest::Kind::real:
            case Dest::Kind::integer: {
                bool ok = !is_quoted;
                if (ok && d->kind == Dest::Kind::real) {
                    float v = 0.0f;
                    ok = parse_real(text, v);
                    if (ok) *d->r = v;
                } else if (ok) {
                    int v = 0;
                    ok = parse_integer(text, v);
                    if (ok) *d->i = v;
                }
                if (!ok) {
                    set_problem(in, why_unreadable(text, d->kind));
                    return ReadStatus::error;
                }
                break;
            }
            }
        }
        after_value = true;
    }
    // Whatever remains on the last line read is ignored.
    return ReadStatus::ok;
}

void read_free_plain(InputFile& in, std::initializer_list<Dest> dests)
{
    if (read_free(in, dests) != ReadStatus::ok) runtime_error(in.name(), last_read_problem());
}

bool read_free_err(InputFile& in, std::initializer_list<Dest> dests)
{
    const ReadStatus st = read_free(in, dests);
    if (st == ReadStatus::end_of_file) runtime_error(in.name(), last_read_problem());
    return st == ReadStatus::ok;
}

// ---------------------------------------------------------------- fixed fields

bool parse_fixed_real(std::string_view field, int decimals, float& value)
{
    // Blanks are ignored; an all-blank field is zero.
    char digits[128];
    std::size_t n = 0;
    for (char c : field) {
        if (c == ' ') continue;
        if (n == sizeof digits) return false;
        digits[n++] = c;
    }
    if (n == 0) {
        value = 0.0f;
        return true;
    }
    const std::string_view t(digits, n);
    std::size_t i = 0;
    char buf[160];
    std::size_t m = 0;
    if (t[i] == '+' || t[i] == '-') {
        if (t[i] == '-') buf[m++] = '-';
        ++i;
    }
    std::size_t mant_digits = 0;
    bool point = false;
    while (i < t.size() && is_digit(t[i])) buf[m++] = t[i++], ++mant_digits;
    if (i < t.size() && t[i] == '.') {
        point = true;
        buf[m++] = t[i++];
        while (i < t.size() && is_digit(t[i])) buf[m++] = t[i++], ++mant_digits;
    }
    if (mant_digits == 0) return false;
    long exponent = 0;
    if (i < t.size()) {
        // E or D exponent, or a signed exponent without its letter (1.5+03).
        if (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D') ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        if (i == t.size()) return false;
        for (; i < t.size(); ++i) {
            if (!is_digit(t[i])) return false;
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (neg) exponent = -exponent;
    }
    // Without a point the last d digits are decimals.
    if (!point) exponent -= decimals;
    if (exponent != 0) {
        buf[m++] = 'e';
        auto r = std::to_chars(buf + m, buf + sizeof buf, exponent);
        m = static_cast<std::size_t>(r.ptr - buf);
    }
    return decimal_to_float(std::string_view(buf, m), value);
}

ReadStatus read_fixed(InputFile& in, const Layout& layout, std::span<float> values)
{
    std::string& line = in.line_buffer();
    if (!in.next_line(line)) {
        problem_text() = "end of file";
        return ReadStatus::end_of_file;
    }
    const auto& fields = layout.fields();
    std::size_t f = 0;
    std::size_t col = 0;
    for (std::size_t k = 0; k < values.size();) {
        if (f == fields.size()) {
            // Values remain: the layout is used again on the next line.
            if (!in.next_line(line)) {
                problem_text() = "end of file";
                return ReadStatus::end_of_file;
            }
            f = layout.reuse_from();
            col = 0;
        }
        const Layout::Field& fd = fields[f++];
        const std::size_t w = static_cast<std::size_t>(fd.width);
        if (fd.kind != Layout::Kind::real) {
            col += w; // nX skips; text fields are passed over by a read of reals
            continue;
        }
        // Missing columns of a short line read as blanks.
        const std::string_view field =
            col < line.size() ? std::string_view(line).substr(col, w) : std::string_view();
        col += w;
        if (!parse_fixed_real(field, fd.decimals, values[k])) {
            set_problem(in, "\"" + std::string(field) + "\" in columns " + std::to_string(col - w + 1) +
                                "-" + std::to_string(col) + " is not a number");
            return ReadStatus::error;
        }
        ++k;
    }
    return ReadStatus::ok;
}

void read_fixed_plain(InputFile& in, const Layout& layout, std::span<float> values)
{
    if (read_fixed(in, layout, values) != ReadStatus::ok) runtime_error(in.name(), last_read_problem());
}

// Fields as written by the record layer ("  -123.456") are read directly;
// anything else goes through the layer's general field reader.
bool field_milli(const char* f, int64_t& milli)
{
    int k = 0;
    while (k < 10 && f[k] == ' ') ++k;
    bool neg = false;
    if (k < 10 && f[k] == '-') neg = true, ++k;
    int64_t v = 0;
    int digits = 0;
    while (k < 10 && f[k] >= '0' && f[k] <= '9') v = v * 10 + (f[k++] - '0'), ++digits;
    if (k == 6 && digits > 0 && f[6] == '.' && f[7] >= '0' && f[7] <= '9' && f[8] >= '0' &&
        f[8] <= '9' && f[9] >= '0' && f[9] <= '9') {
        v = v * 1000 + (f[7] - '0') * 100 + (f[8] - '0') * 10 + (f[9] - '0');
        milli = neg ? -v : v;
        return true;
    }
    float x = 0.0f;
    if (!parse_fixed_real(std::string_view(f, 10), 3, x) || !std::isfinite(x)) return false;
    milli = std::llround(static_cast<double>(x) * 1000.0);
    return true;
}

} // namespace rio
