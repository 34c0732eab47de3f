// Mutation fuzzer of the inputs of heatramp, grainmix (its files and its
// options), agematx (run mode on the tables of a heatramp run, and path
// mode with its --systems and --set options), agefit (its observation file,
// inputs and options) and tools/invert (its configuration with --check, and
// the models.csv and search.json of a finished search continued): byte
// flips, replaced numbers, deleted and doubled lines (and now and then
// CR-only line ends or a cut-off file) applied to small valid inputs, each
// case run in its own folder beside the tables of an "earlier run".  The
// programs run with the address, leak and undefined-behaviour sanitizers,
// and so do the agefit runs of invert's models.  A case of agematx's path
// mode passes with status 0 only when every line it prints is a finite age;
// one of agefit only with a finite misfit and totals in misfit.json, UTF-8
// throughout, and a summary line without inf or nan.  A case passes when the
// program shows no sanitizer report, no signal, no traceback and no timeout,
// ends with status 0 and tables free of '*', "NaN" and "Inf", or with status
// 1 or 2, a one-line message and every earlier file as it was (no temporary
// or new file left behind).
//
//   fuzz_inputs --bin DIR --seeds DIR --work DIR [--cases N] [--seed S] [--jobs J]
//               [--python PY --tools DIR]
//
// Without --python and --tools (a Python with NumPy, PyYAML and Matplotlib,
// and the tools/ folder) invert's cases are left out.  FUZZ_CASES, FUZZ_SEED
// and FUZZ_JOBS override the defaults (1200 cases, seed 13, 4 jobs);
// FUZZ_KEEP=1 keeps every case folder.  A failed case keeps its folder
// (work/case-N) with the inputs that reproduce it; the exit status is the
// number of failed cases (at most 100).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

extern char** environ;

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// ---------------------------------------------------------------- random numbers

// splitmix64: the same sequence on every machine and library.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
};

// ---------------------------------------------------------------- mutations

// Byte positions and lengths of the numbers in a text.
std::vector<std::pair<std::size_t, std::size_t>> numbers_in(const std::string& t)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0;
    const auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    while (i < t.size()) {
        std::size_t k = i;
        if ((t[k] == '-' || t[k] == '+') && (digit(k + 1) || (k + 2 < t.size() && t[k + 1] == '.' && digit(k + 2))))
            ++k;
        if (!digit(k) && !(t[k] == '.' && digit(k + 1))) {
            ++i;
            continue;
        }
        while (digit(k)) ++k;
        if (k < t.size() && t[k] == '.') ++k;
        while (digit(k)) ++k;
        if (k < t.size() && (t[k] == 'e' || t[k] == 'E') &&
            (digit(k + 1) || ((t[k + 1] == '-' || t[k + 1] == '+') && digit(k + 2)))) {
            k += 2;
            while (digit(k)) ++k;
        }
        out.emplace_back(i, k - i);
        i = k;
    }
    return out;
}

std::string scaled(const std::string& number, double factor)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", std::strtod(number.c_str(), nullptr) * factor);
    return buf;
}

void replace_number(std::string& t, Rng& rng)
{
    const auto nums = numbers_in(t);
    if (nums.empty()) return;
    const auto [pos, len] = nums[rng.below(nums.size())];
    const std::string old = t.substr(pos, len);
    static const char* const values[] = {
        "0",     "0.0",   "-1",    "1",      "-0",    "1e38",  "-1e38", "3.4e38", "1e39",
        "1e-30", "1e-6",  "1e5",   "-1e5",   "99999", "1e9",   "-1e9",  "2147483648",
        "10",    "100",   "1000",  "0.001",  "20",    "20.1",  "200",   "nan",    "inf",
        "6O.0",  "1.2.3", "",      "1,2",    "3*",    "/",     "'7'",   "-25",    "89.9",
        "1e-200", "1e300"};
    constexpr std::size_t nvalues = sizeof values / sizeof values[0];
    std::string v;
    switch (rng.below(4)) {
    case 0: v = scaled(old, 10.0); break;
    case 1: v = scaled(old, -1.0); break;
    case 2: v = scaled(old, 1.0 + static_cast<double>(rng.below(2001)) / 1000.0 - 1.0); break;
    default: v = values[rng.below(nvalues)]; break;
    }
    t.replace(pos, len, v);
}

void flip_byte(std::string& t, Rng& rng)
{
    if (t.empty()) return;
    const std::size_t pos = rng.below(t.size());
    static const char special[] = {'\0', '\r', '\n', ' ', ',', '/', '*', '-', '.', 'e', 'D', '\x7f', '\xff',
                                   '\'', '"', '\t', '\x1b', '9'};
    switch (rng.below(3)) {
    case 0: t[pos] = static_cast<char>(t[pos] ^ (1 << rng.below(8))); break;
    case 1: t[pos] = special[rng.below(sizeof special)]; break;
    default: t[pos] = static_cast<char>(rng.below(256)); break;
    }
}

// The line starts of a text (a last line without its line end included).
std::vector<std::size_t> line_starts(const std::string& t)
{
    std::vector<std::size_t> s;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i == 0 || t[i - 1] == '\n') s.push_back(i);
    return s;
}

void delete_or_double_line(std::string& t, Rng& rng, bool doubled)
{
    const auto starts = line_starts(t);
    if (starts.empty()) return;
    const std::size_t k = rng.below(starts.size());
    const std::size_t a = starts[k];
    const std::size_t b = k + 1 < starts.size() ? starts[k + 1] : t.size();
    if (doubled)
        t.insert(a, t.substr(a, b - a));
    else
        t.erase(a, b - a);
}

// A field of a CSV data line replaced by a hard value: numbers at and beyond
// the bounds of the observations, Latin-1 and cut UTF-8 text, quoting.
void replace_csv_field(std::string& t, Rng& rng)
{
    static const char* const values[] = {
        "1e-200", "1e300", "-1e300", "4600", "4601", "1e-6", "1e-7", "0", "-0", "nan", "inf", "",
        "G\xe8ne", "\xc3", "\"a,b\"", "\"a\"\"b\"", "\"open", "\"a\"b", " 9.9 ", "9.9e0", "20"};
    std::vector<std::size_t> starts = line_starts(t);
    std::vector<std::size_t> data;
    for (std::size_t k = 1; k < starts.size(); ++k)
        if (t[starts[k]] != '#' && t.compare(starts[k], 7, "sample,") != 0) data.push_back(starts[k]);
    if (data.empty()) return;
    const std::size_t a = data[rng.below(data.size())];
    const std::size_t e = std::min(t.find('\n', a), t.size());
    std::vector<std::size_t> commas = {a - 1};
    for (std::size_t k = a; k < e; ++k)
        if (t[k] == ',') commas.push_back(k);
    commas.push_back(e);
    // Mostly the first six: sample, system, position, age and its sigma.
    const std::size_t fields = commas.size() - 1;
    const std::size_t f = rng.chance(70) ? rng.below(std::min<std::size_t>(6, fields)) : rng.below(fields);
    t.replace(commas[f] + 1, commas[f + 1] - commas[f] - 1, values[rng.below(sizeof values / sizeof values[0])]);
}

void mutate(std::string& t, Rng& rng)
{
    const std::size_t r = rng.below(100);
    if (r < 40) {
        replace_number(t, rng);
    } else if (r < 65) {
        flip_byte(t, rng);
    } else if (r < 80) {
        delete_or_double_line(t, rng, false);
    } else if (r < 95) {
        delete_or_double_line(t, rng, true);
    } else if (r < 98) {
        for (char& c : t)
            if (c == '\n') c = '\r'; // CR-only line ends
    } else {
        t.resize(rng.below(t.size() + 1)); // cut off
    }
}

// ---------------------------------------------------------------- cases

struct Program {
    std::string name;
    std::vector<std::string> inputs;  // files mutated, in the case folder
    std::vector<int> weights;         // how often each is chosen
    std::vector<std::string> tables;  // tables of an earlier run placed beside them
    std::string binary;               // the program run (name when empty; a path as it is)
    std::vector<std::string> args;    // its arguments before the mutated options
    bool tool = false;                // a Python tool: its own files, judged as a whole
};

using Files = std::map<std::string, std::string>;

struct Case {
    int index = 0;
    const Program* prog = nullptr;
    Files files;         // inputs ("answers" is standard input)
    Files earlier;       // earlier tables
    std::vector<std::string> args;  // command-line arguments
    fs::path dir, out, err;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
};

struct Outcome {
    int status = -1;  // exit status, or -1
    int signal = 0;
    bool timed_out = false;
};

std::string earlier_text(const std::string& name) { return " earlier run: " + name + "\r\n"; }

bool has_bad_value(const std::string& t)
{
    return t.find('*') != std::string::npos || t.find("NaN") != std::string::npos ||
           t.find("Inf") != std::string::npos;
}

// The message lines of standard error, warnings left out.
std::vector<std::string> message_lines(const std::string& err)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < err.size()) {
        std::size_t e = err.find('\n', pos);
        if (e == std::string::npos) e = err.size();
        const std::string line = err.substr(pos, e - pos);
        if (line.find(": warning: ") == std::string::npos) lines.push_back(line);
        pos = e + 1;
    }
    return lines;
}

// True when `t` is UTF-8 text.
bool utf8(const std::string& t)
{
    for (std::size_t k = 0; k < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[k]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 && c >= 0xC2 ? 2 : (c >> 4) == 14 ? 3
                            : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || k + n > t.size()) return false;
        for (std::size_t j = 1; j < n; ++j)
            if ((static_cast<unsigned char>(t[k + j]) >> 6) != 2) return false;
        k += n;
    }
    return true;
}

// agefit's own checks of a normal end: a finite misfit and totals (they used
// to be null, inf or nan), UTF-8 JSON, a summary line of finite numbers.
std::string judge_agefit(const Case& c)
{
    const std::string json = read_file(c.dir / "misfit.json"), out = read_file(c.out);
    if (!utf8(json)) return "status 0 and misfit.json is not UTF-8";
    if (!utf8(read_file(c.dir / "predictions.csv"))) return "status 0 and predictions.csv is not UTF-8";
    for (const char* key : {"\n  \"misfit\": ", "\n  \"totals\": "}) {
        const std::size_t at = json.find(key);
        if (at == std::string::npos) return std::string("misfit.json without") + key;
        const std::string line = json.substr(at + 1, json.find('\n', at + 1) - at - 1);
        if (line.find("null") != std::string::npos) return "status 0 with " + line;
    }
    if (out.find("inf") != std::string::npos || out.find("nan") != std::string::npos)
        return "status 0 with a summary line " + out.substr(0, 300);
    return {};
}

// Every file under a folder (paths relative to it), folders left out.
std::set<std::string> files_under(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).string());
    return out;
}

// A Python tool: never a traceback; status 0, or 1 or 2 with one line and
// every file of the case as it was, nothing new beside them.
std::string judge_tool(const Case& c, const Outcome& o, const std::string& err)
{
    if (err.find("Traceback") != std::string::npos) return "a traceback";
    if (o.status == 0 && c.prog->name == "invert-check") {
        // --check writes nothing.
        for (const std::string& n : files_under(c.dir))
            if (c.files.count(n) == 0) return "--check wrote " + n;
    }
    // A model's agefit that a sanitizer stopped is a failed model in the table.
    const fs::path models = c.dir / "out" / "models.csv";
    if (fs::exists(models) && read_file(models).find("Sanitizer") != std::string::npos)
        return "a sanitizer report in a model's message";
    if (o.status == 0) return {};
    const std::vector<std::string> lines = message_lines(err);
    if (lines.size() != 1 || lines[0].empty())
        return "status " + std::to_string(o.status) + " with " + std::to_string(lines.size()) +
               " message lines";
    for (const auto& [name, text] : c.files)
        if (!fs::exists(c.dir / name) || read_file(c.dir / name) != text)
            return "status " + std::to_string(o.status) + " but " + name + " changed";
    for (const std::string& n : files_under(c.dir))
        if (c.files.count(n) == 0) return "status " + std::to_string(o.status) + " but a new file " + n;
    return {};
}

// Empty when the case passed, else why not.
std::string judge(const Case& c, const Outcome& o)
{
    const std::string err = read_file(c.err);
    if (err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos)
        return "sanitizer report";
    if (o.timed_out) return "timeout";
    if (o.signal != 0) return "signal " + std::to_string(o.signal);
    if (o.status != 0 && o.status != 1 && o.status != 2) return "status " + std::to_string(o.status);
    if (c.prog->tool) return judge_tool(c, o, err);

    std::set<std::string> present;
    for (const auto& e : fs::directory_iterator(c.dir)) present.insert(e.path().filename().string());
    for (const std::string& n : present)
        if (n[0] == '.' && n.find(".tmp") != std::string::npos) return "temporary file left: " + n;
    if (!err.empty() && err.back() != '\n') return "standard error does not end in a line end";
    for (const char ch : err)
        if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == '\x7f')
            return "a control byte in a message";

    if (o.status == 0) {
        // agefit's tables echo the sample names, which may hold any of these.
        if (c.prog->name == "agefit") return judge_agefit(c);
        for (const std::string& n : present) {
            if (c.files.count(n) != 0 || n == "answers") continue;
            if (has_bad_value(read_file(c.dir / n))) return "status 0 with '*', NaN or Inf in " + n;
        }
        if (c.prog->name == "agematx-path") {
            // Every line: a system name and a finite age in Ma (and a length).
            const std::string out = read_file(c.out);
            if (out.empty()) return "status 0 and no result line";
            if (out.find("inf") != std::string::npos || out.find("nan") != std::string::npos ||
                has_bad_value(out))
                return "status 0 with a non-finite age: " + out.substr(0, 200);
            for (std::size_t pos = 0; pos < out.size();) {
                const std::size_t e = out.find('\n', pos);
                if (e == std::string::npos) return "a result line without its line end";
                if (e - pos > 60 || out.find(" Ma", pos) > e) return "a malformed result line";
                pos = e + 1;
            }
        }
        return {};
    }
    const std::vector<std::string> lines = message_lines(err);
    // The programs' known messages keep their own line beside the detail.
    const bool two_line_form = lines.size() == 2 && (lines[0] == "INPUT FILE NOT FOUND OR DATA MISSING" ||
                                                     lines[0] == "Error reading" ||
                                                     lines[1] == "t sampling step (dtage) too small");
    if (lines.size() != 1 && !two_line_form)
        return "status " + std::to_string(o.status) + " with " + std::to_string(lines.size()) +
               " message lines";
    if (lines[0].empty()) return "an empty message";
    for (const auto& [name, text] : c.earlier)
        if (present.count(name) == 0 || read_file(c.dir / name) != text)
            return "status " + std::to_string(o.status) + " but " + name + " changed";
    for (const std::string& n : present)
        if (c.files.count(n) == 0 && c.earlier.count(n) == 0 && n != "answers")
            return "status " + std::to_string(o.status) + " but a new file " + n;
    return {};
}

std::vector<std::string> child_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "UBSAN_OPTIONS=", 14) != 0 &&
            std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0)
            env.emplace_back(*e);
    // The cases run side by side: one thread each.
    env.emplace_back("OMP_NUM_THREADS=1");
    // Leaks too: a leak report ends a run with status 97 (a search with such
    // an agefit recorded every model as failed).
    env.emplace_back("ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=97");
    env.emplace_back("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=96");
    return env;
}

void start(Case& c, const std::string& program_path, const std::vector<std::string>& env)
{
    fs::remove_all(c.dir);
    fs::create_directories(c.dir);
    for (const auto& [name, text] : c.files) {
        fs::create_directories((c.dir / name).parent_path());
        write_file(c.dir / name, text);
    }
    for (const auto& [name, text] : c.earlier) write_file(c.dir / name, text);
    const auto answers = c.files.find("answers");
    const std::string in = answers != c.files.end() ? (c.dir / "answers").string() : "/dev/null";

    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    c.started = std::chrono::steady_clock::now();
    c.pid = ::fork();
    if (c.pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(c.dir.c_str()) != 0) ::_exit(120);
        const int fi = ::open(in.c_str(), O_RDONLY);
        const int fo = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fi < 0 || fo < 0 || fe < 0) ::_exit(121);
        ::dup2(fi, 0);
        ::dup2(fo, 1);
        ::dup2(fe, 2);
        std::vector<char*> argv = {const_cast<char*>(program_path.c_str())};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(program_path.c_str(), argv.data(), envp.data());
        ::_exit(122);
    }
}

// A case of `prog` on `files` in the folder work/label, its console output
// in work/label.out and work/label.err.
Case make_case(const Program& prog, const Files& files, const fs::path& work, const std::string& label)
{
    Case c;
    c.prog = &prog;
    c.files = files;
    c.args = prog.args;
    c.dir = work / label;
    c.out = work / (label + ".out");
    c.err = work / (label + ".err");
    return c;
}

std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// Stand-in cooling ages: every 10-column field of "stime.dat" plus 1.5 Myr.
std::string stand_in_ages(const std::string& stime)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < stime.size()) {
        std::size_t e = stime.find("\r\n", pos);
        if (e == std::string::npos) e = stime.size();
        const std::string line = stime.substr(pos, e - pos);
        for (std::size_t k = 0; k + 10 <= line.size(); k += 10) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%10.3f", std::strtod(line.substr(k, 10).c_str(), nullptr) + 1.5);
            out += buf;
        }
        out += "\r\n";
        pos = e + 2;
    }
    return out;
}

// A mutated option value: one of the hard values, or the usual one with a
// mutation applied.
std::string option_value(const std::string& usual, Rng& rng)
{
    static const char* const values[] = {"", " ", "'7'", "\"7\"", "7 8", "7,", "7/", "inf", "nan",
                                         "-0", "1e39", "1e-320", "0x10", ".", "1D2", "99999",
                                         "-1", "0", "1e308", "\x1b[2J"};
    if (rng.chance(40)) return values[rng.below(sizeof values / sizeof values[0])];
    std::string v = usual;
    mutate(v, rng);
    return v;
}

// `count` options --set KEY=VALUE drawn from `sets`, the value mutated in
// `percent` of them.
template <std::size_t N>
void add_sets(Case& c, Rng& rng, const char* const (&sets)[N], int count, int percent)
{
    for (int k = 0; k < count; ++k) {
        std::string a = sets[rng.below(N)];
        const std::size_t eq = a.find('=');
        if (rng.chance(percent)) a = a.substr(0, eq + 1) + option_value(a.substr(eq + 1), rng);
        c.args.push_back("--set");
        c.args.push_back(a);
    }
}

// Options of agematx's path mode: --systems and a few --set values.
void path_options(Case& c, Rng& rng)
{
    static const char* const systems[] = {"ahe", "ahe-farley", "zhe", "zhe-reiners", "aft", "zft",
                                          "zft-yamada", "dodson-ahe", "dodson-zhe", "dodson-aft",
                                          "dodson-zft", "dodson-mar", "dodson-bar"};
    static const char* const sets[] = {
        "aft.standard=0.893", "aft.l0=16.38",       "aft.rmr0=0.83",      "aft.dpar=1.75",
        "zft.l0=11.17",       "ahe.radius=60",      "ahe.U=30",           "ahe.Th=30",
        "ahe.Sm=0",           "ahe.nodes=32",       "zhe.radius=60",      "zhe.nodes=32",
        "ahe-farley.ea=138",  "ahe-farley.d0=50",   "zhe-reiners.d0=0.46", "dodson-ahe.ea=138",
        "dodson-ahe.d0=50",   "dodson-ahe.radius=60", "dodson-aft.omega=2.05e6",
        "dodson-mar.geometry=sphere", "ahe.ejection=off", "ahe.corrected=yes"};
    // The He models on a 32-node grid: a sanitized build is slow.
    std::string list;
    const int n = 1 + static_cast<int>(rng.below(3));
    for (int k = 0; k < n; ++k) list += (k ? "," : "") + std::string(systems[rng.below(13)]);
    c.args.push_back("--systems");
    c.args.push_back(list);
    c.args.insert(c.args.end(), {"--set", "ahe.nodes=32", "--set", "zhe.nodes=32", "--set",
                                 "ahe-farley.nodes=32", "--set", "zhe-reiners.nodes=32"});
    add_sets(c, rng, sets, static_cast<int>(rng.below(4)), 70);
    if (rng.chance(10)) c.args.push_back("--quiet");
}

// Options of agefit: a misfit kind, a model error and values by name (rows
// the inputs lack among them), now and then one given twice.
void agefit_options(Case& c, Rng& rng)
{
    static const char* const kinds[] = {"rms", "chi2", "reduced-chi2", "loglik", "ks", "kuiper",
                                        "rms+ks", "lengths-ks", "lengths-loglik", "loglik+lengths"};
    static const char* const sets[] = {
        "phase2.footwall_rate=-40", "phase2.start=0.06", "phase4.start=0.2", "phase3.fault_x=500",
        "sample1.x=440", "sample3.x=100", "nsamp=1", "shear_stress=30", "fault_dip=85",
        "start_age=10.05", "aft.dpar=2.0", "ahe.radius=80", "zhe.U=100", "aft.l0=16.5",
        "surface_shape=flat", "model_length=999"};
    if (rng.chance(40)) {
        c.args.push_back("--misfit");
        c.args.push_back(rng.chance(80) ? kinds[rng.below(sizeof kinds / sizeof kinds[0])]
                                        : option_value("rms", rng));
    }
    if (rng.chance(20)) {
        c.args.push_back("--model-error");
        c.args.push_back(option_value("0.05", rng));
    }
    add_sets(c, rng, sets, static_cast<int>(rng.below(3)), 40);
    if (rng.chance(5)) c.args.insert(c.args.end(), {"--observed", "observations.csv"});
}

// The configuration of the fuzzed searches: the seed run's inputs and
// observations, the sanitized agefit, six models.
std::string search_config(const fs::path& bin)
{
    return "base: .\n"
           "observed: observations.csv\n"
           "out: out\n"
           "agefit: " + (bin / "agefit").string() + "\n"
           "parameters:\n"
           "  phase2.footwall_rate: [-60, -40]\n"
           "  aft.dpar: [1.5, 2.0]\n"
           "fixed: {shear_stress: 20}\n"
           "misfit: rms\n"
           "na: {initial: 4, per_iteration: 2, cells: 1, iterations: 1}\n"
           "seed: 5\n"
           "run: {cores: 1}\n"
           "model_timeout_seconds: 60\n"
           "acceptable_misfit: 1.0\n"
           "best: {rerun: false}\n";
}

// Options of grainmix: the deposition time instead of the typed answers.
void grainmix_options(Case& c, Rng& rng)
{
    c.args.push_back("--deposition-time");
    c.args.push_back(option_value("9.96", rng));
    if (rng.chance(40)) c.args.push_back(rng.chance(50) ? "--surface-profile" : "--no-surface-profile");
    if (rng.chance(5)) c.args.push_back(option_value("--quiet", rng));
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int k = 1; k + 1 < argc; k += 2) opt[argv[k]] = argv[k + 1];
    if (opt.count("--bin") == 0 || opt.count("--seeds") == 0 || opt.count("--work") == 0) {
        std::fprintf(stderr, "usage: fuzz_inputs --bin DIR --seeds DIR --work DIR [--cases N] [--seed S] [--jobs J]\n");
        return 100;
    }
    // Absolute: each case runs in its own folder.
    const fs::path bin = fs::absolute(opt["--bin"]), seeds = fs::absolute(opt["--seeds"]),
                   work = fs::absolute(opt["--work"]);
    const int cases = std::stoi(env_or("FUZZ_CASES", opt.count("--cases") ? opt["--cases"] : "1200"));
    const std::uint64_t seed = std::stoull(env_or("FUZZ_SEED", opt.count("--seed") ? opt["--seed"] : "13"));
    const int jobs = std::max(1, std::stoi(env_or("FUZZ_JOBS", opt.count("--jobs") ? opt["--jobs"] : "4")));
    const bool keep = env_or("FUZZ_KEEP", "0") == "1";
    const double timeout_s = std::stod(env_or("FUZZ_TIMEOUT", "30"));
    const bool with_tools = opt.count("--python") != 0 && opt.count("--tools") != 0;
    const std::string python = with_tools ? opt["--python"] : "";
    const std::string invert = with_tools ? (fs::absolute(opt["--tools"]) / "invert").string() : "";

    Program heatramp{"heatramp", {"param2.in", "vhist2.in", "Denflex.in"}, {4, 4, 2},
                     {"geotherm.dat", "chist2.dat", "samp-pos2.dat", "thist.dat", "par-tkt.dat", "param.dat",
                      "isot1.dat", "isot2.dat", "isot3.dat", "surft2.dat", "surface.dat", "buoyforce.dat",
                      "mantleflex.dat", "FFT.dat", "stime.dat", "posit.dat"},
                     "heatramp", {}};
    Program grainmix{"grainmix", {"param2.in", "vhist2.in", "stime.dat", "agematx_new.dat", "answers"},
                     {3, 2, 2, 2, 3}, {"surfagedist.dat", "grainmix.dat", "distfunc.dat", "PDFdist.dat"},
                     "grainmix", {}};

    // agematx on the tables of the seed run (a window of 5 rows, so a short
    // header), aft and a Dodson age over its nodes; and on one path.
    Program agematx_run{"agematx-run", {"param.dat", "stime.dat", "par-tkt.dat", "thist.dat"}, {4, 3, 3, 3},
                        {"ages-aft.dat", "ages-dodson-zft.dat", "agematx_new.dat"}, "agematx",
                        {"--systems", "aft,dodson-zft", "--threads", "1", "--quiet"}};
    Program agematx_path{"agematx-path", {"path.txt"}, {1}, {}, "agematx", {"--path", "path.txt"}};
    // The same tables with heatramp's run marker: its lines are mutated.
    Program agematx_marked{"agematx-marked", {"heatramp.run", "param.dat"}, {3, 1},
                           agematx_run.tables, "agematx", agematx_run.args};

    // agefit on the seed inputs: the observation file above all, and its options.
    Program agefit{"agefit", {"observations.csv", "param2.in", "vhist2.in"}, {6, 1, 1},
                   {"predictions.csv", "length_predictions.csv", "misfit.json", "agefit.run"},
                   "agefit", {"--observed", "observations.csv", "--threads", "1"}};
    // tools/invert: a configuration checked (--check, which runs agefit on the
    // base model), and a finished search continued with its models.csv or
    // search.json mutated.
    Program invert_check{"invert-check", {"search.yaml"}, {1}, {}, python,
                         {invert, "search.yaml", "--check", "--quiet"}, true};
    Program invert_models{"invert-models", {"out/models.csv", "out/search.json"}, {5, 1}, {},
                          python, {invert, "search.yaml", "--quiet"}, true};

    Files heat_seed, grain_seed, run_seed, path_seed, marked_seed, fit_seed, check_seed, models_seed;
    for (const std::string& n : heatramp.inputs) heat_seed[n] = read_file(seeds / n);
    path_seed["path.txt"] = read_file(seeds / "path.txt");
    fit_seed = heat_seed;
    fit_seed["observations.csv"] = read_file(seeds / "observations.csv");
    check_seed = fit_seed;
    check_seed["search.yaml"] = search_config(bin);
    const std::vector<std::string> env = child_environment();
    fs::create_directories(work);

    // The unchanged inputs must run, and give grainmix its tables.
    const auto program_path = [&](const Program& p) {
        return (bin / (p.binary.empty() ? p.name : p.binary)).string();
    };
    const auto seed_runs = [&](Case& c) {
        start(c, program_path(*c.prog), env);
        int raw = 0;
        ::waitpid(c.pid, &raw, 0);
        Outcome o;
        if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
        if (o.status == 0 && judge(c, o).empty()) return true;
        std::fprintf(stderr, "fuzz: the seed inputs of %s do not run (status %d):\n%s", c.prog->name.c_str(),
                     o.status, read_file(c.err).c_str());
        return false;
    };
    Case base = make_case(heatramp, heat_seed, work, "base-heatramp");
    if (!seed_runs(base)) return 100;
    grain_seed["param2.in"] = heat_seed["param2.in"];
    grain_seed["vhist2.in"] = heat_seed["vhist2.in"];
    grain_seed["stime.dat"] = read_file(base.dir / "stime.dat");
    grain_seed["agematx_new.dat"] = stand_in_ages(grain_seed["stime.dat"]);
    grain_seed["answers"] = read_file(seeds / "answers");
    Case gbase = make_case(grainmix, grain_seed, work, "base-grainmix");
    if (!seed_runs(gbase)) return 100;
    // Without heatramp.run: a mutated table is then read (and refused by the
    // checks of the tables themselves), not refused as another run's.
    for (const std::string& n : agematx_run.inputs) run_seed[n] = read_file(base.dir / n);
    marked_seed = run_seed;
    marked_seed["heatramp.run"] = read_file(base.dir / "heatramp.run");
    {
        // The seed's window has 5 rows, so param.dat 5 lines: the 13 values
        // of the marker's header line, one F10.3 line each, make it whole.
        const std::string m = marked_seed["heatramp.run"];
        const std::size_t at = m.find("\nheader ");
        if (at == std::string::npos) {
            std::fprintf(stderr, "fuzz: no header line in the seed run's heatramp.run\n");
            return 100;
        }
        std::string param;
        const char* p = m.c_str() + at + 8;
        for (int k = 0; k < 13; ++k) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            p = end;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%10.3f\r\n", static_cast<double>(static_cast<float>(v)));
            param += buf;
        }
        run_seed["param.dat"] = param;
    }
    Case abase = make_case(agematx_run, run_seed, work, "base-agematx-run");
    if (!seed_runs(abase)) return 100;
    Case mbase = make_case(agematx_marked, marked_seed, work, "base-agematx-marked");
    if (!seed_runs(mbase)) return 100;
    Case pbase = make_case(agematx_path, path_seed, work, "base-agematx-path");
    if (!seed_runs(pbase)) return 100;
    Case fbase = make_case(agefit, fit_seed, work, "base-agefit");
    if (!seed_runs(fbase)) return 100;
    std::vector<Case*> bases = {&base, &gbase, &abase, &mbase, &pbase, &fbase};
    Case cbase = make_case(invert_check, check_seed, work, "base-invert-check");
    Case sbase = make_case(invert_models, check_seed, work, "base-invert-models");
    if (with_tools) {
        if (!seed_runs(cbase)) return 100;
        // The finished search whose tables the cases mutate: every model ran.
        if (!seed_runs(sbase)) return 100;
        models_seed = check_seed;
        for (const std::string& n : files_under(sbase.dir / "out"))
            if (n == "models.csv" || n == "search.json" || n.rfind("base/", 0) == 0 ||
                n == "observations.csv")
                models_seed["out/" + n] = read_file(sbase.dir / "out" / n);
        if (models_seed["out/models.csv"].find(",failed,") != std::string::npos) {
            std::fprintf(stderr, "fuzz: models of the seed search failed:\n%s",
                         models_seed["out/models.csv"].c_str());
            return 100;
        }
        bases.insert(bases.end(), {&cbase, &sbase});
    }
    for (const Case* c : bases) fs::remove_all(c->dir);

    std::map<std::string, int> by_outcome;
    std::vector<std::string> failures;
    std::vector<Case> running;
    int next = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (next < cases || !running.empty()) {
        while (next < cases && static_cast<int>(running.size()) < jobs) {
            const int index = next++;
            // Each case from its own stream: the same cases whatever the jobs.
            Rng rng(seed * 0x100000001b3ULL + static_cast<std::uint64_t>(index));
            // Of 40: 14 heatramp, 7 grainmix, 3 agematx on a run, 2 on a marked
            // run, 6 on a path, 6 agefit, 1 invert --check, 1 invert continued
            // (agefit in their place without the tools).
            const std::size_t pick_program = rng.below(40);
            const Program& prog = pick_program < 14   ? heatramp
                                  : pick_program < 21 ? grainmix
                                  : pick_program < 24 ? agematx_run
                                  : pick_program < 26 ? agematx_marked
                                  : pick_program < 32 ? agematx_path
                                  : pick_program < 38 || !with_tools ? agefit
                                  : pick_program < 39 ? invert_check
                                                      : invert_models;
            const Files& seed_files = &prog == &heatramp         ? heat_seed
                                      : &prog == &grainmix       ? grain_seed
                                      : &prog == &agematx_run    ? run_seed
                                      : &prog == &agematx_marked ? marked_seed
                                      : &prog == &agematx_path   ? path_seed
                                      : &prog == &agefit         ? fit_seed
                                      : &prog == &invert_check   ? check_seed
                                                                 : models_seed;
            Case c = make_case(prog, seed_files, work, "case-" + std::to_string(index));
            c.index = index;
            if (&prog == &agematx_path) path_options(c, rng);
            if (&prog == &grainmix && rng.chance(35)) grainmix_options(c, rng);
            if (&prog == &agefit && rng.chance(40)) agefit_options(c, rng);
            // Options alone are mutation enough now and then.
            // agefit refuses most damage at once: one mutation, so that more
            // cases reach the end and its numbers are judged.
            const int count = (!c.args.empty() && c.args != prog.args && rng.chance(30)) ? 0
                              : &prog == &agefit ? 1
                                                 : 1 + static_cast<int>(rng.below(3));
            for (int m = 0; m < count; ++m) {
                int total = 0;
                for (int w : c.prog->weights) total += w;
                int pick = static_cast<int>(rng.below(static_cast<std::size_t>(total)));
                std::size_t f = 0;
                while (pick >= c.prog->weights[f]) pick -= c.prog->weights[f++];
                std::string& text = c.files[c.prog->inputs[f]];
                if (c.prog->inputs[f] == "observations.csv" && rng.chance(50))
                    replace_csv_field(text, rng);
                else
                    mutate(text, rng);
            }
            for (const std::string& t : c.prog->tables)
                if (c.files.count(t) == 0) c.earlier[t] = earlier_text(t);
            start(c, program_path(*c.prog), env);
            running.push_back(std::move(c));
        }
        bool reaped = false;
        for (std::size_t k = 0; k < running.size(); ++k) {
            Case& c = running[k];
            int raw = 0;
            Outcome o;
            const pid_t got = ::waitpid(c.pid, &raw, WNOHANG);
            if (got == 0) {
                const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
                if (age < timeout_s) continue;
                ::kill(-c.pid, SIGKILL);
                ::waitpid(c.pid, &raw, 0);
                o.timed_out = true;
            } else {
                if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
                if (WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
            }
            const std::string why = judge(c, o);
            const std::string key = o.timed_out ? "timeout"
                                    : o.signal != 0 ? "signal"
                                    : (o.status >= 0 && o.status <= 2) ? "status " + std::to_string(o.status)
                                                                      : "other status";
            ++by_outcome[c.prog->name + " " + key];
            ++by_outcome["all " + key];
            if (!why.empty()) {
                std::string args;
                for (const std::string& a : c.args) args += " '" + a + "'";
                failures.push_back("case " + std::to_string(c.index) + " (" + c.prog->name + args + "): " +
                                   why + "; inputs in " + c.dir.string() + "\n    " +
                                   read_file(c.err).substr(0, 400));
            } else if (!keep) {
                fs::remove_all(c.dir);
                fs::remove(c.out);
                fs::remove(c.err);
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
            --k;
            reaped = true;
        }
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf("fuzz: %d cases, seed %llu, %.1f s\n", cases, static_cast<unsigned long long>(seed), secs);
    for (const auto& [key, n] : by_outcome) std::printf("  %-28s %6d\n", key.c_str(), n);
    for (const std::string& f : failures) std::printf("FAILED %s\n", f.c_str());
    std::printf("fuzz: %zu failed\n", failures.size());
    return static_cast<int>(std::min<std::size_t>(failures.size(), 100));
}
