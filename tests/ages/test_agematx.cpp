// agematx end to end: heatramp on the regression case, then agematx; table
// layouts, grainmix reading "agematx_new.dat", thread-count independence,
// refusals that touch no file, the --path mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string bin = FAULTHEAT_BIN_DIR;
const fs::path regression = fs::path(FAULTHEAT_SOURCE_DIR) / "tests" / "regression";

std::string quote(const std::string& s) { return "'" + s + "'"; }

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

std::string slurp(const fs::path& f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> records(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t k; (k = text.find("\r\n", start)) != std::string::npos; start = k + 2)
        out.push_back(text.substr(start, k - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

// Every file of a folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir)
{
    std::map<std::string, std::pair<std::string, fs::file_time_type>> m;
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename().string()] = {slurp(e.path()), fs::last_write_time(e.path())};
    return m;
}

// A heatramp run of the regression case in a fresh folder, made once per process.
class RegressionRun : public testing::Test {
protected:
    static fs::path dir;
    static void SetUpTestSuite()
    {
        dir = fs::temp_directory_path() / ("agematx-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* f : {"param2.in", "vhist2.in", "Denflex.in"})
            fs::copy_file(regression / f, dir / f);
        const Result r = run("cd " + quote(dir.string()) + " && " + quote(bin + "/heatramp"));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // A copy of the run folder (run tables only) for a test that writes into it.
    static fs::path copy_run(const std::string& name)
    {
        const fs::path d = dir.string() + "-" + name;
        fs::remove_all(d);
        fs::create_directories(d);
        for (const char* f :
             {"param.dat", "stime.dat", "par-tkt.dat", "thist.dat", "param2.in", "vhist2.in"})
            fs::copy_file(dir / f, d / f);
        return d;
    }
    static Result agematx(const fs::path& d, const std::string& args)
    {
        return run(quote(bin + "/agematx") + " -C " + quote(d.string()) + " " + args);
    }
};
fs::path RegressionRun::dir;

}  // namespace

TEST_F(RegressionRun, TablesHaveTheLayoutOfStime)
{
    const fs::path d = copy_run("layout");
    // The helium systems on a coarse grain grid: the layout is the same for
    // every system, and the models have their own tests.
    const Result r =
        agematx(d, "--systems ahe-farley,aft,zft,dodson-ahe --set ahe-farley.nodes=16 --quiet");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    const auto stime = records(slurp(d / "stime.dat"));
    ASSERT_FALSE(stime.empty());
    const std::regex f103(" *-?[0-9]+\\.[0-9]{3}");
    const double never = 10.0 - 0.3 - 1.0;  // start_age - run_time - 1
    for (const char* sys : {"ahe-farley", "aft", "zft", "dodson-ahe"}) {
        const auto ages = records(slurp(d / ("ages-" + std::string(sys) + ".dat")));
        ASSERT_EQ(ages.size(), stime.size()) << sys;
        int tracked = 0;
        for (std::size_t k = 0; k < ages.size(); ++k) {
            ASSERT_EQ(ages[k].size(), stime[k].size()) << sys << " line " << k + 1;
            for (std::size_t i = 0; i < ages[k].size(); i += 10) {
                const std::string a = ages[k].substr(i, 10), s = stime[k].substr(i, 10);
                ASSERT_TRUE(std::regex_match(a, f103)) << sys << " \"" << a << "\"";
                const double age = std::stod(a), st = std::stod(s);
                // A cooling age lies between the end of the run and its start
                // (for apatite tracks up to the duration over 0.893 before
                // the end); outside the tracked part the stime.dat value stays.
                const bool in_run = age >= 9.7 - 1e-9 && age <= 9.7 + 0.3 / 0.893 + 1e-9;
                if (st == never && i > 0) {
                    EXPECT_TRUE(a == s || in_run) << sys << " " << a;
                } else {
                    EXPECT_TRUE(in_run) << sys << " " << a;
                }
                tracked += in_run;
            }
        }
        EXPECT_GT(tracked, 0) << sys;
    }
    EXPECT_EQ(slurp(d / "agematx_new.dat"), slurp(d / "ages-aft.dat"));
    for (const auto& e : fs::directory_iterator(d))
        EXPECT_NE(e.path().extension(), ".part") << e.path();  // no temporary left
    fs::remove_all(d);
}

TEST_F(RegressionRun, GrainmixReadsTheAgeTable)
{
    const fs::path d = copy_run("grainmix");
    ASSERT_EQ(agematx(d, "--systems aft --quiet").status, 0);
    // Deposition at the median surfacing age of the run.
    std::vector<double> surfaced;
    for (const auto& line : records(slurp(d / "stime.dat")))
        for (std::size_t i = 0; i < line.size(); i += 10) {
            const double v = std::stod(line.substr(i, 10));
            if (v > 9.0) surfaced.push_back(v);
        }
    ASSERT_FALSE(surfaced.empty());
    std::sort(surfaced.begin(), surfaced.end());
    char tdep[32];
    std::snprintf(tdep, sizeof tdep, "%.3f", surfaced[surfaced.size() / 2]);
    const Result g = run("cd " + quote(d.string()) + " && printf '" + tdep + "\\nn\\n' | " +
                         quote(bin + "/grainmix"));
    ASSERT_EQ(g.status, 0) << g.out;
    const std::string picked = slurp(d / "grainmix.dat");
    EXPECT_NE(picked.find("& time="), std::string::npos);
    EXPECT_GT(records(picked).size(), 1u);
    EXPECT_TRUE(fs::exists(d / "distfunc.dat"));
    fs::remove_all(d);
}

TEST_F(RegressionRun, ThreadCountChangesNoByte)
{
    const fs::path a = copy_run("t1"), b = copy_run("t4");
    // The track and Dodson systems (the helium models' independence of the
    // thread running them is tested in test_helium_apatite).
    const std::string systems = "--systems aft,zft,zft-yamada,dodson-zft --quiet";
    ASSERT_EQ(agematx(a, "--threads 1 " + systems).status, 0);
    ASSERT_EQ(agematx(b, "--threads 4 " + systems).status, 0);
    for (const char* f : {"ages-aft.dat", "ages-zft.dat", "ages-zft-yamada.dat",
                          "ages-dodson-zft.dat", "agematx_new.dat"})
        EXPECT_EQ(slurp(a / f), slurp(b / f)) << f;
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST_F(RegressionRun, RefusalsTouchNoFile)
{
    const fs::path d = copy_run("refuse");
    ASSERT_EQ(agematx(d, "--systems aft --quiet").status, 0);
    const auto before = snapshot(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"--systems aft,xyz", "unknown system \"xyz\""},
        {"--set ahe.colour=red", "unknown key \"ahe.colour\""},
        {"--set zhe.radius=0", "zhe.radius=0: out of range"},
        {"--set aft.rmr0=2", "aft.rmr0=2: out of range"},
        {"--threads 0", "--threads 0: a whole number from 1 to 1024"},
        {"--bogus", "unknown option --bogus"},
        {"stray", "stray argument stray"},
        {"--for-grainmix nope", "unknown system \"nope\""},
        {"--prehistory -1", "--prehistory -1: out of range"},
    };
    for (const auto& c : cases) {
        const Result r = agematx(d, c.args);
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // A table that does not match the header: refused before any table is written.
    {
        std::string t = slurp(d / "thist.dat");
        t.resize(t.rfind("\r\n", t.size() - 3) + 2);  // drop the last record
        std::ofstream(d / "thist.dat", std::ios::binary) << t;
    }
    const auto cut = snapshot(d);
    const Result r = agematx(d, "--systems aft");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("thist.dat:"), std::string::npos) << r.out;
    EXPECT_EQ(snapshot(d), cut);
    // --help and --version end normally and write nothing.
    for (const char* arg : {"--help", "--version"}) {
        const Result h = agematx(d, arg);
        EXPECT_EQ(h.status, 0);
        EXPECT_NE(h.out.find("agematx"), std::string::npos);
    }
    EXPECT_EQ(snapshot(d), cut);
    for (const auto& [name, kept] : before) {
        if (name != "thist.dat") {
            EXPECT_EQ(cut.at(name), kept) << name;
        }
    }
    fs::remove_all(d);
}

TEST(AgematxPath, OneLinePerSystem)
{
    const fs::path f =
        fs::temp_directory_path() / ("agematx-path-" + std::to_string(getpid()) + ".txt");
    std::ofstream(f) << "# age_Ma temperature_C\n\n60 300\n10 300\n10 0\n  0 0  \n";
    const Result r = run(quote(bin + "/agematx") + " --path " + quote(f.string()) +
                         " --systems aft,ahe,dodson-mar --set ahe.ejection=off");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::regex aft("aft +10\\.[0-9]{3} Ma +1[0-9]\\.[0-9]{2} um\n");
    const std::regex ahe("ahe +(9\\.9[5-9][0-9]|10\\.0[0-4][0-9]) Ma\n");
    const std::regex mar("dodson-mar +60\\.000 Ma\n");  // never hotter than its Tc
    std::vector<std::string> lines;
    std::size_t s = 0;
    for (std::size_t k; (k = r.out.find('\n', s)) != std::string::npos; s = k + 1)
        lines.push_back(r.out.substr(s, k - s + 1));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], aft)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], ahe)) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], mar)) << lines[2];

    // Out of order, malformed and out of range: status 1 naming the line.
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {{"10 100\n20 50\n", "line 2: age 20 Ma is older"},
                          {"10 100\nten 50\n", "line 2: \"ten 50\" is not two numbers"},
                          {"10 100\n0 50 7\n", "line 2: expected two numbers"},
                          {"10 100\n0 -400\n", "temperature -400"},
                          {"-5 100\n-9 50\n", "line 1: age -5 Ma is outside"}};
    for (const auto& c : cases) {
        std::ofstream(f) << c.text;
        const Result e = run(quote(bin + "/agematx") + " --path " + quote(f.string()));
        EXPECT_EQ(e.status, 1) << c.text;
        EXPECT_NE(e.out.find(c.says), std::string::npos) << e.out;
    }
    fs::remove(f);
    const Result missing = run(quote(bin + "/agematx") + " --path /nonexistent/path.txt");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/path.txt"), std::string::npos);
}
