// Test helpers: scratch folders, whole-file reads and writes, running a built program.
#include "support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    static std::atomic<int> counter{0};
    // The process id keeps concurrent test processes apart and the counter keeps folders within
    // one process apart, so run_program can make its own while the caller's still exists.
    path_ = fs::temp_directory_path() /
            ("faultheat-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // Step out first, so that the process is not left in a removed folder.
    if (entered_) fs::current_path(previous_);
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ScratchDir::enter()
{
    // A repeated call keeps the folder saved first, the one to return to.
    if (!entered_) previous_ = fs::current_path();
    fs::current_path(path_);
    entered_ = true;
}

std::string read_file(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::vector<std::string> crlf_lines(const fs::path& p)
{
    const std::string text = read_file(p);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            ADD_FAILURE() << p << " does not end in CR LF";
            break;
        }
        std::string line = text.substr(pos, e - pos);
        // The search stops only at a full CR LF, so "a\nb\r\n" arrives here as the one line
        // "a\nb".
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
            ADD_FAILURE() << p << " has a bare line end";
        lines.push_back(std::move(line));
        pos = e + 2;
    }
    return lines;
}

namespace {

// A word for the shell, quoted so that it stays one argument.
std::string quoted(const std::string& word)
{
    std::string q = "'";
    // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

RunResult run_program(const std::string& program, const fs::path& dir, const std::string& input,
                      const std::vector<std::string>& args)
{
    // The captured streams live in a folder of their own: the run folder sees
    // only what the program itself does.
    ScratchDir streams;
    const fs::path in = streams.path() / "stdin", out = streams.path() / "stdout",
                   err = streams.path() / "stderr";
    write_file(in, input);
    // The cd happens in the shell, so the test's own working directory stays put; if it fails, the
    // program does not run.
    std::string cmd = "cd " + quoted(dir.string()) + " && " + quoted(program);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " <" + quoted(in.string()) + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    RunResult r;
    const int raw = std::system(cmd.c_str());
    // -1 means the shell did not exit normally.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::string bin(const std::string& name) { return std::string(FAULTHEAT_BIN_DIR) + "/" + name; }

} // namespace testing_support
