// Throughput of result recording: rows of 40 doubles (time, 13 states, 13
// derivatives, 13 algebraics) written through initializeResult, emit and
// deinitializeResult, each row flushed and counted in the header as in a
// real run. Usage: result_file_bench [rows [result file]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/simulation_result.h"
#include "runtime/model_data_alloc.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_real_time.h"

namespace {

constexpr long STATES = 13;
constexpr long ALGEBRAICS = 13;
constexpr long PARAMETERS = 2;
// 2 * 13 + 13 + 2 = 41 names, while a row has 1 + 26 + 13 = 40 values: it adds the time and leaves
// out the parameters.
constexpr long VARIABLES = 2 * STATES + ALGEBRAICS + PARAMETERS;
constexpr long ROW_VALUES = 1 + 2 * STATES + ALGEBRAICS;
constexpr long DEFAULT_ROWS = 1000000;

const char* names[VARIABLES];
// Owns the characters that names points to, so these strings must not change once the layout has
// been built.
std::string nameTexts[VARIABLES];
char flags[VARIABLES] = {};
long attributes[VARIABLES] = {};
double bounds[VARIABLES] = {};

// One table of names serves every kind of variable, which works because it is at least as long as
// each count. State 0, derivative 0 and parameter 0 thus share a name.
ModelUnitLayout benchLayout() {
    for (long i = 0; i < VARIABLES; ++i) {
        nameTexts[i] = "bench.variable" + std::to_string(i);
        names[i] = nameTexts[i].c_str();
    }
    ModelUnitLayout layout{};
    layout.nStates = STATES;
    layout.nAlgebraic = ALGEBRAICS;
    layout.nParameters = PARAMETERS;
    layout.modelName = "Bench";
    layout.stateNames = layout.derivativeNames = layout.algvarsNames = layout.paramNames = names;
    layout.inputNames = layout.outputNames = names;
    layout.stateComments = layout.derivativeComments = layout.algvarsComments = layout.paramComments = names;
    layout.inputComments = layout.outputComments = names;
    layout.initFixed = layout.boundEquation = flags;
    layout.varAttr = attributes;
    layout.minValues = layout.maxValues = layout.nominalValues = bounds;
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : DEFAULT_ROWS;
    std::string path = argc > 2 ? argv[2] : "";
    std::string tempDir;
    if (path.empty()) {
        // mkdtemp replaces the X's in place, hence the writable pointer into the string.
        tempDir = "/tmp/result_benchXXXXXX";
        if (mkdtemp(&tempDir[0]) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        path = tempDir + "/bench_res.mat";
    }

    // The globals are set up before the clock starts, so allocation is not part of the measured
    // time.
    globalSimOptions = new SIM_OPTIONS();
    globalData = allocateModelData(DATA_ALL, benchLayout());
    resultFileName = strdup(path.c_str());
    initializeRealTimeClock(globalSimOptions);

    const auto start = std::chrono::steady_clock::now();
    // Opening and closing the result lie inside the measured time, so whatever they write is
    // included in the rate.
    if (initializeResult(0, STATES, ALGEBRAICS, PARAMETERS) != 0) return 1;
    try {
        for (long r = 0; r < rows; ++r) {
            const double t = 1e-3 * static_cast<double>(r);
            globalData->time = t;
            // States and algebraics change with each row, derivatives do not. At r = 1000, t is 1,
            // states[2] is 3 and algebraics[5] is -3.
            for (long i = 0; i < STATES; ++i) {
                globalData->states[i] = t + i;
                globalData->statesDerivatives[i] = 1.0 + i;
            }
            for (long i = 0; i < ALGEBRAICS; ++i) globalData->algebraics[i] = 2.0 * t - i;
            emit();
        }
    } catch (const TerminateSimulationException& e) {
        std::cerr << e.message << std::endl;
        return 1;
    }
    if (deinitializeResult() != 0) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct stat st {};
    stat(path.c_str(), &st);
    // Decimal megabytes. At 320 bytes a row, the default million rows come to about 320 MB plus
    // the header.
    const double megabytes = static_cast<double>(st.st_size) / 1e6;
    std::cout << "rows: " << rows << " of " << ROW_VALUES << " doubles\n"
              << "file: " << megabytes << " MB in " << seconds << " s\n"
              << "rows per second: " << static_cast<double>(rows) / seconds << "\n"
              << "MB per second: " << megabytes / seconds << std::endl;

    deInitializeRealTimeClock();
    // Only the directory made here is removed, the file first because rmdir needs it empty. A file
    // named on the command line is kept.
    if (!tempDir.empty()) {
        std::remove(path.c_str());
        rmdir(tempDir.c_str());
    }
    return 0;
}
