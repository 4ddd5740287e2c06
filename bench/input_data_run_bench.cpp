// A 1000-step dassl run of the test unit DataDriven whose input u comes from
// an input data file of a million points, side by side with the same run
// from a file of two points on the same line (u = t / 2 on [0, 4]), so that
// both runs take the same steps and differ only in the lookups. The runs
// alternate; each is set up as the driver sets one up, and the clock covers
// the run itself (solver_loop), not the reading of the files. Reading 16 MB
// of points evicts what the run uses from the caches, which slows any run
// that follows, so the pairs run twice: each run straight after reading
// its own file, and each after reading the million points first. Prints
// the medians, the median of the ratios of the pairs and the evaluations.
// Usage: input_data_run_bench [pairs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/solver_loop.h"
#include "files/simulation_data_input.h"
#include "files/simulation_input.h"
#include "files/tables.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "solvers/solver_dasrt.h"
#include "tests/fixtures/result_layout_file.h"

namespace {

constexpr int kDefaultPairs = 31;
constexpr int kManyPoints = 1000000;
constexpr double kStop = 4.0;
constexpr int kOutputSteps = 1000;

// A MAT file of the result layout: "Time" and u = t / 2 over the points,
// in data_2.
void writeLineData(const std::string& path, int points) {
    std::vector<double> data;
    for (int i = 0; i < points; ++i) {
        const double t = kStop * i / (points - 1);
        data.insert(data.end(), {t, 0.5 * t});
    }
    writeResultLayoutFile(path, {"Time", "u"}, {{0, 1}, {2, 2}}, 2, data);
}

void writeInitFile(const std::string& path, const std::string& dataFile) {
    FILE* out = std::fopen(path.c_str(), "w");
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<simulation version=\"1.0\" name=\"DataDriven\" start=\"0\" end=\"%g\" stepSize=\"%g\" "
                 "outputSteps=\"%d\" tolerance=\"1e-08\" method=\"dassl\" filePath=\".\" resultFilePath=\"r.mat\">\n"
                 "  <Options><Option name=\"InputVariableDataFile\"><OptionValue name=\"FilePath\" value=\"%s\"/>"
                 "</Option></Options>\n"
                 "  <model name=\"DataDriven\" description=\"\" numOfVariables=\"0\">\n  </model>\n</simulation>\n",
                 kStop, kStop / kOutputSteps, kOutputSteps, dataFile.c_str());
    std::fclose(out);
}

struct RunResult {
    double seconds;
    long evaluations;
};

// One run as the driver makes it (no result file): the record, the init
// file and the data file, then the timed main loop. With a file to read
// first, that file is read before (and so evicts from the caches what the
// reading of the run's own file would).
RunResult timedRun(const std::string& initFile, const std::string& readFirst) {
    if (!readFirst.empty()) {
        SIM_OPTIONS first;
        first.InputVariableDataFile = readFirst;
        globalSimOptions = &first;
        globalData = initializeDataStruc(DATA_ALL);
        setLocalData(globalData);
        readDataInputFile(&first);
        deInitializeDataStruc(globalData, DATA_ALL);
    }
    SIM_OPTIONS options;
    globalSimOptions = &options;
    globalData = initializeDataStruc(DATA_ALL);
    setLocalData(globalData);
    std::string program = "input_data_run_bench", flag = "-f", init = initFile;
    char* argv[] = {program.data(), flag.data(), init.data(), nullptr};
    read_input(3, argv, globalData, globalSimOptions);
    readDataInputFile(globalSimOptions);
    globalData->lastOutputTime = options.start;
    globalData->emitNow = 0;
    DASRTSolver solver;
    const auto start = std::chrono::steady_clock::now();
    const int status = solver_loop(3, argv, globalSimOptions, &solver);
    const auto end = std::chrono::steady_clock::now();
    const RunResult result = {std::chrono::duration<double>(end - start).count(),
                              globalData->numberOfFunctionEvaluations};
    if (status != 0 || !existsDataInputForInputVariable(0)) {
        std::fprintf(stderr, "the run from %s failed (status %d)\n", initFile.c_str(), status);
        std::exit(1);
    }
    deInitializeDataStruc(globalData, DATA_ALL);
    qzClearUpTables();
    globalSimOptions = nullptr;
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Pairs of runs in turn, the million points first, and their figures.
void comparePairs(const char* heading, int pairs, const std::string& dir, const std::string& readFirst) {
    std::vector<double> many, two, ratios;
    long manyEvaluations = 0, twoEvaluations = 0;
    for (int i = 0; i < pairs; ++i) {
        const RunResult a = timedRun(dir + "/many_init.sim", readFirst);
        const RunResult b = timedRun(dir + "/two_init.sim", readFirst);
        many.push_back(a.seconds);
        two.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        manyEvaluations = a.evaluations;
        twoEvaluations = b.evaluations;
    }
    std::printf("%s:\n", heading);
    std::printf("  %7d points: median %.3f ms, %ld function evaluations\n", kManyPoints, 1e3 * median(many),
                manyEvaluations);
    std::printf("  %7d points: median %.3f ms, %ld function evaluations\n", 2, 1e3 * median(two), twoEvaluations);
    std::printf("  ratio of the medians %.3f, median of the pair ratios %.3f\n", median(many) / median(two),
                median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : kDefaultPairs;
    char directory[] = "/tmp/input_data_run_bench_XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    const std::string dir = directory;
    writeLineData(dir + "/many.mat", kManyPoints);
    writeLineData(dir + "/two.mat", 2);
    writeInitFile(dir + "/many_init.sim", dir + "/many.mat");
    writeInitFile(dir + "/two_init.sim", dir + "/two.mat");
    std::printf("%d pairs of %d-step dassl runs of DataDriven, u from input data\n", pairs, kOutputSteps);
    comparePairs("each run right after reading its own file (as the simulator runs)", pairs, dir, "");
    comparePairs("each run after reading the million points first (the lookups alone)", pairs, dir,
                 dir + "/many.mat");
    for (const char* name : {"/many.mat", "/two.mat", "/many_init.sim", "/two_init.sim"})
        std::remove((dir + name).c_str());
    rmdir(directory);
    return 0;
}
