// agefit: a model against measured ages.  Runs the thermal model of a run
// folder's inputs in memory (values replaced by name), predicts the ages of
// the observed samples at their present positions and of the detrital
// samples, and writes "predictions.csv", "length_predictions.csv",
// "profiles.csv" and "misfit.json".
#include <unistd.h>

#include <cstdio>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "agefit/fit_model.h"
#include "agefit/fit_tables.h"
#include "agefit/histories_table.h"
#include "agefit/misfit.h"
#include "agefit/observations.h"
#include "agefit/options.h"
#include "agefit/predictions.h"
#include "agefit/thermal_cache.h"
#include "recordio/recordio.h"
#include "runtime/thread_policy.h"

namespace {

// A relative name taken from the working directory the program started in.
std::string from_start_directory(const std::string& name)
{
    if (name.empty() || name.front() == '/') return name;
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) return name;
    return std::string(buf) + "/" + name;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace agefit;
    runtime::limit_thread_spinning(argv);
    rio::start_program();
    Options o = parse_options(argc, argv);
    o.observed = from_start_directory(o.observed);
    o.histories = from_start_directory(o.histories);
    o.thermal_cache = from_start_directory(o.thermal_cache);
    heatramp::InputOverrides inputs;
    std::vector<std::string> kinetics;
    split_sets(o.sets, inputs, kinetics, o.fit);
    const std::string& shape = inputs.surface_shape;
    if (!shape.empty() && shape != "base" && shape != "full" && shape != "fifth" &&
        shape != "quarter" && shape != "flat")
        inputs.surface_shape = from_start_directory(shape);
    rio::apply_common_options(o.common, usage_text());
    {
        const std::string& sf = inputs.surface_shape;  // a file when a path, else a shape's name
        const std::string shape_file = !sf.empty() && sf.front() == '/' ? sf : "";
        if (!o.histories.empty())
            check_extra_output("--histories", o.histories,
                               {o.observed, shape_file, o.thermal_cache});
        if (!o.thermal_cache.empty())
            check_extra_output("--thermal-cache", o.thermal_cache, {o.observed, shape_file});
    }
    const runtime::ThreadPolicy policy = runtime::start_threads(o.common.threads);
    ages::Settings settings;
    try {
        for (const auto& k : kinetics) settings.set(k);
        settings.check();
    } catch (const ages::InputError& e) {
        rio::stop("agefit: --set: " + rio::printable(e.what()));
    }

    // Every refusal of the observations and the inputs before the model runs.
    const Observations obs = read_observations(o.observed, settings);
    ModelInputs in = read_model_inputs(inputs);
    in.threads = policy;
    in.search_mode = o.search_mode;
    check_deposition_ages(obs, in);

    ThermalCache model(o.thermal_cache, in);
    const RockPaths& rock = model.rock_paths();
    const Predictions pred = predict(obs, settings, in, rock,
                                     {o.fit.prehistory, o.fit.surface_tolerance, o.fit.profiles,
                                      !o.histories.empty()},
                                     &model);
    model.save();
    const Misfit m = compute_misfit(obs, pred, o.misfit);

    write_predictions(obs, pred, m, rock);
    write_length_predictions(obs, pred, m);
    write_profiles(obs, pred);
#ifdef _OPENMP
    const int threads = omp_get_max_threads();
#else
    const int threads = 1;
#endif
    write_misfit(obs, pred, m,
                 {obs.file, o.sets, o.misfit, o.fit.prehistory, o.fit.surface_tolerance, threads,
                  o.search_mode});
    if (!o.histories.empty()) write_histories(o.histories, obs, pred, rock);

    char line[320];
    std::snprintf(line, sizeof line,
                  "agefit: %zu bedrock rows, %zu detrital samples, %d nodes followed; chi2 %.6f "
                  "(N %d), rms %.6f, loglik %.6f; misfit %s = %.6f",
                  pred.bedrock.size(), pred.detrital.size(), pred.nodes_followed, m.chi2, m.n,
                  m.rms, m.loglik, o.misfit.kind.c_str(), m.objective);
    rio::console().write_record(line);
    rio::stop_normal();
}
