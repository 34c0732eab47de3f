// Record I/O layer shared by heatramp and grainmix.
//
// One record is one line.  Inputs are read with free-form read statements or
// fixed-field layouts; outputs are written list-style or in fixed fields, every
// file record ending with CR LF.  A run ends through stop(), stop_normal() or
// runtime_error(), which close (flush and check) every open output file.
//
// Exit statuses: 0 normal end, 1 stop with an error message, 2 run-time error
// report (missing file, unreadable value, end of file, failed write), 128 +
// the signal for an interrupt (130 for SIGINT, 143 for SIGTERM).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rio {

constexpr int exit_normal = 0;
constexpr int exit_stop_error = 1;
constexpr int exit_runtime_error = 2;

// ---------------------------------------------------------------- a program run

// The first call of a program: secure_standard_streams(); then every table is
// written under a temporary name in its folder (".name.tmp-PID") and renamed
// into place only by stop_normal(), after every table has been closed and
// checked, so that an error stop, a run-time error, a full disk or an
// interrupt leaves the tables of an earlier run exactly as they were.  SIGINT,
// SIGTERM and SIGHUP end the run with the one-line report "interrupted at
// model time ... Myr; no table was replaced" (without a time when none is
// set) and the status 128 + signal; a closed pipe on a console stream is a
// failed write (a run-time error report), not a silent end.
void start_program();
// The program's name as it was started ("heatramp", "agematx", ...), for
// messages and run markers; safe in a signal handler.
const char* program_name() noexcept;
// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no table is opened on a standard descriptor and console lines do not
// land inside a table.
void secure_standard_streams();
// The model time (Myr) that an interrupt report names; nullptr for none.  The
// value is read when the interrupt arrives.
void set_model_time_source(const float* model_time_myr);
// `text` with every control byte (codes 0-31 and 127) written as \xNN, so that
// input echoed in a message cannot break its line or drive the terminal.
std::string printable(std::string_view text);

// ---------------------------------------------------------------- ending a run

// Messages go to standard error with their control bytes escaped (line ends
// written by the program kept).  A message that cannot be written turns a
// normal end into status 2.

// Error stop: the message on standard error, all files closed, the staged
// tables removed, status 1.
[[noreturn]] void stop(std::string_view message);
// Normal end (optionally with a message on standard error), all files closed
// and checked, the staged tables renamed into place, status 0.
[[noreturn]] void stop_normal(std::string_view message = {});
// Run-time error report naming the file and the problem, the staged tables
// removed, status 2.
[[noreturn]] void runtime_error(std::string_view file, std::string_view problem);
// Warning about an input that runs but may surprise: "<program>: warning: "
// and the message as one line on standard error; the run goes on.
void warning(std::string_view message);
// Pause: writes the message on standard output and waits for a line on standard
// input.  An empty line continues; any other line is run by the command
// interpreter and the wait repeats.  End of input is a run-time error.
void pause(std::string_view message = {});

// ---------------------------------------------------------------- layouts

// A fixed-field layout parsed from the notation Fw.d, Aw, nX, r<field>, r(...),
// e.g. "1001F10.3", "50F8.2", "20(F6.2,A1,F6.2,A1)", "1X,1000F10.3".
class Layout {
public:
    enum class Kind { real, text, skip };
    struct Field {
        Kind kind;
        int width;    // w of Fw.d / Aw, n of nX
        int decimals; // d of Fw.d
    };
    // Parses the notation; a malformed layout is a programming error (std::abort).
    static Layout parse(std::string_view notation);

    // The layout expanded to single fields, and the index into `fields` from
    // which the layout is reused when values remain after its last field.
    const std::vector<Field>& fields() const { return fields_; }
    std::size_t reuse_from() const { return reuse_from_; }

private:
    std::vector<Field> fields_;
    std::size_t reuse_from_ = 0;
};

// ---------------------------------------------------------------- output

// Where records go.  Files end each record with CR LF; the console (a
// terminal) with LF, flushed after each record.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void write_record(std::string_view text) = 0;
    // A line buffer the formatters reuse, so that no field allocates.
    std::string& scratch() { return scratch_; }

private:
    std::string scratch_;
};

// An output table: created or replaced on open (after start_program(): at the
// normal end), records end with CR LF.  Every write and the close are checked;
// a failure is a run-time error report naming the file.  Open files are
// registered so that a stop closes them.
class OutputFile final : public RecordSink {
public:
    OutputFile() = default;
    explicit OutputFile(std::string_view name) { open(name); }
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void open(std::string_view name);
    void close();
    bool is_open() const { return fp_ != nullptr; }
    const std::string& name() const { return name_; }
    void write_record(std::string_view text) override;

    // Flushes and closes every open output file, checking each.  Returns false
    // with a report ("file: problem") for the first file that failed; the
    // remaining files are still closed.  Used by the stops before exiting.
    static bool close_all(std::string& failure);

private:
    bool close_checked(std::string& problem) noexcept;
    std::FILE* fp_ = nullptr;
    std::string name_;
    std::vector<char> buffer_;
};

// Standard output (console dialogue and messages) and a sink that keeps its
// records in memory (for tests).
RecordSink& console();
class StringSink final : public RecordSink {
public:
    void write_record(std::string_view text) override { records.emplace_back(text); }
    std::vector<std::string> records;
};

// Records formatted now and written later, in order, into another sink (so
// that several threads can format the lines of one table); the buffer is
// reused from one clear() to the next.
class RecordBuffer final : public RecordSink {
public:
    void write_record(std::string_view text) override
    {
        text_.append(text);
        ends_.push_back(text_.size());
    }
    void clear()
    {
        text_.clear();
        ends_.clear();
    }
    void replay(RecordSink& out) const
    {
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            out.write_record(std::string_view(text_).substr(begin, end - begin));
            begin = end;
        }
    }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// One value of a list-style write.  Doubles are rounded to the 4-byte real
// that is written.
struct ListItem {
    enum class Kind { real, integer, text } kind;
    float r = 0.0f;
    int i = 0;
    std::string_view t;
    ListItem(float v) : kind(Kind::real), r(v) {}
    ListItem(double v) : kind(Kind::real), r(static_cast<float>(v)) {}
    ListItem(int v) : kind(Kind::integer), i(v) {}
    ListItem(const char* v) : kind(Kind::text), t(v) {}
    ListItem(std::string_view v) : kind(Kind::text), t(v) {}
    ListItem(const std::string& v) : kind(Kind::text), t(v) {}
};

// List-style write statement: integers in 12 characters, reals in 15 (seven
// significant digits, fixed or exponent form), text with its leading-blank
// rule, lines wrapped at 80 characters; no values writes one blank.  A
// negative zero is written with its minus sign (" -0.0000000E+00").
void list_write(RecordSink& out, std::initializer_list<ListItem> values);
void list_write(RecordSink& out, std::span<const ListItem> values);

// One value of a fixed-field write: a real for Fw.d, a text for Aw.
struct FixedItem {
    float r = 0.0f;
    std::string_view t;
    bool is_text = false;
    FixedItem() = default;  // the real 0.0
    FixedItem(float v) : r(v) {}
    FixedItem(std::string_view v) : t(v), is_text(true) {}
    FixedItem(const char* v) : t(v), is_text(true) {}
};

// Fixed-field write statement of reals (Fw.d fields) or of mixed items.
// Fw.d is rounded to d decimals (ties to even), right-aligned, with a minus
// sign for any value whose sign bit is set (-0.0 and small negatives give
// -0.000), a "0" before the point when there is room, w asterisks when it
// does not fit.  A value of the wrong kind for its field is a program fault.
void write_fixed(RecordSink& out, const Layout& layout, std::span<const float> values);
void write_fixed(RecordSink& out, const Layout& layout, std::span<const FixedItem> values);
void write_fixed(RecordSink& out, const Layout& layout, std::initializer_list<FixedItem> values);

// Field formatters, appending to `line` (exposed for tests and benchmarks).
void append_list_real(std::string& line, float v);    // 15 characters
void append_list_integer(std::string& line, int v);   // 12 characters
void append_fixed_real(std::string& line, float v, int width, int decimals);

// ---------------------------------------------------------------- input

enum class ReadStatus : int { ok = 0, error = 1, end_of_file = -1 };

// A destination of a free-form read: a real, an integer or a text of fixed
// length (padded with blanks or cut to `length`).
struct TextDest {
    std::string* s;
    int length;
};
struct Dest {
    enum class Kind { real, integer, text } kind;
    float* r = nullptr;
    int* i = nullptr;
    TextDest t{nullptr, 0};
    Dest(float& v) : kind(Kind::real), r(&v) {}
    Dest(int& v) : kind(Kind::integer), i(&v) {}
    Dest(TextDest v) : kind(Kind::text), t(v) {}
};

// The longest input line read (without its line end), in characters: the
// widest table line is 10010.
constexpr std::size_t max_line_length = 65536;

// An input file opened with status "old": a missing file is a run-time error
// report.  Lines are taken without their line end (LF or CR LF); a longer
// line than max_line_length is refused with a stop naming the file and line.  A line
// holding a NUL byte or a carriage return before its end (a file with CR-only
// line ends) is refused with a stop naming the file and the line.
class InputFile {
public:
    explicit InputFile(std::string_view name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Standard input, named "standard input" in reports (never closed).
    static InputFile& standard_input();
    // Lines given as a text (answers taken from the command line), read as a
    // file named `name` in reports.
    static std::unique_ptr<InputFile> from_text(std::string name, std::string_view text);

    // The next line, without its line end; false at end of file.
    bool next_line(std::string& line);
    void close();
    const std::string& name() const { return name_; }
    // Number of lines taken so far (the line a report refers to).
    long lines_read() const { return lines_read_; }
    // The line buffer the read statements reuse.
    std::string& line_buffer() { return line_; }

private:
    InputFile(std::FILE* fp, std::string name) : fp_(fp), name_(std::move(name)) {}
    std::FILE* fp_ = nullptr;
    std::string name_;
    std::string line_;
    long lines_read_ = 0;
    std::vector<char> buffer_;
    char* raw_ = nullptr; // the line as read, with its line end
    std::size_t raw_capacity_ = 0;
};

// Free-form read statement.  It starts on the next line not yet read; values
// are separated by blanks, tabs or a comma (with or without blanks around it)
// and by line ends, and continue over as many lines as needed (blank lines
// passed over); the rest of the last line is ignored.  A slash ends the
// statement early, a null value (,,) and r* leave destinations unchanged, r*v
// repeats v.  Reals take [sign]digits[.digits][E|D[sign]digits], rounded to
// the nearest float; text is a run up to a blank, comma or slash, or a quoted
// string ('...' or "...", a doubled quote standing for itself).
ReadStatus read_free(InputFile& in, std::initializer_list<Dest> dests);
// Plain treatment: error and end of file are run-time error reports.
void read_free_plain(InputFile& in, std::initializer_list<Dest> dests);
// With an error branch: returns false on error; end of file is a run-time error report.
bool read_free_err(InputFile& in, std::initializer_list<Dest> dests);
// What went wrong in the last read statement that did not succeed, e.g.
// "line 3: \"3O.\" is not a number" or "end of file".
const std::string& last_read_problem();

// Fixed-field read statement of reals (the layout's Fw.d fields in order;
// nX and Aw columns passed over; a short line reads as blanks; values left
// after the layout's last field are read from the next line, the layout used
// again as in writing).  The rest of the last line is ignored.
ReadStatus read_fixed(InputFile& in, const Layout& layout, std::span<float> values);
void read_fixed_plain(InputFile& in, const Layout& layout, std::span<float> values);

// Parse one Fw.d field's text (blanks ignored, all blank = 0, implied decimals).
// Returns false when the text is not a number.
bool parse_fixed_real(std::string_view field, int decimals, float& value);

// An F10.3 field as the record layer writes it, in thousandths (exact, for
// temperatures kept as integers); false when the field is not a number.
bool field_milli(const char* field, int64_t& milli);

} // namespace rio
