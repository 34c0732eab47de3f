// The command lines of heatramp and grainmix on a tiny run: --help and
// --version touch nothing, -C reads and writes only the named folder, usage
// errors, --quiet, and the common option parsing.
#include "heatramp/run_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "recordio/command_line.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A 1000 km x 20 km grid of 10 row intervals, a footwall rising 20 km/Myr for
// 0.3 Myr: a whole run in a fraction of a second.
ExampleInputs tiny_run()
{
    Param2Values v;
    v.model_length = "1000.";
    v.model_depth = "20.";
    v.fault_dip = "70.";
    // The time of the last vhist2 row below repeats this value, so a change of the run's length
    // has to be made in both.
    v.run_time = "0.3";
    ExampleInputs in;
    in.param2 = param2_text(v);
    in.vhist2 = "0 -20 1 400 15\n0.3 0 0 400 15\n";
    return in;
}

// Every file of a folder with its bytes; a run marker (which names its run,
// so no two runs share it) only by its presence.
std::map<std::string, std::string> folder(const fs::path& dir)
{
    // Keyed by name, so two snapshots compare equal whatever order the directory iterator returns;
    // an added, missing or renamed file differs as much as a changed byte.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The name stays a key, so a marker that appears or vanishes still makes two snapshots
        // differ.
        files[name] = name.ends_with(".run") ? "(run marker)" : read_file(e.path());
    }
    return files;
}

TEST(CommandLine, HelpAndVersionTouchNoFile)
{
    for (const char* program : {"heatramp", "grainmix"}) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + option);
            ScratchDir dir;
            write_inputs(dir.path(), tiny_run());
            // Constructed before the snapshot, so that whatever it places in the folder belongs to
            // the state that has to survive.
            const EarlierTables earlier(dir.path());
            const auto before = folder(dir.path());
            const RunResult r = run_program(bin(program), dir.path(), "", {option});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (std::string(option) == "--help") {
                // rfind with start position 0 can match only at the beginning, so this is a prefix
                // test.
                EXPECT_EQ(r.out.rfind(std::string("Usage: ") + program, 0), 0u) << r.out;
                EXPECT_NE(r.out.find("docs/files.md"), std::string::npos);
            } else {
                // Holds for versions 0.x only; a program that reports 1.0 fails here.
                EXPECT_EQ(r.out.rfind(std::string(program) + " 0.", 0), 0u) << r.out;
            }
            EXPECT_EQ(folder(dir.path()), before);
            earlier.expect_untouched();
        }
    }
}

TEST(CommandLine, UsageErrorsNameTheArgumentAndTouchNoFile)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string message;  // the whole line on standard error
    };
    // In the literals a \x escape takes every hex digit that follows: "\x1biet" is ESC and "iet"
    // because i is no hex digit, while a letter from a to f there would be swallowed. The expected
    // text has \\x1b, four printable characters. Of the refused times, inf and 0x10 are forms that
    // strtod reads, and 1e39 fits a double but exceeds the largest float, about 3.4e38, so a bare
    // strtod would let all three through. For the value " " the message shows two blanks before
    // the colon: the separator and the value itself.
    const std::vector<Case> cases = {
        {"heatramp", {"--bogus"}, "heatramp: unknown option --bogus"},
        {"heatramp", {"param2.in"}, "heatramp: stray argument param2.in"},
        {"heatramp", {"-C"}, "heatramp: option -C needs a value"},
        {"heatramp", {"--threads", "0"}, "heatramp: --threads 0: a whole number from 1 to 1024 is needed"},
        {"heatramp", {"--threads", "4x"}, "heatramp: --threads 4x: a whole number from 1 to 1024 is needed"},
        {"grainmix", {"--deposition-time"}, "grainmix: option --deposition-time needs a value"},
        {"grainmix", {"--surface-profile"},
         "grainmix: --surface-profile and --no-surface-profile need --deposition-time"},
        {"grainmix", {"--deposition-time", "7.0\ny"},
         "grainmix: --deposition-time: the value holds a control character"},
        {"grainmix", {"-x"}, "grainmix: unknown option -x"},
        // An argument echoed with its control bytes escaped (found by the fuzz test).
        {"grainmix", {"--q\x1biet"}, "grainmix: unknown option --q\\x1biet"},
        {"heatramp", {"\x1b[2J"}, "heatramp: stray argument \\x1b[2J"},
        // Not a plain number: a quoted text used to be read as a real "beyond
        // the range of a real", a blank took the next answer ("n") as the time.
        {"grainmix", {"--deposition-time", "'7'"},
         "grainmix: --deposition-time '7': not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", " "},
         "grainmix: --deposition-time  : not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "7 8"},
         "grainmix: --deposition-time 7 8: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "7,"},
         "grainmix: --deposition-time 7,: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "7/"},
         "grainmix: --deposition-time 7/: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "inf"},
         "grainmix: --deposition-time inf: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "1e39"},
         "grainmix: --deposition-time 1e39: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "0x10"},
         "grainmix: --deposition-time 0x10: not a plain number (a time in Ma such as 6.75)"},
        {"grainmix", {"--deposition-time", "."},
         "grainmix: --deposition-time .: not a plain number (a time in Ma such as 6.75)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        // The inputs are complete, so a heatramp that passed over the bad argument would run and
        // leave tables for the snapshot to show.
        write_inputs(dir.path(), tiny_run());
        const auto before = folder(dir.path());
        const RunResult r = run_program(bin(c.program), dir.path(), "", c.args);
        EXPECT_EQ(r.status, 1);
        // The ending shared by all usage errors is added here, so a case holds only the text
        // before the semicolon. Equality also rules out a second line.
        EXPECT_EQ(r.err, c.message + "; '" + c.program + " --help' lists the options\n");
        EXPECT_EQ(folder(dir.path()), before);
    }
}

TEST(CommandLine, DirectoryOptionReadsAndWritesOnlyTheNamedFolder)
{
    // The working folder gets no inputs, so a heatramp that looked there instead of in the named
    // folder would have nothing to read.
    ScratchDir here, run;
    write_inputs(run.path(), tiny_run());
    // The second spelling runs over the finished tables of the first, so the comparison further
    // down is of a folder written twice with one written once.
    for (const char* option : {"-C", "--directory"}) {
        SCOPED_TRACE(option);
        const RunResult r = run_program(bin("heatramp"), here.path(), "", {option, run.path().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_empty(here.path()));
        EXPECT_TRUE(fs::exists(run.path() / "stime.dat"));
    }
    // The same tables as a run in the folder itself.
    ScratchDir plain;
    write_inputs(plain.path(), tiny_run());
    ASSERT_EQ(run_program(bin("heatramp"), plain.path()).status, 0);
    // Works only because folder() reduces the marker to its presence; the bytes of two markers
    // differ. A lock or staged file left in one folder would show up here too.
    EXPECT_EQ(folder(run.path()), folder(plain.path()));

    const RunResult missing =
        run_program(bin("heatramp"), here.path(), "", {"-C", (here.path() / "none").string()});
    // A folder that can't be entered gives status 2, where a usage error gives 1. The text is
    // searched, not compared whole, because the path of the scratch folder is part of it.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none: cannot enter the folder"), std::string::npos) << missing.err;
}

TEST(CommandLine, QuietRunWritesNoConsoleLineAndTheSameTables)
{
    ScratchDir loud, quiet;
    write_inputs(loud.path(), tiny_run());
    write_inputs(quiet.path(), tiny_run());
    const RunResult a = run_program(bin("heatramp"), loud.path());
    // Differs from the first run in the thread count as well as in --quiet, so the equal folders
    // at the end also show that the tables don't depend on the number of threads.
    const RunResult b = run_program(bin("heatramp"), quiet.path(), "", {"--quiet", "--threads", "2"});
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    // Without output from the plain run, the empty output of the quiet one would prove nothing.
    EXPECT_NE(a.out, "");
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(folder(loud.path()), folder(quiet.path()));
}

TEST(CommonOptions, ValuesAndCounts)
{
    std::vector<std::string> words = {"prog", "-C", "run 1", "--quiet", "--threads", "8", "--help",
                                      "--version", "-q", "other"};
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which therefore must not be resized or
    // reassigned while argv is in use. No null pointer closes this array, unlike main's, so argc
    // is its only bound.
    for (std::string& w : words) argv.push_back(w.data());
    rio::CommonOptions o;
    const int argc = static_cast<int>(argv.size());
    // The result is the number of words taken from the given index: 2 for an option with its value
    // (-C at 1, --threads at 4), 1 for a flag, 0 for a word that is no common option, such as
    // "other" at 9.
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 1, o), 2);
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 3, o), 1);
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 4, o), 2);
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 6, o), 1);
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 7, o), 1);
    EXPECT_EQ(rio::take_common_option(argc, argv.data(), 9, o), 0);
    // One object collects the results of all the calls. The blank in "run 1" doesn't split the
    // value, since each word is taken whole.
    EXPECT_EQ(o.directory, "run 1");
    EXPECT_TRUE(o.quiet && o.help && o.version);
    EXPECT_EQ(o.threads, 8);
}

} // namespace
