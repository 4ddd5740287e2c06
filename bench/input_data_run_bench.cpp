// A 1000-step dassl run of the test unit DataDriven whose input u comes from
// an input data file of a million points, side by side with the same run
// from a file of two points on the same line (u = t / 2 on [0, 4]), so that
// both runs take the same steps and differ only in the lookups. The runs
// alternate; each is set up as the driver sets one up, and the clock covers
// the run itself (solver_loop), not the reading of the files. What the
// caches hold when a run starts decides much of its time, so the pairs run
// four ways:
// - each run straight after reading its own file (as the simulator runs);
//   reading 16 MB evicts the code and data of the run;
// - each after reading the many points first (the two-point run then
//   reads its own small file, which brings the code of its set-up back);
// - each with the caches flushed just before it: both start equally cold,
//   and each new stretch of the points the run reaches is a miss in the
//   caches (the same for any file that the run crosses in strides of more
//   than a cache line, such as 20,000 points);
// - each as the second run over the points already read, with the caches
//   holding what the first run touched: the lookups' own work.
// Prints the medians, the median of the ratios of the pairs and the
// evaluations.
// Usage: input_data_run_bench [pairs [points]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/sample_statistics.h"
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
constexpr int kDefaultManyPoints = 1000000;
constexpr double kStop = 4.0;
constexpr int kOutputSteps = 1000;
// Twice the largest cache of the machines we run on.
constexpr size_t kFlushBytes = size_t{64} << 20;
constexpr size_t kCacheLineBytes = 64;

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

// The sum of what a flush read, kept so that the reads are made.
volatile unsigned flushedSum = 0;

// Reads a buffer larger than every cache, which evicts what the run would
// find there.
void flushCaches() {
    static std::vector<unsigned char> buffer(kFlushBytes, 1);
    unsigned sum = 0;
    for (size_t i = 0; i < buffer.size(); i += kCacheLineBytes) sum += buffer[i];
    flushedSum = sum;
}

// What the caches hold when the timed run starts.
enum class Start { AfterOwnFile, AfterManyFirst, CachesFlushed, SecondRun };

// Sets up a run as the driver does (no result file): the record and the
// init file, and the data file unless it stays from the run before.
void setUpRun(SIM_OPTIONS& options, char** argv, bool readData) {
    globalSimOptions = &options;
    globalData = initializeDataStruc(DATA_ALL);
    setLocalData(globalData);
    read_input(3, argv, globalData, globalSimOptions);
    if (readData) readDataInputFile(globalSimOptions);
    globalData->lastOutputTime = options.start;
    globalData->emitNow = 0;
}

int runMainLoop(char** argv) {
    DASRTSolver solver;
    return solver_loop(3, argv, globalSimOptions, &solver);
}

void tearDownRun() {
    deInitializeDataStruc(globalData, DATA_ALL);
    qzClearUpTables();
    globalSimOptions = nullptr;
}

void failedRun(const std::string& initFile, int status) {
    std::fprintf(stderr, "the run from %s failed (status %d)\n", initFile.c_str(), status);
    std::exit(1);
}

// One timed main loop from initFile, started as start says; manyFile is
// the file read first for Start::AfterManyFirst.
RunResult timedRun(const std::string& initFile, Start start, const std::string& manyFile) {
    if (start == Start::AfterManyFirst) {
        SIM_OPTIONS first;
        first.InputVariableDataFile = manyFile;
        globalSimOptions = &first;
        globalData = initializeDataStruc(DATA_ALL);
        setLocalData(globalData);
        readDataInputFile(&first);
        deInitializeDataStruc(globalData, DATA_ALL);
    }
    std::string program = "input_data_run_bench", flag = "-f", init = initFile;
    char* argv[] = {program.data(), flag.data(), init.data(), nullptr};
    if (start == Start::SecondRun) {
        // The first run leaves its data file read; the second one keeps it.
        SIM_OPTIONS firstOptions;
        setUpRun(firstOptions, argv, true);
        const int status = runMainLoop(argv);
        if (status != 0) failedRun(initFile, status);
        tearDownRun();
    }
    SIM_OPTIONS options;
    setUpRun(options, argv, start != Start::SecondRun);
    if (start == Start::CachesFlushed) flushCaches();
    const auto begin = std::chrono::steady_clock::now();
    const int status = runMainLoop(argv);
    const auto end = std::chrono::steady_clock::now();
    const RunResult result = {std::chrono::duration<double>(end - begin).count(),
                              globalData->numberOfFunctionEvaluations};
    if (status != 0 || !existsDataInputForInputVariable(0)) failedRun(initFile, status);
    tearDownRun();
    return result;
}

// Pairs of runs in turn, the many points first, and their figures.
void comparePairs(const char* heading, int pairs, int manyPoints, const std::string& dir, Start start) {
    std::vector<double> many, two, ratios;
    long manyEvaluations = 0, twoEvaluations = 0;
    for (int i = 0; i < pairs; ++i) {
        const RunResult a = timedRun(dir + "/many_init.sim", start, dir + "/many.mat");
        const RunResult b = timedRun(dir + "/two_init.sim", start, dir + "/many.mat");
        many.push_back(a.seconds);
        two.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        manyEvaluations = a.evaluations;
        twoEvaluations = b.evaluations;
    }
    std::printf("%s:\n", heading);
    std::printf("  %7d points: median %.3f ms, %ld function evaluations\n", manyPoints, 1e3 * median(many),
                manyEvaluations);
    std::printf("  %7d points: median %.3f ms, %ld function evaluations\n", 2, 1e3 * median(two), twoEvaluations);
    std::printf("  ratio of the medians %.3f, median of the pair ratios %.3f\n", median(many) / median(two),
                median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : kDefaultPairs;
    const int manyPoints = argc > 2 ? std::atoi(argv[2]) : kDefaultManyPoints;
    if (pairs < 1 || manyPoints < 3) {
        std::fprintf(stderr, "usage: input_data_run_bench [pairs [points]] (pairs >= 1, points >= 3)\n");
        return 2;
    }
    char directory[] = "/tmp/input_data_run_bench_XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    const std::string dir = directory;
    writeLineData(dir + "/many.mat", manyPoints);
    writeLineData(dir + "/two.mat", 2);
    writeInitFile(dir + "/many_init.sim", dir + "/many.mat");
    writeInitFile(dir + "/two_init.sim", dir + "/two.mat");
    std::printf("%d pairs of %d-step dassl runs of DataDriven, u from input data\n", pairs, kOutputSteps);
    comparePairs("each run right after reading its own file (as the simulator runs)", pairs, manyPoints, dir,
                 Start::AfterOwnFile);
    comparePairs("each run after reading the many points first", pairs, manyPoints, dir, Start::AfterManyFirst);
    comparePairs("each run with the caches flushed before it (every new stretch of points a cache miss)", pairs,
                 manyPoints, dir, Start::CachesFlushed);
    comparePairs("each run as the second run over the points read (the lookups' own work)", pairs, manyPoints, dir,
                 Start::SecondRun);
    for (const char* name : {"/many.mat", "/two.mat", "/many_init.sim", "/two_init.sim"})
        std::remove((dir + name).c_str());
    rmdir(directory);
    return 0;
}
