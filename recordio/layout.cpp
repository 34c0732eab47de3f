// Fixed-field layouts: Fw.d, Aw, nX, r<field>, r(...), comma separated.
#include "recordio/recordio.h"

#include <cstdlib>
#include <string>

namespace rio {

namespace {

// A layout is written by the programmer, so a malformed one is a fault in the
// program, not in its input.
[[noreturn]] void bad_layout(std::string_view notation, const char* why)
{
    // The view need not end in NUL, so its length is passed as the precision, which printf takes
    // as an int.
    std::fprintf(stderr, "internal error: layout \"%.*s\": %s\n", static_cast<int>(notation.size()),
                 notation.data(), why);
    std::abort();
}

constexpr std::size_t max_fields = 1u << 22;

// Recursive descent over s, with i as the next unread character. Repeats are expanded while
// parsing, so the result is a flat list: "2(F8.3,1X)" gives F8.3, 1X, F8.3, 1X. Layout::parse
// fills the first three members by position, so their order matters.
struct Parser {
    std::string_view s;
    std::size_t i = 0;
    std::vector<Layout::Field>* out;
    std::size_t last_group = 0;
    bool has_group = false;

    void blanks()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool digit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
    int number()
    {
        if (!digit()) bad_layout(s, "a number is missing");
        long v = 0;
        while (digit()) {
            v = v * 10 + (s[i++] - '0');
            // Testing after each digit keeps v below 2^31 even where long has 32 bits: the largest
            // value reached is 1000000009.
            if (v > 100000000) bad_layout(s, "a number is too large");
        }
        return static_cast<int>(v);
    }
    // Repeats the fields from index `from` to the end. The first copy is already there, so r = 3
    // with two fields adds four more. Indexes are used because push_back may move the storage.
    void repeat(std::size_t from, int r)
    {
        const std::size_t n = out->size() - from;
        if (n * static_cast<std::size_t>(r) > max_fields) bad_layout(s, "too many fields");
        for (int k = 1; k < r; ++k)
            for (std::size_t j = 0; j < n; ++j) out->push_back((*out)[from + j]);
    }
    // item {, item}, up to ')' or the end
    void list(int depth)
    {
        // A comma demands another item, so a trailing one ends in "a field is missing". Any other
        // character is left for the caller to judge.
        for (;;) {
            blanks();
            item(depth);
            blanks();
            if (i < s.size() && s[i] == ',') {
                ++i;
                continue;
            }
            return;
        }
    }
    void item(int depth)
    {
        // Without a count, r stays 1, so a bare X skips one column.
        int r = 1;
        if (digit()) {
            r = number();
            if (r < 1) bad_layout(s, "a repeat count must be positive");
        }
        blanks();
        if (i >= s.size()) bad_layout(s, "a field is missing");
        const char c = s[i++];
        const std::size_t from = out->size();
        switch (c) {
        case '(':
            list(depth + 1);
            blanks();
            if (i >= s.size() || s[i] != ')') bad_layout(s, "a bracket is not closed");
            ++i;
            if (out->size() == from) bad_layout(s, "an empty group");
            repeat(from, r);
            // Only groups outside all brackets count, and a later one replaces an earlier one. In
            // "A4,2(F8.3)" last_group is 1, the first of the two copies, so reuse runs through
            // both.
            if (depth == 0) {
                last_group = from;
                has_group = true;
            }
            break;
        case 'F':
        case 'f': {
            blanks();
            const int w = number();
            if (i >= s.size() || s[i] != '.') bad_layout(s, "Fw.d needs its decimals");
            ++i;
            const int d = number();
            // The point takes one column besides the d decimals: F4.3 just fits, F3.3 does not.
            if (w < 1 || d >= w) bad_layout(s, "Fw.d needs w > d");
            out->push_back({Layout::Kind::real, w, d});
            repeat(from, r);
            break;
        }
        case 'A':
        case 'a': {
            blanks();
            const int w = number();
            if (w < 1) bad_layout(s, "Aw needs w >= 1");
            out->push_back({Layout::Kind::text, w, 0});
            repeat(from, r);
            break;
        }
        case 'X':
        case 'x':
            // In nX the count is the number of columns, not a repeat.
            out->push_back({Layout::Kind::skip, r, 0});
            break;
        default:
            bad_layout(s, "unknown field");
        }
    }
};

} // namespace

Layout Layout::parse(std::string_view notation)
{
    Layout layout;
    Parser p{notation, 0, &layout.fields_};
    p.list(0);
    p.blanks();
    // The list stops at the first character that is not a comma, so an unmatched bracket as in
    // "F8.3)" is caught here.
    if (p.i != notation.size()) bad_layout(notation, "unexpected text");
    layout.reuse_from_ = p.has_group ? p.last_group : 0;
    bool data = false;
    // write_fixed goes back to reuse_from_ when values outnumber fields. If only skips followed,
    // as in "F8.3,(2X)", it would write records forever without placing the next value.
    for (std::size_t k = layout.reuse_from_; k < layout.fields_.size(); ++k)
        data = data || layout.fields_[k].kind != Kind::skip;
    if (!data) bad_layout(notation, "no F or A field to reuse");
    return layout;
}

} // namespace rio
