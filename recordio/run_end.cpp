// Ending a run (stops and run-time error reports: the staged tables put in
// place or removed) and the console pause.
#include "recordio/recordio.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recordio/staging.h"

namespace rio {

const char* program_name() noexcept
{
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "run";
#endif
}

namespace {

// Set when a message could not be written on standard error: a normal end
// then reports status 2 instead of 0.
bool console_failed = false;

// One message on standard error, its control bytes escaped except the line
// ends that the program itself puts between lines.  False when it could not
// be written.
bool write_stderr_line(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    std::size_t from = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', from);
        line += printable(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
        line += '\n';
        if (lf == std::string_view::npos) break;
        from = lf + 1;
    }
    const bool ok = std::fwrite(line.data(), 1, line.size(), stderr) == line.size() &&
                    std::fflush(stderr) == 0;
    if (!ok) console_failed = true;
    return ok;
}

void report_runtime_error(std::string_view what)
{
    write_stderr_line(std::string(program_name()) + ": run-time error: " + std::string(what));
}

// Standard output written out before a message or the end; a failure is
// reported (the console is part of what the run delivers).
bool flush_console(std::string& failure)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    failure = std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write failed");
    return false;
}

// Closes every open output file, removes every staged table and exits with
// `status`; a file that cannot be closed cleanly turns the end into a
// run-time error report.
[[noreturn]] void close_discard_and_exit(int status)
{
    std::string failure;
    if (!OutputFile::close_all(failure)) {
        report_runtime_error(failure);
        status = exit_runtime_error;
    }
    staging::discard_all();
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

void stop(std::string_view message)
{
    std::string failure;
    if (!flush_console(failure)) report_runtime_error(failure);
    if (!message.empty()) write_stderr_line(message);
    close_discard_and_exit(exit_stop_error);
}

void stop_normal(std::string_view message)
{
    // Every table closed and checked, the console written, and only then the
    // tables put in place: a run that fails anywhere replaces none of them.
    std::string failure;
    if (!flush_console(failure) || !OutputFile::close_all(failure)) {
        report_runtime_error(failure);
        close_discard_and_exit(exit_runtime_error);
    }
    if (!message.empty()) write_stderr_line(message);
    if (console_failed) close_discard_and_exit(exit_runtime_error);
    staging::block_interrupts(); // from here on the run ends normally
    if (!staging::commit_all(failure)) {
        report_runtime_error(failure);
        std::exit(exit_runtime_error);
    }
    std::exit(exit_normal);
}

void runtime_error(std::string_view file, std::string_view problem)
{
    std::fflush(stdout);
    report_runtime_error(std::string(file) + ": " + std::string(problem));
    // The report is made; further close failures add their own lines.
    std::string failure;
    while (!OutputFile::close_all(failure)) report_runtime_error(failure);
    staging::discard_all();
    std::fflush(stdout);
    std::exit(exit_runtime_error);
}

void warning(std::string_view message)
{
    std::fflush(stdout);
    write_stderr_line(std::string(program_name()) + ": warning: " + std::string(message));
}

void pause(std::string_view message)
{
    std::string prompt;
    if (message.empty())
        prompt = "Press Enter to continue, or type a command";
    else if (message.find_first_not_of("0123456789") == std::string_view::npos)
        prompt = "PAUSE " + std::string(message);
    else
        prompt.assign(message);

    InputFile& in = InputFile::standard_input();
    std::string line;
    for (;;) {
        console().write_record(prompt);
        if (!in.next_line(line)) runtime_error(in.name(), "end of file during a pause");
        if (line.find_first_not_of(" \t") == std::string::npos) return;
        std::fflush(stdout);
        // The command gets the default action of a closed pipe back.
        void (*const pipe_action)(int) = ::signal(SIGPIPE, SIG_DFL);
        const int rc = std::system(line.c_str()); // the command's own status is not ours
        (void)rc;
        if (pipe_action != SIG_ERR) ::signal(SIGPIPE, pipe_action);
    }
}

} // namespace rio
