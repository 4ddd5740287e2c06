// The method "cvodes" with and without sensitivities on the example of one
// Velmo4 unit (unit A in cvodes_sensitivity_bench_a, unit B in
// cvodes_sensitivity_bench_b), at every tolerance from 1e-4 to 1e-12:
// every parameter that enters the equations flagged with saFlag, against
// the same run without flags. The runs go through the main loop in this
// process, so that the integrator's steps can be counted. Prints for each
// tolerance the steps, the largest error of the states against the closed
// form, the largest error of the sensitivities against theirs (relative to
// max(1, |value|)) and the wall times; the exit status is 1 when a run
// with sensitivities takes more than 3 times the steps of the run without
// them or has states more than 2 times less accurate.
// Usage: cvodes_sensitivity_bench_a | cvodes_sensitivity_bench_b
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/solver_loop.h"
#include "files/simulation_input.h"
#include "files/simulation_result.h"
#include "files/tables.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "solvers/solver_cvodes.h"
#include "tests/fixtures/exact_errors.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/velmo4_exact.h"
#include "tests/fixtures/velmo4_feedback_exact.h"

namespace {

constexpr double kStepRatioTarget = 3.0;
constexpr double kStateErrorRatioTarget = 2.0;
const char* const kTolerances[] = {"1e-4", "1e-5", "1e-6", "1e-7", "1e-8", "1e-9", "1e-10", "1e-11", "1e-12"};

struct Unit {
    SimulatorUnit files;
    std::vector<std::string> parameters;  // every one that enters the equations
    double (*stateError)(const ResultFileContents&);
    SensitivityForm sensitivities;
};

#ifdef BENCH_UNIT_B
const Unit kUnit{kUnitB,
                 {"Fi.k", "Fi.y_start", "Omega.k", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k", "Ia.k",
                  "step1.offset", "step1.height", "gain1.k", "pulse1.amplitude", "pulse1.offset"},
                 worstErrorAgainst<Velmo4FeedbackExact>,
                 velmo4FeedbackSensitivities};
#else
const Unit kUnit{kUnitA,
                 {"Fi.k", "Fi.y_start", "Omega.k", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k", "Mz.amplitude",
                  "Mz.offset", "Ia.amplitude", "Ia.offset"},
                 worstErrorAgainst<Velmo4Exact>,
                 velmo4Sensitivities};
#endif

struct Figures {
    long steps = 0;
    double stateError = 0, sensitivityError = 0, seconds = 0;
};

// One run of the init file as the driver makes it, with a CVODES solver of
// our own; false when it does not end normally.
bool simulate(const std::string& initPath, const std::string& resultPath, long& steps) {
    runHooks.flushResultRows = flushResultRows;
    runHooks.closeResultFile = deinitializeResult;
    globalSimOptions = new SIM_OPTIONS();
    const std::unique_ptr<SIM_OPTIONS> options(globalSimOptions);
    globalData = initializeDataStruc(DATA_ALL);
    setLocalData(globalData);
    std::free(resultFileName);
    resultFileName = strdup(resultPath.c_str());
    std::string program = "bench", flag = "-f", path = initPath;
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    read_input(3, argv, globalData, globalSimOptions);
    globalData->lastOutputTime = globalSimOptions->start;
    globalData->emitNow = 0;
    int status;
    {
        CVODESSolver solver;
        status = solver_loop(0, nullptr, globalSimOptions, &solver);
        steps = solver.integratorSteps();
    }
    deInitializeDataStruc(globalData, DATA_ALL);
    qzClearUpTables();
    return status == 0;
}

Figures measure(const std::string& directory, const char* tolerance, bool withSensitivities) {
    const std::string initPath = writeExampleInitFile(kUnit.files, directory, "Velmo4_init.sim",
                                                      {{"method", "cvodes"}, {"tolerance", tolerance}}, {});
    if (withSensitivities) markSensitivityParameters(initPath, kUnit.parameters);
    const std::string resultPath = directory + "/result.mat";
    Figures figures;
    const auto start = std::chrono::steady_clock::now();
    if (!simulate(initPath, resultPath, figures.steps))
        throw std::runtime_error(std::string("the run at tolerance ") + tolerance + " failed");
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ResultFileContents result = readResultFile(resultPath);
    figures.stateError = kUnit.stateError(result);
    if (withSensitivities) figures.sensitivityError = worstSensitivityError(result, kUnit.sensitivities);
    return figures;
}

}  // namespace

int main() {
    try {
        const std::string directory = makeTemporaryDirectory();
        std::printf("%s's example, method cvodes, %zu parameters with saFlag (+sens) against none: integrator\n"
                    "steps, largest relative error of the states and of the sensitivities, wall seconds\n",
                    kUnit.files.executable, kUnit.parameters.size());
        std::printf("%-9s %7s %7s %6s   %9s %9s %6s   %11s %8s %8s\n", "tolerance", "steps", "+sens", "ratio",
                    "states", "+sens", "ratio", "sensitivity", "wall s", "+sens");
        bool met = true;
        for (const char* tolerance : kTolerances) {
            const Figures plain = measure(directory, tolerance, false);
            const Figures sensitive = measure(directory, tolerance, true);
            const double stepRatio = static_cast<double>(sensitive.steps) / static_cast<double>(plain.steps);
            const double errorRatio = sensitive.stateError / plain.stateError;
            const bool rowMet = stepRatio <= kStepRatioTarget && errorRatio <= kStateErrorRatioTarget;
            met = met && rowMet;
            std::printf("%-9s %7ld %7ld %6.2f   %9.2e %9.2e %6.2f   %11.2e %8.3f %8.3f%s\n", tolerance, plain.steps,
                        sensitive.steps, stepRatio, plain.stateError, sensitive.stateError, errorRatio,
                        sensitive.sensitivityError, plain.seconds, sensitive.seconds, rowMet ? "" : "  MISSED");
        }
        std::printf("targets: steps ratio <= %.0f, state error ratio <= %.0f: %s\n", kStepRatioTarget,
                    kStateErrorRatioTarget, met ? "met" : "MISSED");
        std::system(("rm -rf '" + directory + "'").c_str());
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
