// agefit as a program: synthetic observations predicted for a known model
// fit it exactly and fit a changed model worse; the results do not depend on
// the thread count; values by name equal the same values in the files; every
// refusal of a bad observation file or option, with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agefit_case.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// agefit_case::dir is defined earlier in this file through its header, so it is initialized before
// this copy is taken.
const fs::path case_dir = agefit_case::dir;
const auto copy_case = agefit_case::copy_to;

// Bedrock rows in the footwall (on the surface, below it) in four systems,
// and a detrital sample of the rock exposed at 9.5 Ma.
const std::string observations =
    "# sample,system,...: a comment line\n"
    "sample,system,x_km,elevation_km,age_ma,age_err_ma,mtl_um,mtl_err_um,radius_um,"
    "deposition_age_ma\n"
    "s1,ahe,20,,5.0,0.2,,,,\n"
    "s1,aft,20,,6.0,0.3,13.0,0.3,,\n"
    "s2,zhe,30,-3,9.0,0.3,,,80,\n"
    "s3,zft,40,-1.5,9.5,0.3,,,,\n"
    "s4,ahe,12.3,-0.7,7.0,0.4,,,,\n"
    "d1,aft,,,9.6,,,,,9.5\n"
    "d1,aft,,,9.7,,,,,9.5\n"
    "d1,aft,,,9.8,,,,,9.5\n";

// The value of a numeric key of misfit.json, as printed.
std::string json_value(const std::string& json, const std::string& key)
{
    // The key goes into the pattern as it is, so it must hold no characters special to a regular
    // expression. The first match in the text counts. A key that is not found gives "missing",
    // which equals no expected value and makes std::stod throw, so it cannot pass as a number.
    const std::regex re("\"" + key + "\": (-?[0-9.]+|null)");
    std::smatch m;
    return std::regex_search(json, m, re) ? m[1].str() : "missing";
}

// Splits at each comma without regard to quotes, so it suits tables whose names need no quoting;
// the test of quoted fields compares whole lines instead.
std::vector<std::vector<std::string>> csv(const fs::path& file)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : crlf_lines(file)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) cells.push_back(c);
        // std::getline yields no cell after a final comma: "a,b," would give two cells. The empty
        // third one is added so that the column numbers of the header fit each row.
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

int column(const std::vector<std::string>& header, const std::string& name)
{
    for (std::size_t k = 0; k < header.size(); ++k)
        if (header[k] == name) return static_cast<int>(k);
    // Records a failure without leaving the test; the 0 returned is a valid index in a non-empty
    // row, so the caller can go on and the test still fails.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

RunResult agefit(const fs::path& dir, std::vector<std::string> args)
{
    // With --quiet, a successful run is expected to leave standard output empty, as the first test
    // checks. The refusal test calls run_program() directly and so runs without it.
    args.insert(args.begin(), "--quiet");
    return run_program(bin("agefit"), dir, "", args);
}

// Works in three steps: predict the ages at the places of the observations, feed the printed
// predictions back as observations, for which the same model must fit exactly, then change one
// input and require a clearly worse fit.
TEST(AgefitProgram, SyntheticObservationsOfTheModelGiveChi2ZeroAndAChangedModelMore)
{
    ScratchDir d;
    copy_case(d.path());
    write_file(d.path() / "obs.csv", observations);
    RunResult r = agefit(d.path(), {"--observed", "obs.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // The observations replaced by the predictions, as printed.
    const auto rows = csv(d.path() / "predictions.csv");
    // Columns are looked up by name, so the test holds when the table gains a column or its
    // columns change order.
    const int pred = column(rows[0], "predicted_age_ma");
    const int pmtl = column(rows[0], "predicted_mtl_um");
    const int kind = column(rows[0], "kind");
    std::string synthetic =
        "sample,system,x_km,elevation_km,age_ma,age_err_ma,mtl_um,mtl_err_um,radius_um\n";
    // One entry per bedrock row of `observations`, in the same order, because the counter
    // `bedrock` pairs them with the rows of predictions.csv. An entry ending in a comma leaves the
    // elevation empty, which puts the sample at the surface.
    const std::vector<std::string> place = {"s1,ahe,20,", "s1,aft,20,", "s2,zhe,30,-3",
                                            "s3,zft,40,-1.5", "s4,ahe,12.3,-0.7"};
    int bedrock = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        // Detrital rows are left out: the synthetic file has no deposition age, so it tests the
        // bedrock misfit alone.
        if (rows[k][static_cast<std::size_t>(kind)] != "bedrock") continue;
        // Row 1 is s1 in aft, the one row observed with a mean track length. The others get a lone
        // comma, which leaves both length fields empty.
        const std::string mtl = bedrock == 1 ? rows[k][static_cast<std::size_t>(pmtl)] + ",0.05" : ",";
        // For row 0 with a predicted age P this gives "s1,ahe,20,,P,0.01,,,": nine fields as in
        // the header. Row 2, the zircon, repeats its radius of 80, since another radius would
        // change the age predicted for it.
        synthetic += place[static_cast<std::size_t>(bedrock)] + "," +
                     rows[k][static_cast<std::size_t>(pred)] + ",0.01," + mtl + "," +
                     (bedrock == 2 ? "80" : "") + "\n";
        ++bedrock;
    }
    // Checks that each entry of `place` was used, so that the count of six data below is the
    // expected one.
    ASSERT_EQ(bedrock, 5);
    write_file(d.path() / "synthetic.csv", synthetic);
    r = agefit(d.path(), {"--observed", "synthetic.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string json = read_file(d.path() / "misfit.json");
    // Ages printed to 6 decimals are off by at most 5e-7 Ma, which is 5e-5 of the 0.01 Ma error
    // and adds 2.5e-9 to chi2. Five ages give about 1.25e-8, which prints as zero, and an rms of
    // about 4.6e-5, under the limit below.
    EXPECT_EQ(json_value(json, "chi2"), "0.000000") << json;
    // The root of chi2 / N magnifies the rounding of the printed predictions.
    EXPECT_LT(std::stod(json_value(json, "rms")), 1e-4);
    // Five ages and one mean track length.
    EXPECT_EQ(json_value(json, "n"), "6");

    // One input changed: a faster first phase, and a later start.
    for (const char* change : {"phase1.footwall_rate=-14", "start_age=10.2"}) {
        // Each pass gives one change alone. The errors are small on purpose: an age moved by just
        // 0.02 Ma is two errors off and adds 4 to chi2, so a change that reaches the model cannot
        // stay near zero.
        r = agefit(d.path(), {"--observed", "synthetic.csv", "--set", change});
        ASSERT_EQ(r.status, 0) << r.err;
        json = read_file(d.path() / "misfit.json");
        EXPECT_GT(std::stod(json_value(json, "chi2")), 1.0) << change << json;
    }
}

// Runs the same observations in two folders with 1 and 3 threads and compares the files byte for
// byte, so even a difference in the last printed digit fails.
TEST(AgefitProgram, TablesDoNotDependOnTheThreadCount)
{
    ScratchDir a, b;
    copy_case(a.path());
    copy_case(b.path());
    write_file(a.path() / "obs.csv", observations);
    write_file(b.path() / "obs.csv", observations);
    ASSERT_EQ(agefit(a.path(), {"--observed", "obs.csv", "--threads", "1", "--profiles"}).status, 0);
    ASSERT_EQ(agefit(b.path(), {"--observed", "obs.csv", "--threads", "3", "--profiles"}).status, 0);
    EXPECT_EQ(read_file(a.path() / "predictions.csv"), read_file(b.path() / "predictions.csv"));
    EXPECT_EQ(read_file(a.path() / "profiles.csv"), read_file(b.path() / "profiles.csv"));
    // Takes out the entries "observed" and "threads" up to the next comma or closing brace. The
    // thread count differs between the two runs by design; what is left must be equal.
    const auto strip = [](std::string j) {
        return std::regex_replace(j, std::regex("\"(observed|threads)\": [^,}]*"), "");
    };
    EXPECT_EQ(strip(read_file(a.path() / "misfit.json")), strip(read_file(b.path() / "misfit.json")));
}

TEST(AgefitProgram, ValuesByNameEqualTheSameValuesInTheFiles)
{
    // An input by name against make_inputs.py's files; a kinetic key by
    // --set against the same value in the observation file.
    ScratchDir by_name, by_file;
    copy_case(by_name.path());
    const std::string tool = std::string(FAULTHEAT_SOURCE_DIR) + "/tools/make_inputs.py";
    // The tool gets the case folder to read, the folder to write to and the two changed values;
    // by_file therefore receives its inputs from here and not from copy_case().
    const RunResult made = run_program("/usr/bin/python3", by_file.path(), "",
                                       {tool, case_dir.string(), by_file.path().string(),
                                        "shear_stress=35", "phase2.footwall_rate=-9.5"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The radius column is present but empty, so in this folder the radius comes from --set
    // ahe.radius=45; the other folder's file gives 45 in each row.
    const std::string obs = "sample,system,x_km,elevation_km,age_ma,age_err_ma,radius_um\n"
                            "s,ahe,20,,5.0,0.2,\ns,ahe,25,-2,6.0,0.2,\n";
    write_file(by_name.path() / "obs.csv", obs);
    write_file(by_file.path() / "obs.csv",
               "sample,system,x_km,elevation_km,age_ma,age_err_ma,radius_um\n"
               "s,ahe,20,,5.0,0.2,45\ns,ahe,25,-2,6.0,0.2,45\n");
    // The same three values as in the other folder: two model inputs that make_inputs.py wrote
    // into the files there, and the radius that stands in its observation file.
    ASSERT_EQ(agefit(by_name.path(), {"--observed", "obs.csv", "--set", "shear_stress=35", "--set",
                                      "phase2.footwall_rate=-9.5", "--set", "ahe.radius=45"})
                  .status,
              0);
    ASSERT_EQ(agefit(by_file.path(), {"--observed", "obs.csv"}).status, 0);
    // Compared as text, so a value by name must reach the model with the very same number as one
    // read from a file.
    EXPECT_EQ(read_file(by_name.path() / "predictions.csv"),
              read_file(by_file.path() / "predictions.csv"));
}

// One refused run: the observation file to write, the options to add, and the exit status and
// message expected. Each runs in a folder of its own, so the order of the table does not matter.
struct Refusal {
    const char* what;
    std::string file;                // the observation file ("" = the good one)
    std::vector<std::string> args;   // beyond --observed obs.csv
    // 1 for a refused value, column or option, 2 for an observation file that cannot be found.
    int status;
    const char* message;             // a regular expression the message matches
};

// Six columns with the elevation fourth, so "a,ahe,20,,5,0.2" is a surface sample. Defined before
// the table below, which is built from it during static initialization in the order of definition.
const std::string head = "sample,system,x_km,elevation_km,age_ma,age_err_ma\n";
// Has no position or error columns, which a file of detrital rows alone can do without; a bedrock
// row needs them.
const std::string dhead = "sample,system,age_ma,deposition_age_ma\n";

const std::vector<Refusal> refusals = {
    {"unknown column", "sample,system,x_km,age_ma,age_err_ma,colour\na,ahe,20,5,0.2,red\n", {}, 1,
     "obs.csv: line 1: unknown column \"colour\""},
    {"column twice", "sample,system,x_km,age_ma,age_err_ma,x_km\n", {}, 1, "line 1: column x_km given twice"},
    {"missing column", "sample,x_km,age_ma,age_err_ma\na,20,5,0.2\n", {}, 1,
     "line 1: missing column system"},
    {"no position columns", "sample,system,age_ma\na,ahe,5\n", {}, 1,
     "line 1: missing column x_km and age_err_ma"},
    {"not a number", head + "a,ahe,20,,5.x,0.2\n", {}, 1, "line 2, column age_ma: \"5.x\" is not a number"},
    {"sigma zero", head + "a,ahe,20,,5,0\n", {}, 1, "line 2, column age_err_ma: sigma 0 must be > 0"},
    {"sigma negative", "#c\n" + head + "a,ahe,20,,5,-0.1\n", {}, 1,
     "line 3, column age_err_ma: sigma -0.1 must be > 0"},
    {"unknown system", head + "a,ahx,20,,5,0.2\n", {}, 1, "line 2, column system: unknown system \"ahx\""},
    {"kinetic value out of range", "sample,system,x_km,age_ma,age_err_ma,radius_um\na,ahe,20,5,0.2,5\n",
     {}, 1, "line 2 \\(ahe.radius=5\\): ahe.radius=5: out of range"},
    {"kinetic value for another system", "sample,system,x_km,age_ma,age_err_ma,dpar_um\na,ahe,20,5,0.2,2\n",
     {}, 1, "line 2, column dpar_um: does not apply to system ahe"},
    {"track length without tracks", "sample,system,x_km,age_ma,age_err_ma,mtl_um,mtl_err_um\na,ahe,20,5,0.2,13,0.2\n",
     {}, 1, "line 2, column mtl_um: a mean track length for system ahe"},
    {"track length without its error", "sample,system,x_km,age_ma,age_err_ma,mtl_um\na,aft,20,5,0.2,13\n",
     {}, 1, "line 2, column mtl_err_um: empty, but mtl_um and mtl_err_um go together"},
    {"bedrock row without x", head + "a,ahe,,,5,0.2\n", {}, 1, "line 2, column x_km: empty in a bedrock row"},
    {"bedrock row without error", head + "a,ahe,20,,5,\n", {}, 1, "line 2, column age_err_ma: empty"},
    {"too many fields", head + "a,ahe,20,,5,0.2,7\n", {}, 1, "line 2: 7 fields where the header has 6"},
    // A detrital row without its grain age used to be dropped in silence.
    {"detrital row without its age", dhead + "d,aft,9.6,9.5\nd,aft,,9.5\nd,aft,9.7,9.5\n", {}, 1,
     "line 3, column age_ma: empty in a detrital row"},
    {"detrital sample of one grain", dhead + "d,aft,9.6,9.5\n", {}, 1, "sample d has 1 grain age,"},
    {"detrital row with a position", "sample,system,x_km,age_ma,deposition_age_ma\nd,aft,20,9.6,9.5\n", {}, 1,
     "line 2, column x_km: a detrital row \\(with deposition_age_ma\\) has no position"},
    {"deposition age after the start", dhead + "d,aft,9.6,11\nd,aft,9.7,11\n", {}, 1,
     "line 2, column deposition_age_ma: 11 Ma lies outside the run, 9.2 to 10 Ma"},
    {"deposition age after the end", dhead + "d,aft,9.6,9\nd,aft,9.7,9\n", {}, 1,
     "line 2, column deposition_age_ma: 9 Ma lies outside the run"},
    {"detrital rows of two systems", dhead + "d,aft,9.6,9.5\nd,zft,9.7,9.5\n", {}, 1,
     "line 3, column system: zft, where the sample's first row \\(line 2\\) has aft"},
    {"a sample both bedrock and detrital", "sample,system,x_km,age_ma,age_err_ma,deposition_age_ma\n"
     "a,ahe,20,5,0.2,\na,aft,,9.6,,9.5\n", {}, 1, "line 3, column deposition_age_ma: sample a has bedrock rows too"},
    {"in the air", head + "a,ahe,20,9,5,0.2\n", {}, 1, "line 2 \\(sample a\\): elevation_km = 9.000 km lies in the air"},
    {"in the hanging wall", head + "a,ahe,70,-2,5,0.2\n", {}, 1, "line 2 \\(sample a\\): .* lies in the hanging wall"},
    {"outside the tracked window", head + "a,ahe,30,-18,5,0.2\n", {}, 1,
     "line 2 \\(sample a\\): .* lies outside the tracked window"},
    {"outside the section", head + "a,ahe,150,,5,0.2\n", {}, 1, "line 2 \\(sample a\\): x_km = 150.000 km lies outside the section"},
    {"no data rows", head, {}, 1, "obs.csv: no data rows"},
    {"no header", "# only a comment\n", {}, 1, "obs.csv: no header row"},
    {"unknown --set name", "", {"--set", "colour=3"}, 1, "--set colour: unknown name"},
    {"--set twice", "", {"--set", "shear_stress=3", "--set", "shear_stress=4"}, 1, "--set shear_stress: given twice"},
    {"--set not a number", "", {"--set", "shear_stress=3x"}, 1, "--set shear_stress=3x: not a number"},
    {"--set input out of range", "", {"--set", "shear_stress=500"}, 1, "param2.in: shear_stress = 500 MPa lies outside 0 to 200"},
    {"--set kinetic out of range", "", {"--set", "ahe.radius=5"}, 1, "ahe.radius=5: out of range"},
    {"--set unknown kinetic key", "", {"--set", "ahe.colour=5"}, 1, "ahe.colour"},
    {"--misfit unknown", "", {"--misfit", "best"}, 1, "--misfit best: unknown kind"},
    {"--misfit ks without detrital sample", head + "a,ahe,20,,5,0.2\n", {"--misfit", "ks"}, 1,
     "--misfit ks: .*obs.csv has no detrital sample"},
    {"--misfit rms without bedrock row", dhead + "d,aft,9.6,9.5\nd,aft,9.7,9.5\n", {}, 1,
     "--misfit rms: .*obs.csv has no bedrock row"},
    {"missing observation file", "<none>", {}, 2, "obs.csv"},
    // Values whose residuals used to give chi2 inf, loglik -nan and a null
    // misfit with status 0.
    {"sigma 1e-200", head + "a,ahe,20,,5,1e-200\n", {}, 1,
     "line 2, column age_err_ma: sigma 1e-200 lies outside 1e-06 to 4600 Ma"},
    {"sigma 1e300", head + "a,ahe,20,,5,1e300\n", {}, 1,
     "line 2, column age_err_ma: sigma 1e300 lies outside"},
    {"age 1e300", head + "a,ahe,20,,1e300,0.2\n", {}, 1,
     "line 2, column age_ma: 1e300 lies outside -4600 to 4600 Ma"},
    {"detrital age 1e300", dhead + "d,aft,9.6,9.5\nd,aft,1e300,9.5\n", {}, 1,
     "line 3, column age_ma: 1e300 lies outside"},
    {"mean length sigma 1e-300",
     "sample,system,x_km,age_ma,age_err_ma,mtl_um,mtl_err_um\na,aft,20,5,0.2,13,1e-300\n", {}, 1,
     "line 2, column mtl_err_um: sigma 1e-300 lies outside 1e-06 to 30 um"},
    // Text that is not UTF-8 (a Latin-1 name) used to make misfit.json
    // invalid JSON.
    {"a Latin-1 sample name", head + "Gen\xe8ve,ahe,20,,5,0.2\n", {}, 1,
     "line 2, column sample: not UTF-8 text \\(byte 0xE8 at character 4\\)"},
    {"a Latin-1 header", "sample,system,x_km,age_ma,age_err_ma,\xb5m\n", {}, 1,
     "line 1, column 6: not UTF-8 text"},
    {"a cut UTF-8 character", head + "a,ahe,20,,5,0.2\nb\xc3,ahe,25,,5,0.2\n", {}, 1,
     "line 3, column sample: not UTF-8 text \\(byte 0xC3 at character 2\\)"},
    {"an unclosed quote", head + "\"a,ahe,20,,5,0.2\n", {}, 1,
     "line 2, column sample: a double quote opens the field and none closes it"},
    {"text after a quote", head + "a,\"ahe\"x,20,,5,0.2\n", {}, 1,
     "line 2, column system: text after the closing double quote"},
    // Values by name for rows the inputs do not have used to be ignored.
    {"--set of a fourth phase row", "", {"--set", "phase4.start=0.5"}, 1,
     "vhist2.in: phase4.start given by name: the file has 3 phase rows"},
    {"--set of phase row 10", "", {"--set", "phase10.footwall_rate=-3"}, 1,
     "phase10.footwall_rate given by name: the file has 3 phase rows"},
    {"--set of a sample the run has not", "", {"--set", "sample1.x=20"}, 1,
     "param2.in: sample1.x given by name: the run has 0 samples \\(nsamp\\)"},
    // A repeated option used to let the last value win.
    {"--observed twice", "", {"--observed", "obs.csv"}, 1, "--observed given twice"},
    {"-C twice", "", {"-C", ".", "--directory", "."}, 1, "-C given twice"},
    {"--misfit twice", "", {"--misfit", "rms", "--misfit=chi2"}, 1, "--misfit given twice"},
    {"--model-error twice", "", {"--model-error", "0", "--model-error", "0.1"}, 1,
     "--model-error given twice"},
    {"--threads twice", "", {"--threads", "1", "--threads", "2"}, 1, "--threads given twice"},
    {"--histories twice", "", {"--histories", "a.csv", "--histories=b.csv"}, 1,
     "--histories given twice"},
    {"--prehistory twice", "", {"--prehistory", "5", "--prehistory", "10"}, 1,
     "--prehistory given twice"},
    {"--surface-tolerance twice", "", {"--surface-tolerance", "0.1", "--surface-tolerance=0.2"}, 1,
     "--surface-tolerance given twice"},
    {"--profiles twice", "", {"--profiles", "--profiles"}, 1, "--profiles given twice"},
};

// The reader's CSV: a quoted field may hold commas and doubled quotes (it
// used to be cut at its comma), blanks around a field are dropped; UTF-8
// names pass into the tables, and misfit.json stays UTF-8 JSON whatever the
// bytes of the observation file's name.
TEST(AgefitProgram, QuotedFieldsAndUtf8TextRoundTrip)
{
    ScratchDir d;
    copy_case(d.path());
    // The byte E9 alone is not valid UTF-8. It is in the file's name, not in its text, so the run
    // must accept it, whereas the same kind of byte inside a field is refused in the table above.
    const std::string name = "obs-\xe9.csv";  // a Latin-1 file name
    write_file(d.path() / name,
               "\"sample\",system,x_km,elevation_km,age_ma,age_err_ma,deposition_age_ma\n"
               "\"Site 3, \"\"upper\"\"\" , ahe ,20,,5.0,0.2,\n"
               "Gen\xc3\xa8ve,aft,25,-2,6.0,0.3,\n"
               "\"d,1\",aft,,,9.6,,9.5\n\"d,1\",aft,,,9.7,,9.5\n");
    const RunResult r = agefit(d.path(), {"--observed", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = crlf_lines(d.path() / "predictions.csv");
    // The header and four rows, two bedrock and two detrital. Asserted because the checks below
    // index the lines.
    ASSERT_EQ(lines.size(), 5u);
    // rfind() with position 0 can match at the start of the line alone, so this tests a prefix and
    // not a text somewhere in the line.
    const auto starts = [&](std::size_t k, const std::string& prefix) {
        EXPECT_EQ(lines[k].rfind(prefix, 0), 0u) << lines[k];
    };
    starts(1, "2,\"Site 3, \"\"upper\"\"\",ahe,bedrock,20.0000,");
    starts(2, "3,Gen\xc3\xa8ve,aft,bedrock,25.0000,");
    // A detrital row has no position, so the two fields after its kind are empty.
    starts(3, "4,\"d,1\",aft,detrital,,,9.600000,");
    const std::string json = read_file(d.path() / "misfit.json");
    // In JSON the comma in the sample's name needs no quoting of its own, so the name appears
    // plainly after the prefix.
    EXPECT_NE(json.find("\"name\": \"detrital:d,1\""), std::string::npos) << json;
    EXPECT_NE(json.find("obs-\\ufffd.csv\""), std::string::npos) << json;
    // No byte >= 0x80 left: the file name's Latin-1 byte is written as
    // U+FFFD, and no other text of the file is outside ASCII.
    std::size_t high = 0;
    // The bytes are read as unsigned char because a signed char holds such bytes as negative
    // numbers, and the comparison with 0x80 would then never be true.
    for (const unsigned char c : json) high += c >= 0x80 ? 1 : 0;
    EXPECT_EQ(high, 0u) << json;
}

// Runs each row of `refusals` and checks the exit status, the message and the folder left behind.
// The checks are EXPECTs labelled with the row's `what`, so one failing row does not hide the
// others.
TEST(AgefitProgram, RefusalsNameTheFileLineAndColumnAndWriteNothing)
{
    for (const Refusal& c : refusals) {
        ScratchDir d;
        copy_case(d.path());
        // A valid observation file for the rows that test an option, so that the refusal can come
        // from the option and not from the data.
        const std::string good = head + "a,ahe,20,,5,0.2\n";
        if (c.file != "<none>") write_file(d.path() / "obs.csv", c.file.empty() ? good : c.file);
        std::vector<std::string> args = {"--observed", "obs.csv"};
        // The row's options follow --observed obs.csv, which is why a row that gives --observed
        // once makes it a repeated option.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_program(bin("agefit"), d.path(), "", args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        // Searches the whole of standard error, so the pattern may leave out the text before and
        // after the part that matters.
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << c.what << ": " << r.err;
        // Exactly one line break: a refusal is a single line, with no second message or usage text
        // after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        // The names of the two main results are checked first, so a failure tells which one was
        // written; the count below covers other files.
        EXPECT_FALSE(fs::exists(d.path() / "predictions.csv")) << c.what;
        EXPECT_FALSE(fs::exists(d.path() / "misfit.json")) << c.what;
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(d.path())) files += e.path().filename() != "" ? 1 : 0;
        // Three inputs and obs.csv make four, or three when no observation file was written. A
        // leftover of any other name, such as a lock or a partly written table, would raise the
        // count.
        EXPECT_EQ(files, c.file == "<none>" ? 3u : 4u) << c.what;
    }
}

}  // namespace
