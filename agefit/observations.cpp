// Reading and checking the observation file.
#include "agefit/observations.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "ages/track_length_distribution.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// number() returns this for an empty cell. Every comparison with a NaN is false, so the checks
// below ask isnan first or use the form !(a <= b), which refuses a NaN too.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Header names are compared with these letter by letter, so "Age_Ma" is an unknown column.
const std::vector<std::string> known = {
    "sample", "system",  "x_km",  "elevation_km", "depth_km", "age_ma", "age_err_ma", "mtl_um",
    "mtl_err_um", "radius_um", "u_ppm", "th_ppm", "sm_ppm", "dpar_um", "rmr0", "corrected",
    "deposition_age_ma", "length_um"};

// Decides which rows may fill radius_um, u_ppm, th_ppm, sm_ppm and corrected.
bool helium(const std::string& s)
{
    return s == "ahe" || s == "ahe-farley" || s == "zhe" || s == "zhe-reiners";
}
// Decides which rows may carry a mean track length. This is wider than the rule for length_um,
// which takes aft alone.
bool fission_track(const std::string& s) { return s == "aft" || s == "zft" || s == "zft-yamada"; }

// The agematx key a kinetic column sets for a system, or "" when the column
// does not apply to it.
std::string kinetic_key(const std::string& column, const std::string& system)
{
    // The system's own name is the prefix: radius_um in a "zhe-reiners" row gives
    // "zhe-reiners.radius". A pair that matches no case falls through to "", which the reader
    // turns into a refusal.
    if (helium(system)) {
        if (column == "radius_um") return system + ".radius";
        if (column == "u_ppm") return system + ".U";
        if (column == "th_ppm") return system + ".Th";
        if (column == "sm_ppm") return system + ".Sm";
    }
    if (system == "aft") {
        if (column == "dpar_um") return "aft.dpar";
        if (column == "rmr0") return "aft.rmr0";
    }
    return "";
}

// The fields of a CSV line: split at the commas outside double quotes, blanks
// and tabs around a field dropped.  A field that begins with a double quote
// runs to the closing one and may hold commas; "" inside it stands for one
// quote.  A quote inside an unquoted field is an ordinary character.  False,
// with the index of the field, for a quoted field without its closing quote
// or with text after it.
struct SplitLine {
    // After a failure this holds the fields before the bad one, so its size is the bad field's
    // index.
    std::vector<std::string> fields;
    bool ok = true;
    // Counted from 0, and meaningful only when ok is false.
    std::size_t bad_field = 0;
    const char* problem = "";
};

// One index k runs over the line once. Each turn of the outer loop reads one field and leaves k on
// the comma after it or at the end. The line `a, "b,c" ,` gives three fields: a, then b,c, then an
// empty one.
SplitLine split(const std::string& line)
{
    SplitLine out;
    const std::size_t n = line.size();
    // The test k < n is part of the lambda so that the skipping loops stop at the end of the line
    // by themselves.
    const auto blank = [&](std::size_t k) { return k < n && (line[k] == ' ' || line[k] == '\t'); };
    std::size_t k = 0;
    for (;;) {
        while (blank(k)) ++k;
        std::string field;
        if (k < n && line[k] == '"') {
            ++k;
            for (;;) {
                if (k >= n) {
                    out.ok = false;
                    out.bad_field = out.fields.size();
                    out.problem = "a double quote opens the field and none closes it";
                    return out;
                }
                if (line[k] == '"') {
                    // A doubled quote must be looked for before the closing one is accepted, or
                    // the field would end at its first half: "a""b" reads as a"b. Both characters
                    // are stepped over at once.
                    if (k + 1 < n && line[k + 1] == '"') {
                        field += '"';
                        k += 2;
                        continue;
                    }
                    ++k;
                    break;
                }
                field += line[k++];
            }
            while (blank(k)) ++k;
            // Blanks after the closing quote have been skipped, so what stands here has to be a
            // comma or the end of the line.
            if (k < n && line[k] != ',') {
                out.ok = false;
                out.bad_field = out.fields.size();
                out.problem = "text after the closing double quote of the field";
                return out;
            }
        } else {
            // An unquoted field reaches to the next comma or the end of the line. Its trailing
            // blanks are cut by moving e back, but never past a, so a cell of blanks alone becomes
            // an empty field.
            const std::size_t b = line.find(',', k);
            std::size_t e = b == std::string::npos ? n : b;
            const std::size_t a = k;
            k = e;
            while (e > a && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
            field = line.substr(a, e - a);
        }
        out.fields.push_back(std::move(field));
        // The end is tested before the comma is stepped over. A line ending in a comma therefore
        // goes round once more and gives a last, empty field.
        if (k >= n) return out;
        ++k;  // the comma
    }
}

// The position (1-based, in characters) of the first byte of `t` that does
// not belong to a UTF-8 character, and that byte; 0 when `t` is UTF-8 text.
std::size_t not_utf8_at(const std::string& t, unsigned& byte)
{
    // Counts the character being looked at as well, which makes the result 1-based. For a two-byte
    // character followed by the byte 0xFF the answer is 2, although that byte is the third of the
    // text. `byte` is set on failure alone.
    std::size_t chars = 0;
    for (std::size_t k = 0; k < t.size();) {
        ++chars;
        const std::size_t len = utf8_length_at(t, k);
        if (len == 0) {
            // Without this cast a byte above 0x7F would be sign-extended where char is signed, and
            // the message would print far more than two hex digits.
            byte = static_cast<unsigned char>(t[k]);
            return chars;
        }
        k += len;
    }
    return 0;
}

// A '#' starts a comment only when nothing but blanks, tabs and commas comes before it, so a '#'
// inside a sample name is kept. A row of bare commas counts as blank and is skipped.
bool comment_or_blank(const std::string& line)
{
    for (const char c : line) {
        if (c == '#') return true;
        if (c != ' ' && c != '\t' && c != ',') return false;
    }
    return true;
}

}  // namespace

// The reference is to the list the reader itself checks against, so the two cannot differ.
const std::vector<std::string>& observation_columns() { return known; }

// The lead byte fixes the length and, for a few leads, narrows the range of the second byte; then
// the following bytes are checked. For E2 82 AC the length is 3, 82 and AC lie in 80 to BF, and 3
// is returned. The caller must keep k inside t, because t[k] is read without a test.
std::size_t utf8_length_at(std::string_view t, std::size_t k)
{
    const unsigned char c = static_cast<unsigned char>(t[k]);
    std::size_t len = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters;
    // they end in the final else and give 0.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no UTF-16 surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // A smaller second byte would encode a value below U+10000, which belongs in three bytes
        // or fewer.
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A character cut off by the end of the text is refused here, before the loop, which can then
    // read t[k + j] without a bounds test.
    if (k + len > t.size()) return 0;
    for (std::size_t j = 1; j < len; ++j) {
        const unsigned char d = static_cast<unsigned char>(t[k + j]);
        // The narrowed range holds for the second byte alone; later bytes have the full range 80
        // to BF.
        if (j == 1 ? (d < low || d > high) : (d < 0x80 || d > 0xBF)) return 0;
    }
    return len;
}

// Works on a copy, so one row's values never reach the next row. The check comes after all values
// are set, so it judges the finished combination and not a half-applied one. An ages::InputError
// thrown here is left to the caller.
ages::Settings row_settings(const ages::Settings& base, const Observation& o)
{
    ages::Settings s = base;
    for (const auto& k : o.kinetics) s.set(k);
    s.check();
    return s;
}

// Works in three stages: the header, which maps names to positions; the data rows, each checked
// alone and then filed under its sample; and the checks that need the whole file. The last stage
// waits until the end because a track-length row may stand before the bedrock row of its sample.
Observations read_observations(const std::string& file, const ages::Settings& settings)
{
    Observations obs;
    obs.file = file;
    rio::InputFile in(file);
    std::string line;
    std::vector<std::string> header;
    // Column name to its position in the header, counted from 0; cell() finds values through it,
    // so the columns may come in any order.
    std::map<std::string, int> column;
    // Every text of the file is UTF-8 (the tables and misfit.json echo it).
    const auto check_text = [&](const std::string& text, const std::string& where) {
        unsigned byte = 0;
        if (const std::size_t at = not_utf8_at(text, byte); at > 0) {
            char b[96];
            std::snprintf(b, sizeof b, ": not UTF-8 text (byte 0x%02X at character %zu)", byte, at);
            rio::stop(where + b + "; save the file as UTF-8");
        }
    };
    // Used for the header and for data rows. The header has no names yet and passes an empty list,
    // so its messages give the column number instead: index 2 reads "column 3".
    const auto split_checked = [&](const std::string& text, long ln,
                                   const std::vector<std::string>& names) {
        SplitLine sl = split(text);
        const auto where = [&](std::size_t k) {
            return file + ": line " + std::to_string(ln) + ", column " +
                   (k < names.size() ? names[k] : std::to_string(k + 1));
        };
        // The quoting is judged before the text, because after a failure `fields` stops short of
        // the bad field.
        if (!sl.ok) rio::stop(where(sl.bad_field) + ": " + sl.problem);
        for (std::size_t k = 0; k < sl.fields.size(); ++k) check_text(sl.fields[k], where(k));
        // The explicit move is needed because `fields` is a member of a local object, which a
        // return statement would copy.
        return std::move(sl.fields);
    };
    while (in.next_line(line)) {
        if (comment_or_blank(line)) continue;
        header = split_checked(line, in.lines_read(), {});
        break;
    }
    // split gives at least one field for any line, so an empty header means the file ended before
    // a line that is neither blank nor a comment.
    if (header.empty()) rio::stop(file + ": no header row (the column names)");
    // Taken now because lines_read() moves on with the data rows, while the messages below must
    // point at the header.
    const long header_line = in.lines_read();
    for (std::size_t k = 0; k < header.size(); ++k) {
        const std::string& name = header[k];
        // An empty header cell is no known name either, so a header that ends in a comma is
        // refused here.
        bool ok = false;
        for (const auto& n : known) ok = ok || n == name;
        if (!ok)
            rio::stop(file + ": line " + std::to_string(header_line) + ": unknown column \"" +
                      rio::printable(name) + "\" (docs/observations.md lists the columns)");
        // The map holds one position per name; a repeat would hide the first column's values.
        if (column.count(name))
            rio::stop(file + ": line " + std::to_string(header_line) + ": column " + name +
                      " given twice");
        column[name] = static_cast<int>(k);
    }
    for (const char* need : {"sample", "system", "age_ma"})
        if (!column.count(need))
            rio::stop(file + ": line " + std::to_string(header_line) + ": missing column " + need);
    // The header must make at least one kind of row possible. Having one set is enough: a bedrock
    // row in a file without x_km is then refused at that row, because the absent column reads as
    // empty.
    const bool has_bedrock_columns = column.count("x_km") && column.count("age_err_ma");
    if (!has_bedrock_columns && !column.count("deposition_age_ma"))
        rio::stop(file + ": line " + std::to_string(header_line) +
                  ": missing column x_km and age_err_ma (bedrock rows) or deposition_age_ma "
                  "(detrital rows)");

    const std::vector<std::string>& systems = ages::system_names();
    // These three maps live for the reading only. They remember which kinds of row a sample has
    // had, and two of them give its position in obs.detrital or obs.lengths. Positions are kept
    // instead of pointers because push_back can move the elements.
    std::map<std::string, int> detrital_index;
    std::map<std::string, bool> bedrock_sample;
    std::map<std::string, int> length_index;
    std::vector<std::string> cells;
    while (in.next_line(line)) {
        if (comment_or_blank(line)) continue;
        const long ln = in.lines_read();
        // Tested before the row is parsed: row 100000 is accepted and the next data row stops the
        // run. Comments and blank lines do not count.
        if (static_cast<int>(obs.rows.size()) >= max_observation_rows)
            rio::stop(file + ": line " + std::to_string(ln) + ": more than " +
                      std::to_string(max_observation_rows) + " data rows");
        cells = split_checked(line, ln, header);
        const auto where = [&](const std::string& col) {
            return file + ": line " + std::to_string(ln) + ", column " + col;
        };
        // Too many fields are refused, but a shorter line is allowed: its missing last cells read
        // as empty.
        if (cells.size() > header.size())
            rio::stop(file + ": line " + std::to_string(ln) + ": " + std::to_string(cells.size()) +
                      " fields where the header has " + std::to_string(header.size()));
        // An absent column, a line that ends early and an empty cell all give "". With six columns
        // and a line of four fields, positions 4 and 5 come back empty.
        const auto cell = [&](const char* col) -> std::string {
            const auto it = column.find(col);
            if (it == column.end() || it->second >= static_cast<int>(cells.size())) return "";
            return cells[static_cast<std::size_t>(it->second)];
        };
        // NaN from here means an empty cell and nothing else: from_chars accepts the words "nan"
        // and "inf", but isfinite then refuses them. The test on p refuses trailing text, as in
        // "12x". from_chars does not depend on the locale and takes no leading plus sign.
        const auto number = [&](const char* col) -> double {
            const std::string t = cell(col);
            if (t.empty()) return nan;
            double v = 0.0;
            const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v))
                rio::stop(where(col) + ": \"" + rio::printable(t) + "\" is not a number");
            return v;
        };
        Observation o;
        o.line = ln;
        o.sample = cell("sample");
        o.system = cell("system");
        if (o.sample.empty()) rio::stop(where("sample") + ": empty");
        bool known_system = false;
        for (const auto& s : systems) known_system = known_system || s == o.system;
        if (!known_system)
            rio::stop(where("system") + ": unknown system \"" + rio::printable(o.system) +
                      "\" (agematx --help lists the systems)");
        o.x_km = number("x_km");
        o.elevation_km = number("elevation_km");
        o.depth_km = number("depth_km");
        o.age_ma = number("age_ma");
        o.age_err_ma = number("age_err_ma");
        o.mtl_um = number("mtl_um");
        o.mtl_err_um = number("mtl_err_um");
        o.deposition_age_ma = number("deposition_age_ma");
        // The kind of a row follows from its filled cells, not from a column that names it:
        // deposition_age_ma makes it detrital, length_um a track-length row, and with neither it
        // is bedrock.
        o.detrital = !std::isnan(o.deposition_age_ma);
        o.length_um = number("length_um");
        o.length = !std::isnan(o.length_um);
        // Bounded so that every residual, chi2 and log-likelihood is finite.
        if (!std::isnan(o.age_ma) && !(std::fabs(o.age_ma) <= max_age_ma))
            rio::stop(where("age_ma") + ": " + cell("age_ma") + " lies outside -4600 to 4600 Ma");
        if (!std::isnan(o.age_err_ma) && !(o.age_err_ma > 0.0))
            rio::stop(where("age_err_ma") + ": sigma " + cell("age_err_ma") + " must be > 0");
        // Zero and negative values were refused just above with their own message, so this one
        // reports positive values out of range, such as 1e-7.
        if (!std::isnan(o.age_err_ma) && !(o.age_err_ma >= min_sigma && o.age_err_ma <= max_age_ma))
            rio::stop(where("age_err_ma") + ": sigma " + cell("age_err_ma") +
                      " lies outside 1e-06 to 4600 Ma");
        if (o.length) {
            // One measured confined track: c-axis projected length, no age.
            if (o.system != "aft")
                rio::stop(where("length_um") + ": a track length for system " + o.system +
                          "; track-length distributions are predicted for aft only");
            // The kinetic columns are not in this list, so a track-length row may still give
            // dpar_um or rmr0.
            for (const char* col : {"age_ma", "age_err_ma", "mtl_um", "mtl_err_um",
                                    "deposition_age_ma", "x_km", "elevation_km", "depth_km"})
                if (!cell(col).empty())
                    rio::stop(where(col) + ": a track-length row (with length_um) has no " +
                              "age and no position: its rock is the sample's bedrock rock");
            // Both ends are excluded, so a length equal to the grid's end is refused.
            if (!(o.length_um > 0.0 && o.length_um < ages::LengthDensity::max_um))
                rio::stop(where("length_um") + ": " + cell("length_um") +
                          " lies outside (0, 20) um, the grid of the predicted lengths");
        } else if (o.detrital) {
            // Names the first filled position cell, in the order x, elevation, depth.
            if (!std::isnan(o.x_km) || !std::isnan(o.elevation_km) || !std::isnan(o.depth_km))
                rio::stop(where(!std::isnan(o.x_km)          ? "x_km"
                                : !std::isnan(o.elevation_km) ? "elevation_km"
                                                              : "depth_km") +
                          ": a detrital row (with deposition_age_ma) has no position");
            // The age's sigma may stay empty in a detrital row, whereas a bedrock row needs it.
            if (std::isnan(o.age_ma))
                rio::stop(where("age_ma") + ": empty in a detrital row (its grain age)");
        } else {
            if (std::isnan(o.x_km)) rio::stop(where("x_km") + ": empty in a bedrock row");
            if (std::isnan(o.age_ma)) rio::stop(where("age_ma") + ": empty in a bedrock row");
            if (std::isnan(o.age_err_ma))
                rio::stop(where("age_err_ma") + ": empty in a bedrock row");
            // Both may be empty, which places the sample at the land surface.
            if (!std::isnan(o.elevation_km) && !std::isnan(o.depth_km))
                rio::stop(where("depth_km") + ": elevation_km and depth_km are alternatives: " +
                          "give one of them (or neither: at the land surface)");
            if (!(std::isnan(o.depth_km) || o.depth_km >= 0.0))
                rio::stop(where("depth_km") + ": " + cell("depth_km") +
                          " km: a depth below the land surface is 0 or more");
        }
        if (!std::isnan(o.mtl_um) || !std::isnan(o.mtl_err_um)) {
            // The cell that is missing, for the message that the two go together. The message
            // about a system without tracks names the filled cell instead.
            const char* c = std::isnan(o.mtl_um) ? "mtl_um" : "mtl_err_um";
            if (!fission_track(o.system))
                rio::stop(where(std::isnan(o.mtl_um) ? "mtl_err_um" : "mtl_um") +
                          ": a mean track length for system " + o.system +
                          ", which has no tracks");
            if (std::isnan(o.mtl_um) || std::isnan(o.mtl_err_um))
                rio::stop(where(c) + ": empty, but mtl_um and mtl_err_um go together");
            if (o.detrital) rio::stop(where("mtl_um") + ": a track length in a detrital row");
            if (!(o.mtl_um > 0.0 && o.mtl_um <= max_mtl_um))
                rio::stop(where("mtl_um") + ": " + cell("mtl_um") + " lies outside (0, 30] um");
            if (!(o.mtl_err_um > 0.0))
                rio::stop(where("mtl_err_um") + ": sigma " + cell("mtl_err_um") + " must be > 0");
            if (!(o.mtl_err_um >= min_sigma && o.mtl_err_um <= max_mtl_um))
                rio::stop(where("mtl_err_um") + ": sigma " + cell("mtl_err_um") +
                          " lies outside 1e-06 to 30 um");
        }
        for (const char* col : {"radius_um", "u_ppm", "th_ppm", "sm_ppm", "dpar_um", "rmr0"}) {
            const std::string t = cell(col);
            if (t.empty()) continue;
            // Called for its refusal alone. The setting keeps the text as written, so 60 in
            // radius_um of an ahe row becomes "ahe.radius=60" with no rounding from a conversion
            // to a number and back.
            number(col);
            const std::string key = kinetic_key(col, o.system);
            if (key.empty())
                rio::stop(where(col) + ": does not apply to system " + o.system);
            o.kinetics.push_back(key + "=" + t);
        }
        o.corrected = cell("corrected");
        if (!o.corrected.empty()) {
            if (o.corrected != "yes" && o.corrected != "no")
                rio::stop(where("corrected") + ": \"" + rio::printable(o.corrected) +
                          "\": yes (an alpha-ejection-corrected age) or no (a raw age)");
            if (!helium(o.system))
                rio::stop(where("corrected") + ": does not apply to system " + o.system +
                          " (helium systems only)");
            // Passed on as a setting like the kinetic values, for example "ahe.corrected=yes", and
            // applied after them. An empty cell adds nothing, which leaves the value of the base
            // settings.
            o.kinetics.push_back(o.system + ".corrected=" + o.corrected);
        }
        try {
            // A trial run: the row's values are applied to the command line's settings now, while
            // the line number is at hand for a message. The result is dropped, and o.kinetics
            // keeps the values for later use.
            const ages::Settings s = row_settings(settings, o);
            if (o.length && s.aft.l0_um > ages::LengthDensity::max_l0_um) {
                char b[160];
                std::snprintf(b, sizeof b,
                              ": aft.l0=%g um puts tracks beyond the 20 um end of the length "
                              "grid (at most %.1f um with track-length rows)",
                              s.aft.l0_um, ages::LengthDensity::max_l0_um);
                rio::stop(where("length_um") + b);
            }
        } catch (const ages::InputError& e) {
            // The row's settings are all listed, for example "ahe.radius=60, ahe.U=20", because
            // the check judges them together.
            std::string cols;
            for (const auto& k : o.kinetics) cols += (cols.empty() ? "" : ", ") + k;
            rio::stop(file + ": line " + std::to_string(ln) + " (" + cols +
                      "): " + rio::printable(e.what()));
        }

        // The position this row will have once it is appended at the end of the loop body. No
        // other row may be appended in between, or the indices stored below would point at the
        // wrong one.
        const int index = static_cast<int>(obs.rows.size());
        if (o.length) {
            // Each branch tests against the other kinds already seen, so a forbidden mix is found
            // whichever row comes first. A sample with bedrock and length rows is allowed and
            // needs no test.
            if (detrital_index.count(o.sample))
                rio::stop(where("length_um") + ": sample " + rio::printable(o.sample) +
                          " has detrital rows");
            auto it = length_index.find(o.sample);
            if (it == length_index.end()) {
                // The size before push_back is the index of the element about to be added, so the
                // map entry has to be made first.
                it = length_index.emplace(o.sample, static_cast<int>(obs.lengths.size())).first;
                obs.lengths.push_back({o.sample, {}, -1, ln});
            }
            obs.lengths[static_cast<std::size_t>(it->second)].rows.push_back(index);
        } else if (o.detrital) {
            if (bedrock_sample.count(o.sample))
                rio::stop(where("deposition_age_ma") + ": sample " + rio::printable(o.sample) +
                          " has bedrock rows too");
            if (length_index.count(o.sample))
                rio::stop(where("deposition_age_ma") + ": sample " + rio::printable(o.sample) +
                          " has track-length rows too");
            auto it = detrital_index.find(o.sample);
            if (it == detrital_index.end()) {
                it = detrital_index.emplace(o.sample, static_cast<int>(obs.detrital.size())).first;
                obs.detrital.push_back({o.sample, o.system, o.deposition_age_ma, {}, ln});
            }
            DetritalSample& d = obs.detrital[static_cast<std::size_t>(it->second)];
            if (d.system != o.system)
                rio::stop(where("system") + ": " + o.system + ", where the sample's first row " +
                          "(line " + std::to_string(d.first_line) + ") has " + d.system);
            // An exact comparison is enough, since both values come from text through the same
            // conversion: "5" and "5.0" agree.
            if (d.deposition_age_ma != o.deposition_age_ma)
                rio::stop(where("deposition_age_ma") + ": " + cell("deposition_age_ma") +
                          ", where the sample's first row (line " + std::to_string(d.first_line) +
                          ") has another");
            d.rows.push_back(index);
        } else {
            if (detrital_index.count(o.sample))
                rio::stop(where("x_km") + ": sample " + rio::printable(o.sample) +
                          " has detrital rows too");
            // A bedrock sample may have several rows, for instance one for each system.
            bedrock_sample[o.sample] = true;
            obs.bedrock.push_back(index);
        }
        // Must come last: the branches above still read o, and the move empties its strings.
        obs.rows.push_back(std::move(o));
    }
    in.close();
    for (const auto& d : obs.detrital)
        if (d.rows.size() < 2)
            rio::stop(file + ": line " + std::to_string(d.first_line) + ", column age_ma: detrital " +
                      "sample " + rio::printable(d.sample) + " has " +
                      std::to_string(d.rows.size()) + " grain age" +
                      (d.rows.size() == 1 ? "" : "s") + ", at least 2 needed");
    for (auto& l : obs.lengths) {
        // obs.bedrock is in file order, so the first match is the sample's first bedrock row. With
        // bedrock rows of one sample at indices 0 and 4, its lengths get 0. Without a match the
        // index stays -1 and the file is refused.
        for (const int b : obs.bedrock)
            if (obs.rows[static_cast<std::size_t>(b)].sample == l.sample) {
                l.bedrock_row = b;
                break;
            }
        if (l.bedrock_row < 0)
            rio::stop(file + ": line " + std::to_string(l.first_line) + ", column sample: " +
                      "sample " + rio::printable(l.sample) + " has track-length rows but no " +
                      "bedrock row to give its position");
    }
    if (obs.rows.empty()) rio::stop(file + ": no data rows");
    return obs;
}

}  // namespace agefit
