// Helpers shared by the tests: scratch folders, whole-file reads and writes,
// running a built program with its standard streams captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh, empty folder under the system temp folder; removed on destruction.
// `enter()` makes it the working directory until destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void enter();

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_ = false;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);
// Lines of a file split on CR LF (each line without its CR LF); a file that
// does not end in CR LF, or holds a bare LF, fails the calling test.
std::vector<std::string> crlf_lines(const std::filesystem::path& p);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs `program` (a path) with the arguments `args` in folder `dir`, with
// `input` on standard input; the captured streams are kept outside `dir`.
RunResult run_program(const std::string& program, const std::filesystem::path& dir,
                      const std::string& input = "", const std::vector<std::string>& args = {});
// Full path of a built program: "heatramp" or "grainmix".
std::string bin(const std::string& name);

} // namespace testing_support
