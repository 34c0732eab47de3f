// Ending a run (stops and run-time error reports) and the console pause.
#include "recordio/recordio.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace rio {

namespace {

std::string program_name()
{
#if defined(__GLIBC__)
    return program_invocation_short_name;
#else
    return "run";
#endif
}

void write_stderr_line(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void report_runtime_error(std::string_view what)
{
    write_stderr_line(program_name() + ": run-time error: " + std::string(what));
}

// Closes every open output file and exits with `status`; a file that cannot
// be closed cleanly turns the end into a run-time error report.
[[noreturn]] void close_and_exit(int status)
{
    std::string failure;
    if (!OutputFile::close_all(failure)) {
        report_runtime_error(failure);
        status = exit_runtime_error;
    }
    std::fflush(stdout);
    std::exit(status);
}

} // namespace

void stop(std::string_view message)
{
    std::fflush(stdout);
    if (!message.empty()) write_stderr_line(message);
    close_and_exit(exit_stop_error);
}

void stop_normal(std::string_view message)
{
    std::fflush(stdout);
    if (!message.empty()) write_stderr_line(message);
    close_and_exit(exit_normal);
}

void runtime_error(std::string_view file, std::string_view problem)
{
    std::fflush(stdout);
    report_runtime_error(std::string(file) + ": " + std::string(problem));
    // The report is made; further close failures add their own lines.
    std::string failure;
    while (!OutputFile::close_all(failure)) report_runtime_error(failure);
    std::fflush(stdout);
    std::exit(exit_runtime_error);
}

void warning(std::string_view message)
{
    std::fflush(stdout);
    write_stderr_line(program_name() + ": warning: " + std::string(message));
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
        const int rc = std::system(line.c_str()); // the command's own status is not ours
        (void)rc;
    }
}

} // namespace rio
