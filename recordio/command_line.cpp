// Parsing and applying the command-line options the programs share.
#include "recordio/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faultheat_version.h"
#include "recordio/recordio.h"

namespace rio {

namespace {

// An argument as it may appear inside a one-line message.
std::string shown(std::string_view arg)
{
    // Control bytes are written as \x and two hex digits, so a newline in an argument becomes \x0A
    // and cannot break the message into two lines.
    std::string out;
    // Reading the bytes as unsigned keeps those from 128 up, as in UTF-8 text, out of the c < 32
    // test where char is signed.
    for (unsigned char c : arg) {
        if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

void usage_error(std::string_view problem)
{
    const std::string p = program_name();
    // %s needs a terminating NUL, which a string_view does not promise, hence the copy into a
    // std::string.
    std::fprintf(stderr, "%s: %s; '%s --help' lists the options\n", p.c_str(),
                 std::string(problem).c_str(), p.c_str());
    std::fflush(stderr);
    std::exit(exit_stop_error);
}

std::string_view option_value(int argc, char** argv, int i)
{
    // The next argument is taken whatever it looks like: in "-C --quiet" the folder is "--quiet".
    if (i + 1 >= argc) usage_error("option " + shown(argv[i]) + " needs a value");
    return argv[i + 1];
}

int take_common_option(int argc, char** argv, int i, CommonOptions& o)
{
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
        o.help = true;
        return 1;
    }
    if (a == "--version") {
        o.version = true;
        return 1;
    }
    if (a == "--quiet" || a == "-q") {
        o.quiet = true;
        return 1;
    }
    if (a == "-C" || a == "--directory") {
        const std::string_view v = option_value(argc, argv, i);
        // An empty folder must be refused here, because apply_common_options reads an empty
        // directory as "no -C given" and would skip it silently.
        if (v.empty()) usage_error("option " + std::string(a) + " needs a folder");
        o.directory = v;
        return 2;
    }
    if (a == "--threads") {
        const std::string_view v = option_value(argc, argv, i);
        int n = 0;
        // from_chars stops at the first character it cannot use, so "4x" yields 4 with end at the
        // x; comparing end with the end of v rejects it. An empty value or one too big for int
        // sets ec.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 1024)
            usage_error("--threads " + shown(v) + ": a whole number from 1 to 1024 is needed");
        o.threads = n;
        return 2;
    }
    return 0;
}

std::unique_ptr<InputFile> InputFile::from_text(std::string name, std::string_view text)
{
    // An anonymous temporary file, removed when it is closed.
    std::FILE* fp = std::tmpfile();
    // The text is flushed and the position set back to 0, so that reading starts at its first
    // byte.
    if (fp == nullptr || std::fwrite(text.data(), 1, text.size(), fp) != text.size() ||
        std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0)
        runtime_error(name, "cannot hold the answers in a temporary file");
    return std::unique_ptr<InputFile>(new InputFile(fp, std::move(name)));
}

std::string version_text()
{
    std::string text = std::string(program_name()) + " " + FAULTHEAT_VERSION;
    const std::string commit = FAULTHEAT_COMMIT;
    if (!commit.empty()) text += " (commit " + commit + ")";
    return text;
}

void apply_common_options(const CommonOptions& o, std::string_view usage)
{
    // Help and version end the program before -C and --quiet take effect, so a bad folder or a
    // silenced console cannot hide them.
    if (o.help) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        // Output is buffered, so a failed write may show only at the flush; its result therefore
        // decides the exit status.
        std::exit(std::fflush(stdout) == 0 ? exit_normal : exit_runtime_error);
    }
    if (o.version) {
        std::printf("%s\n", version_text().c_str());
        std::exit(std::fflush(stdout) == 0 ? exit_normal : exit_runtime_error);
    }
    if (!o.directory.empty() && chdir(o.directory.c_str()) != 0)
        runtime_error(shown(o.directory), std::string("cannot enter the folder: ") + std::strerror(errno));
    // freopen keeps the same stdout stream, so later console writes need no test for quiet; stderr
    // is left alone and still shows errors.
    if (o.quiet && std::freopen("/dev/null", "w", stdout) == nullptr)
        runtime_error("/dev/null", "cannot be opened for the quiet console");
}

} // namespace rio
