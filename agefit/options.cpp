// Command-line parsing of agefit and the split of --set between the model's
// inputs and the age models' settings.
#include "agefit/options.h"

#include <charconv>
#include <cmath>
#include <regex>
#include <set>

#include "ages/systems.h"
#include "recordio/recordio.h"

namespace agefit {

namespace {

// The message often echoes an argument, so it goes through rio::printable here, once for all
// callers. [[noreturn]] lets them go on without a return of their own.
[[noreturn]] void usage_error(const std::string& what) { rio::usage_error(rio::printable(what)); }

// The plain input names without a dot. surface_shape and prehistory are not among them because
// split_sets handles those two itself.
const std::set<std::string> param_names = {
    "model_length", "model_depth",  "fault_dip",        "unused4",          "shear_stress",
    "fault_halfwidth", "unused7",   "unused8",          "unused9",          "surface_heat_flow",
    "mantle_heat_flow", "heat_prod_depth", "nsamp",     "run_time",         "start_age"};

// regex_match has to cover the whole name: "phase12.start" matches, while "sample10.x" does not,
// since samples have one digit from 1 to 9. The patterns are static because building a regex is
// slow and this runs for each --set.
bool input_name(const std::string& n)
{
    static const std::regex sample(R"(sample[1-9]\.(x|depth))");
    static const std::regex phase(
        R"(phase[1-9][0-9]*\.(start|footwall_rate|hangingwall_rate|fault_x|flat_depth))");
    return param_names.count(n) || std::regex_match(n, sample) || std::regex_match(n, phase);
}

// A number from lo to hi, or NaN.
double number_within(const std::string& v, double lo, double hi)
{
    // Both bounds are allowed values. The whole text must be used, so "0.5x" gives NaN, and so
    // does "nan" itself, as it fails the comparison with lo and hi. Callers therefore need a
    // single isnan test for each kind of bad value.
    double x = 0.0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !(x >= lo && x <= hi))
        return NAN;
    return x;
}

}  // namespace

// The limits and defaults in this text are typed in, not taken from the constants. A change to
// max_prehistory or max_surface_tolerance has to be repeated here and in the messages of
// parse_options and split_sets.
const char* usage_text()
{
    return "Usage: agefit -C RUN --observed FILE [--set NAME=VALUE ...] [--misfit KIND]\n"
           "              [--model-error F] [--prehistory MYR] [--surface-tolerance KM]\n"
           "              [--profiles] [--histories FILE] [--search-mode]\n"
           "              [--thermal-cache FILE] [--threads N] [--quiet]\n"
           "       agefit --help | --version\n"
           "\n"
           "Runs the thermal model of the inputs in RUN (param2.in, vhist2.in, Denflex.in) in\n"
           "memory, predicts the ages of the observations in FILE (a CSV file; see\n"
           "docs/observations.md) at the end of the run and writes predictions.csv,\n"
           "length_predictions.csv, profiles.csv and misfit.json into RUN.\n"
           "\n"
           "Options:\n"
           "  -C, --directory RUN   the run folder (default: the working directory)\n"
           "  --observed FILE       the observations (a relative name from the working directory)\n"
           "  --set NAME=VALUE      an input value by the names of tools/make_inputs.py --names\n"
           "                        (shear_stress=20, phase2.footwall_rate=-2.5,\n"
           "                        surface_shape=flat), an agematx setting (ahe.radius=60)\n"
           "                        or prehistory=MYR\n"
           "  --misfit KIND         the number to minimise: rms (default), chi2, reduced-chi2,\n"
           "                        loglik (minus the log-likelihood), ks (sum of n D^2 over\n"
           "                        the detrital samples), kuiper (sum of n V^2), rms+ks;\n"
           "                        of track lengths: lengths-ks, lengths-kuiper,\n"
           "                        lengths-loglik, loglik+lengths, rms+lengths-ks\n"
           "  --model-error F       model-error fraction f of the predicted ages, not of the\n"
           "                        track lengths (default 0)\n"
           "  --prehistory MYR      hold each path's first temperature this long before model\n"
           "                        time 0, as agematx --prehistory (0 to 4600; default 0)\n"
           "  --surface-tolerance KM  a sample at most this far above the model's land\n"
           "                        surface is taken at the surface (0 to 10; default 0.1)\n"
           "  --profiles            also write profiles.csv: the predicted ages along the\n"
           "                        land surface and at each vertical profile\n"
           "  --histories FILE      also write the t-T path of every bedrock sample's rock (the\n"
           "                        interpolated nodes' paths and weights) to FILE (a relative\n"
           "                        name from the working directory)\n"
           "  --search-mode         the thermal model's search mode: one temperature step for\n"
           "                        several time steps, a third of the time on the example,\n"
           "                        ages within 0.01 Ma of the exact model\n"
           "                        (docs/observations.md)\n"
           "  --thermal-cache FILE  keep the thermal model (rock paths, histories) in FILE and\n"
           "                        reuse it when FILE holds the same model: fits that change\n"
           "                        kinetic values only compute the ages alone\n"
           "  --threads N           number of threads, 1 to 1024\n"
           "  -q, --quiet           no summary line\n"
           "  -h, --help            this text\n"
           "  --version             the version\n";
}

// Goes through the arguments once, offering each to the options shared through rio first and then
// to agefit's own. Bad values stop the program on the spot, except those of --set, which are
// collected as text for split_sets.
Options parse_options(int argc, char** argv)
{
    Options o;
    // Each option but --set once: a second value would silently win.
    std::set<std::string> given;
    // insert reports false in `second` when the option is in the set already.
    const auto once = [&](const std::string& opt) {
        if (!given.insert(opt).second) usage_error(opt + " given twice");
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Both spellings are recorded as "-C", so giving one of each counts as giving the option
        // twice.
        if (arg == "-C" || arg == "--directory") once("-C");
        else if (arg == "--threads") once("--threads");
        const int taken = rio::take_common_option(argc, argv, i, o.common);
        if (taken > 0) {
            // `taken` counts the arguments used up, the option itself included, and the loop's ++i
            // accounts for one of them: with 2 taken, i moves on by 1 here.
            i += taken - 1;
            continue;
        }
        const std::string a = argv[i];
        // Handles both "--opt=VALUE" and "--opt VALUE". In the first form the text is cut after
        // the first equals sign, so "--set=shear_stress=20" gives "shear_stress=20". In the second
        // it moves i past the value, so it must be called once for each option.
        const auto value = [&](const std::string& opt) -> std::string {
            if (a.rfind(opt + "=", 0) == 0) return a.substr(opt.size() + 1);
            const std::string v(rio::option_value(argc, argv, i));
            ++i;
            return v;
        };
        // The equals sign is part of the prefix, so a longer word such as "--misfits" does not
        // match "--misfit".
        const auto is = [&](const char* opt) {
            return a == opt || a.rfind(std::string(opt) + "=", 0) == 0;
        };
        if (is("--observed")) {
            once("--observed");
            o.observed = value("--observed");
        } else if (is("--set")) {
            // Not passed through once(), because --set may be repeated; split_sets refuses a
            // repeated NAME instead. The order given is kept.
            o.sets.push_back(value("--set"));
        } else if (is("--misfit")) {
            once("--misfit");
            o.misfit.kind = value("--misfit");
            // Compared with misfit_kinds(), so a kind added there is accepted here without a
            // change.
            bool ok = false;
            for (const auto& k : misfit_kinds()) ok = ok || k == o.misfit.kind;
            if (!ok) usage_error("--misfit " + o.misfit.kind + ": unknown kind");
        } else if (is("--histories")) {
            once("--histories");
            o.histories = value("--histories");
            if (o.histories.empty()) usage_error("--histories: a file name expected");
        } else if (is("--model-error")) {
            once("--model-error");
            // The text is kept beside the number because the message has to show what was typed,
            // and a refused value is NaN by then.
            const std::string v = value("--model-error");
            o.misfit.model_error = number_within(v, 0.0, 1.0);
            if (std::isnan(o.misfit.model_error))
                usage_error("--model-error " + v + ": a number from 0 to 1 expected");
        } else if (is("--prehistory")) {
            once("--prehistory");
            const std::string v = value("--prehistory");
            o.fit.prehistory = number_within(v, 0.0, max_prehistory);
            if (std::isnan(o.fit.prehistory))
                usage_error("--prehistory " + v + ": a number from 0 to 4600 (Myr) expected");
            // Tells a given value from the default, even when it is 0, so that split_sets can
            // refuse a second one from --set prehistory.
            o.fit.prehistory_given = true;
        } else if (is("--surface-tolerance")) {
            once("--surface-tolerance");
            const std::string v = value("--surface-tolerance");
            o.fit.surface_tolerance = number_within(v, 0.0, max_surface_tolerance);
            if (std::isnan(o.fit.surface_tolerance))
                usage_error("--surface-tolerance " + v + ": a number from 0 to 10 (km) expected");
        } else if (a == "--profiles") {
            // Options without a value are compared whole, so "--profiles=1" ends as an unknown
            // option.
            once("--profiles");
            o.fit.profiles = true;
        } else if (a == "--search-mode") {
            once("--search-mode");
            o.search_mode = true;
        } else if (is("--thermal-cache")) {
            once("--thermal-cache");
            o.thermal_cache = value("--thermal-cache");
            if (o.thermal_cache.empty()) usage_error("--thermal-cache: a file name expected");
        } else if (a.rfind("-", 0) == 0) {
            usage_error("unknown option " + a);
        } else {
            usage_error("unexpected argument " + a);
        }
    }
    // Checked after the loop, when --help or --version may have turned up in any position. An
    // empty value, as in "--observed=", is treated like a missing option.
    if (!o.common.help && !o.common.version && o.observed.empty())
        usage_error("--observed FILE is required");
    return o;
}

// Sends each NAME=VALUE to one of three places: the model's inputs, the age settings or the fit's
// own values. Call it after parse_options has filled `fit`, since prehistory_given has to be
// known. The results are added to what the arguments already hold.
void split_sets(const std::vector<std::string>& sets, heatramp::InputOverrides& inputs,
                std::vector<std::string>& kinetics, FitValues& fit)
{
    std::set<std::string> seen;
    for (const auto& s : sets) {
        // The first equals sign separates the two, so any later one belongs to the value. An empty
        // name is refused here, but an empty value passes on to the branch for its name.
        const auto eq = s.find('=');
        if (eq == std::string::npos || eq == 0)
            rio::stop("agefit: --set " + rio::printable(s) + ": expected NAME=VALUE");
        const std::string name = s.substr(0, eq), text = s.substr(eq + 1);
        // Compared by name alone, so "ahe.radius=60" followed by "ahe.radius=70" is refused and
        // does not depend on the order.
        if (!seen.insert(name).second)
            rio::stop("agefit: --set " + rio::printable(name) + ": given twice");
        if (name == "surface_shape") {
            // Kept as text, since this one is a word such as "flat"; its value is not checked
            // here.
            inputs.surface_shape = text;
        } else if (name == "prehistory") {
            if (fit.prehistory_given)
                rio::stop("agefit: --set prehistory: given by --prehistory too");
            fit.prehistory = number_within(text, 0.0, max_prehistory);
            if (std::isnan(fit.prehistory))
                rio::stop("agefit: --set " + rio::printable(s) +
                          ": a number from 0 to 4600 (Myr) expected");
            fit.prehistory_given = true;
        } else if (input_name(name)) {
            // Read as the inputs' reader reads a value of the files.
            const auto in = rio::InputFile::from_text("--set " + name, text);
            float v = 0.0f;
            std::string rest;
            const bool one = rio::read_free_err(*in, {v});
            // Looks at every character of the value, so "20 km" is refused for its blank and
            // letters even if a number could be read from its start. Letters d and D are allowed
            // because Fortran writes exponents with them, as in 1d3. Characters alone prove little
            // ("+-" would pass), so the reading must succeed as well.
            const bool whole = text.find_first_not_of("+-.0123456789eEdD") == std::string::npos;
            if (!one || !whole || text.empty() || !std::isfinite(v))
                rio::stop("agefit: --set " + rio::printable(s) + ": not a number");
            inputs.values[name] = v;
        } else if (name.find('.') != std::string::npos) {
            // Reached by names with a dot that are no input names. The input test has to come
            // first, because phase2.footwall_rate has a dot too. The whole NAME=VALUE text is
            // passed on, the same form as the entries of a row's kinetics.
            kinetics.push_back(s);  // checked by the settings
        } else {
            rio::stop("agefit: --set " + rio::printable(name) +
                      ": unknown name (tools/make_inputs.py --names lists the input names, "
                      "docs/agematx.md the settings)");
        }
    }
}

}  // namespace agefit
