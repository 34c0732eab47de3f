// Files: output tables (CR LF records, checked writes, registry of open files
// so that a stop can close them), the console, input files, and the standard
// descriptors of a program run.
#include "recordio/recordio.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "recordio/staging.h"

namespace rio {

namespace {

// The open output files (the runtime's unit table).  Never destroyed, so that
// a file object with static storage can still unregister itself at exit.
std::vector<OutputFile*>& open_files()
{
    static auto* files = new std::vector<OutputFile*>;
    return *files;
}

void unregister(OutputFile* f)
{
    auto& files = open_files();
    files.erase(std::remove(files.begin(), files.end(), f), files.end());
}

std::string error_text(int err) { return err != 0 ? std::strerror(err) : "write failed"; }

constexpr std::size_t output_buffer_size = 1 << 20;
constexpr std::size_t input_buffer_size = 1 << 18;

} // namespace

// ---------------------------------------------------------------- OutputFile

OutputFile::~OutputFile() { close(); }

void OutputFile::open(std::string_view name)
{
    close();
    name_.assign(name);
    int slot = -1; // the staged table, if any: committed or removed by the stops
    std::FILE* fp = staging::open_table(name_, slot);
    if (fp == nullptr) runtime_error(name_, "cannot open for writing: " + error_text(errno));
    buffer_.resize(output_buffer_size);
    std::setvbuf(fp, buffer_.data(), _IOFBF, buffer_.size());
    fp_ = fp;
    open_files().push_back(this);
}

bool OutputFile::close_checked(std::string& problem) noexcept
{
    if (fp_ == nullptr) return true;
    std::FILE* fp = fp_;
    fp_ = nullptr;
    unregister(this);
    errno = 0;
    bool ok = std::fflush(fp) == 0 && std::ferror(fp) == 0;
    int err = errno;
    if (std::fclose(fp) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) problem = error_text(err);
    return ok;
}

void OutputFile::close()
{
    std::string problem;
    if (!close_checked(problem)) runtime_error(name_, problem);
}

void OutputFile::write_record(std::string_view text)
{
    if (fp_ == nullptr) runtime_error(name_.empty() ? "(no file)" : name_, "write to a file that is not open");
    errno = 0;
    // An empty record is only its line end (fwrite is not given a null pointer).
    if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), fp_) != text.size()) ||
        std::fwrite("\r\n", 1, 2, fp_) != 2)
        runtime_error(name_, error_text(errno));
}

bool OutputFile::close_all(std::string& failure)
{
    bool ok = true;
    auto& files = open_files();
    while (!files.empty()) {
        OutputFile* f = files.back();
        std::string problem;
        if (!f->close_checked(problem) && ok) {
            ok = false;
            failure = f->name_ + ": " + problem;
        }
    }
    return ok;
}

// ---------------------------------------------------------------- console

namespace {

// Standard output: a terminal, so records end with LF; each is flushed so that
// prompts appear before the program waits for an answer.
class ConsoleSink final : public RecordSink {
public:
    void write_record(std::string_view text) override
    {
        errno = 0;
        if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) ||
            std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
            runtime_error("standard output", error_text(errno));
    }
};

} // namespace

RecordSink& console()
{
    static ConsoleSink sink;
    return sink;
}

// ---------------------------------------------------------------- InputFile

InputFile::InputFile(std::string_view name) : name_(name)
{
    fp_ = std::fopen(name_.c_str(), "rb");
    if (fp_ == nullptr) runtime_error(name_, "cannot open: " + error_text(errno));
    buffer_.resize(input_buffer_size);
    std::setvbuf(fp_, buffer_.data(), _IOFBF, buffer_.size());
}

InputFile::~InputFile()
{
    if (fp_ != nullptr && fp_ != stdin) std::fclose(fp_);
    std::free(raw_);
}

InputFile& InputFile::standard_input()
{
    static InputFile in(stdin, "standard input");
    return in;
}

void InputFile::close()
{
    if (fp_ != nullptr && fp_ != stdin) std::fclose(fp_);
    if (fp_ != stdin) fp_ = nullptr;
}

bool InputFile::next_line(std::string& line)
{
    line.clear();
    if (fp_ == nullptr) runtime_error(name_, "read from a file that is not open");
    // Read byte by byte from the stream's buffer (NUL bytes kept, so that a
    // NUL cannot silently join two lines), never more than max_line_length
    // and its line end: a file without line ends cannot grow the buffer.
    const auto where = [&] { return name_ + ": line " + std::to_string(lines_read_ + 1) + ": "; };
    constexpr std::size_t room = max_line_length + 2; // the line and CR LF
    if (raw_capacity_ < room) {
        char* grown = static_cast<char*>(std::realloc(raw_, room));
        if (grown == nullptr) runtime_error(name_, "no memory for a line");
        raw_ = grown;
        raw_capacity_ = room;
    }
    errno = 0;
    std::size_t n = 0;
    bool ended = false;
    for (int c; (c = getc_unlocked(fp_)) != EOF;) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (n == room)
            stop(where() + "longer than " + std::to_string(max_line_length) +
                 " characters, the longest input line read");
        raw_[n++] = static_cast<char>(c);
    }
    if (!ended && n == 0) {
        if (std::ferror(fp_)) runtime_error(name_, "read failed: " + error_text(errno));
        return false;
    }
    if (std::ferror(fp_)) runtime_error(name_, "read failed: " + error_text(errno));
    if (const void* nul = std::memchr(raw_, '\0', n)) {
        const std::size_t column = static_cast<std::size_t>(static_cast<const char*>(nul) - raw_) + 1;
        stop(where() + "a NUL byte in column " + std::to_string(column) +
             "; an input file must be plain text");
    }
    // Tables written by these programs end their records with CR LF.
    while (n > 0 && raw_[n - 1] == '\r') --n;
    if (n > max_line_length)
        stop(where() + "longer than " + std::to_string(max_line_length) +
             " characters, the longest input line read");
    if (std::memchr(raw_, '\r', n) != nullptr)
        stop(where() + "a carriage return inside the line; a file with CR-only line ends is not "
                     "read (its lines must end in LF or CR LF)");
    line.assign(raw_, n);
    ++lines_read_;
    return true;
}

// ---------------------------------------------------------------- a program run

void secure_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) ::_exit(exit_runtime_error); // nowhere even to say so
        if (got != fd) {
            if (::dup2(got, fd) < 0) ::_exit(exit_runtime_error);
            ::close(got);
        }
    }
}

void start_program()
{
    secure_standard_streams();
    staging::enable();
    staging::install_interrupt_handlers();
    // A console write into a closed pipe fails with EPIPE and is reported as
    // a run-time error, which also removes the staged tables.
    ::signal(SIGPIPE, SIG_IGN);
}

void set_model_time_source(const float* model_time_myr) { staging::set_model_time_source(model_time_myr); }

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    static const char hex[] = "0123456789abcdef";
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace rio
