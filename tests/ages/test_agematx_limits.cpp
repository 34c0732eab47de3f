// agematx at the edges of its inputs: every setting at its bounds gives a
// finite, printable age; values beyond them are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string agematx = std::string(FAULTHEAT_BIN_DIR) + "/agematx";

struct Result {
    int status;
    std::string out;
};

// Runs a shell command; standard output and error together.
Result run(const std::string& cmd)
{
    Result r{-1, {}};
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

fs::path write_file(const std::string& name, const std::string& text)
{
    const fs::path f = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::ofstream(f, std::ios::binary) << text;
    return f;
}

}  // namespace

// A 100 Ma path from 150 °C to 10 °C.  Each setting at the ends of its
// documented range: one line whose age is a finite number from 0 to 125 Ma
// (the track age of rock held cold is at most the path over the lowest
// standard, 100 / 0.8).
TEST(AgematxLimits, SettingsAtTheirBoundsGiveFiniteAges)
{
    const fs::path f = write_file("agematx-bounds", "100 150\n50 80\n0 10\n");
    const char* sets[] = {
        "aft.standard=0.8",
        "aft.standard=1",
        "aft.l0=5",
        "aft.l0=30",
        "zft.l0=5",
        "zft-yamada.l0=30",
        "ahe-farley.ea=1",
        "ahe-farley.ea=1000",
        "ahe-farley.d0=1e-20",
        "ahe-farley.d0=1e12",
        "zhe-reiners.d0=1e-20",
        "zhe-reiners.ea=1",
        "dodson-ahe.ea=1",
        "dodson-ahe.ea=1000",
        "dodson-ahe.d0=1e-20",
        "dodson-ahe.d0=1e12",
        "dodson-bar.radius=1e-3",
        "dodson-bar.radius=1e5",
        "dodson-aft.omega=1e-30",
        "dodson-zft.omega=1e30",
        "aft.rmr0=0",
        "aft.rmr0=0.99",
        "aft.dpar=1e-300",
        "ahe.U=1e5",
        "zhe.radius=10",
        "zhe.radius=1000",
    };
    const std::regex line("([a-z-]+) +(-?[0-9]+\\.[0-9]{3}) Ma( +([0-9]+\\.[0-9]{2}|-) um)?\n");
    for (const char* s : sets) {
        const std::string sys = std::string(s).substr(0, std::string(s).find('.'));
        const Result r =
            run("'" + agematx + "' --path '" + f.string() + "' --systems " + sys + " --set " + s);
        std::smatch m;
        ASSERT_EQ(r.status, 0) << s << ": " << r.out;
        ASSERT_TRUE(std::regex_match(r.out, m, line)) << s << ": " << r.out;
        const double age = std::stod(m[2].str());
        EXPECT_GE(age, 0.0) << s;
        EXPECT_LE(age, 125.0) << s;
    }
    fs::remove(f);
}

// Values that used to print "inf Ma", a 300-digit number or an age older
// than the path (or 0 Ma for no diffusion): refused, status 1, one line.
TEST(AgematxLimits, ValuesBeyondTheBoundsAreRefused)
{
    const fs::path f = write_file("agematx-beyond", "100 150\n0 10\n");
    const char* sets[] = {
        "aft.standard=1e-320",      "aft.standard=1e-300",     "aft.standard=0.01",
        "aft.standard=0.79",        "aft.l0=1e-300",           "zft.l0=4.9",
        "ahe-farley.d0=1e-300",     "ahe-farley.ea=1e-300",    "dodson-ahe.ea=1e-300",
        "dodson-ahe.radius=1e-300", "dodson-aft.omega=1e-300", "dodson-zft.omega=1e31"};
    for (const char* s : sets) {
        const std::string sys = std::string(s).substr(0, std::string(s).find('.'));
        const Result r =
            run("'" + agematx + "' --path '" + f.string() + "' --systems " + sys + " --set " + s);
        EXPECT_EQ(r.status, 1) << s << ": " << r.out;
        EXPECT_NE(r.out.find(std::string(s) + ": out of range"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    fs::remove(f);
}

// Path mode's cost: the He models grow with the square of the steps, so a
// path is bounded to 20000 points and 20000 steps; a 10^6-point path used
// to run for an hour.  Refused paths are refused on reading (the points) or
// while the steps are laid out (linear in the points).
TEST(AgematxLimits, PathPointsAndStepsAreBounded)
{
    auto linear = [](int n, double t0, double t1) {
        std::string s;
        char buf[64];
        for (int k = 0; k < n; ++k) {
            const double f = static_cast<double>(k) / (n - 1);
            std::snprintf(buf, sizeof buf, "%.9f %.4f\n", 100.0 * (1.0 - f), t0 + (t1 - t0) * f);
            s += buf;
        }
        return s;
    };
    std::string swings;
    for (int k = 0; k < 200; ++k)
        swings += std::to_string(100.0 * (1.0 - k / 199.0)) + (k % 2 ? " 1900\n" : " 0\n");
    struct Case {
        const char* what;
        std::string path;
        const char* systems;
        bool lengths;  // with --lengths
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"20000 points", linear(20000, 150, 10), "aft,zft,dodson-ahe", false, 0, "aft "},
        {"20001 points", linear(20001, 150, 10), "aft", false, 1,
         "line 20001: more than 20000 path points, the most agematx takes"},
        {"a million points", linear(1000000, 150, 10), "ahe", false, 1,
         "line 20001: more than 20000 path points"},
        {"200 points of 1900 °C swings", swings, "ahe", false, 1, "agematx: ahe: " /* file */},
        {"200 points of 1900 °C swings, track model", swings, "aft", false, 1,
         "the path needs more than 20000 steps of constant temperature"},
        // The lengths of a path the closure age takes used to end in an
        // abort (status 134) after the age line; the age line of a system
        // computed before a refused one used to be printed too.
        {"swings, a closure age and the lengths", swings, "dodson-aft", true, 1,
         "agematx: --lengths: " /* file */},
        {"swings, a closure age before the track model", swings, "dodson-aft,aft", false, 1,
         "agematx: aft: "},
        {"swings, a closure age before the track model, lengths", swings, "dodson-aft,aft", true,
         1, "the path needs more than 20000 steps of constant temperature"},
    };
    const fs::path folder = fs::temp_directory_path() / ("agematx-points-run-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path f = write_file("agematx-points", c.path);
        const Result r = run("cd '" + folder.string() + "' && '" + agematx + "' --path '" +
                             f.string() + "' --systems " + c.systems +
                             (c.lengths ? " --lengths L.csv" : ""));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out.substr(0, 300);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << ": " << r.out.substr(0, 300);
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.what << ": " << r.out;
            EXPECT_TRUE(fs::is_empty(folder)) << c.what << ": a refused run wrote a file";
        }
        fs::remove(f);
    }
    fs::remove_all(folder);
}

// --lengths naming a file of the run folder used to overwrite it with status
// 0: a marker (the folder then refused by agematx and grainmix), the lock,
// an input or a table.  Each is refused, whether it exists or not, and stays
// as it was; a table of another name is written.
TEST(AgematxLimits, LengthsRefuseEveryFileOfTheRunFolder)
{
    const fs::path run_dir = fs::temp_directory_path() / ("agematx-run-files-" + std::to_string(getpid()));
    fs::remove_all(run_dir);
    fs::create_directories(run_dir / "sub");
    const fs::path path = write_file("agematx-run-files-path", "100 150\n0 10\n");
    const std::string names[] = {
        "heatramp.run", "agematx.run", "grainmix.run", "agefit.run", "run.lock", "param2.in",
        "vhist2.in", "Denflex.in", "posit.dat", "stime.dat", "thist.dat", "isot3.dat",
        "ages-aft.dat", "agematx_new.dat", "grainmix.dat", "predictions.csv", "misfit.json",
        ".stime.dat.tmp-123"};
    for (const bool present : {true, false}) {
        for (const std::string& name : names) {
            const fs::path file = run_dir / name;
            fs::remove(file);
            if (present) std::ofstream(file, std::ios::binary) << "the folder's " << name << "\r\n";
            // By its name, by a path through another folder, and by -C and an
            // absolute path.
            for (const std::string& how : {"cd '" + run_dir.string() + "' && '" + agematx +
                                               "' --lengths " + name,
                                           "cd '" + run_dir.string() + "' && '" + agematx +
                                               "' --lengths sub/../" + name,
                                           "'" + agematx + "' -C '" + run_dir.string() +
                                               "' --lengths '" + file.string() + "'"}) {
                const Result r = run(how + " --path '" + path.string() + "' --systems aft");
                EXPECT_EQ(r.status, 1) << how << ": " << r.out;
                EXPECT_NE(r.out.find(name + " is a file of the run folder"), std::string::npos)
                    << how << ": " << r.out;
                EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
                EXPECT_EQ(fs::exists(file), present) << how;
                if (present) {
                    std::ifstream in(file, std::ios::binary);
                    const std::string text((std::istreambuf_iterator<char>(in)), {});
                    EXPECT_EQ(text, "the folder's " + name + "\r\n") << how << " changed it";
                }
            }
            fs::remove(file);
        }
    }
    EXPECT_FALSE(fs::exists(run_dir / "agematx.run")) << "a refused run wrote its marker";
    const Result ok = run("cd '" + run_dir.string() + "' && '" + agematx + "' --path '" +
                          path.string() + "' --systems aft --lengths lengths.csv");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(fs::exists(run_dir / "lengths.csv"));
    fs::remove_all(run_dir);
    fs::remove(path);
}

// A choice: --quiet silences progress only; path mode's result lines, its
// only output, are printed with or without it (they used to vanish).
TEST(AgematxLimits, QuietPathModeStillPrintsTheResults)
{
    const fs::path f = write_file("agematx-quiet", "100 150\n0 10\n");
    const std::string cmd = "'" + agematx + "' --path '" + f.string() + "' --systems aft,ahe";
    const Result loud = run(cmd), quiet = run(cmd + " --quiet"), q = run(cmd + " -q");
    ASSERT_EQ(loud.status, 0) << loud.out;
    EXPECT_EQ(std::count(loud.out.begin(), loud.out.end(), '\n'), 2) << loud.out;
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, loud.out);
    EXPECT_EQ(q.out, loud.out);
    fs::remove(f);
}
