// Files: output tables (CR LF records, checked writes, registry of open files
// so that a stop can close them), the console, and input files.
#include "recordio/recordio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    std::FILE* fp = std::fopen(name_.c_str(), "wb");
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
    if (std::fwrite(text.data(), 1, text.size(), fp_) != text.size() ||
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
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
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
    char chunk[4096];
    bool any = false;
    while (std::fgets(chunk, sizeof chunk, fp_) != nullptr) {
        any = true;
        std::size_t n = std::strlen(chunk);
        if (n > 0 && chunk[n - 1] == '\n') {
            line.append(chunk, n - 1);
            break;
        }
        line.append(chunk, n);
    }
    if (!any) {
        if (std::ferror(fp_)) runtime_error(name_, "read failed: " + error_text(errno));
        return false;
    }
    // Tables written by these programs end their records with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lines_read_;
    return true;
}

} // namespace rio
