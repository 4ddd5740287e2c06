// The cost of one lookup, as model code makes it at every evaluation, in a
// 1-D table, a 2-D table and a time table of a million rows and in an
// input's million data points: inputs that move by a fraction of a row
// from call to call from the middle of the grid on ("successive"), random
// inputs, and inputs in the last row. Each runs with the cached search
// and, side by side, with the plain search from the first row that the
// cached one replaced.
// Usage: table_lookup_bench [Google Benchmark flags, e.g. --benchmark_filter=cached]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/interval_search.h"
#include "files/simulation_data_input.h"
#include "files/tables.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"

namespace {

constexpr int kRows = 1000000;
// Successive inputs advance by this many rows per call.
constexpr double kStepInRows = 0.37;
constexpr int kRandomInputs = 1 << 16;

enum Pattern { kSuccessive = 0, kRandom = 1, kLastRow = 2 };

// Grid i: i + sin(i) / 4, strictly rising and not evenly spaced.
double gridPoint(int i) { return i + 0.25 * std::sin(static_cast<double>(i)); }

// The record of the DataDriven unit (three inputs) and the tables, made
// once for the program.
struct Fixture {
    SIM_OPTIONS options;
    int table1d = -1, table2d = -1, timeTable = -1;
    std::vector<double> rows1d, rows2d, rowsTime;
    std::vector<double> randomInputs;

    Fixture() {
        options.start = 0.0;
        options.stop = gridPoint(kRows - 1);
        globalSimOptions = &options;
        globalData = initializeDataStruc(DATA_ALL);
        setLocalData(globalData);
        globalData->time = 0.0;
        for (int i = 0; i < kRows; ++i) {
            const double x = gridPoint(i);
            rows1d.insert(rows1d.end(), {x, std::cos(x)});
            // The time table repeats a time every 1000 rows: its jumps.
            rowsTime.insert(rowsTime.end(), {i % 1000 == 999 ? gridPoint(i - 1) : x, std::cos(x)});
        }
        // Rows over u1 from the second on, two grid points of u2.
        rows2d = {-1.0, 0.0, 1.0};
        for (int i = 0; i + 1 < kRows; ++i) rows2d.insert(rows2d.end(), {gridPoint(i), std::cos(i), std::sin(i)});
        table1d = qzTableIni1(1, "NoName", "NoName", rows1d.data(), kRows, 2);
        table2d = qzTableIni2(1, "NoName", "NoName", rows2d.data(), kRows, 3);
        timeTable = qzTableTimeIni(0.0, 0.0, 1, 0, "NoName", "NoName", rowsTime.data(), kRows, 2);
        writeInputData();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> anywhere(0.0, options.stop);
        for (int i = 0; i < kRandomInputs; ++i) randomInputs.push_back(anywhere(random));
    }

    // u over the grid, as a text data file read like a run reads it.
    void writeInputData() {
        char path[] = "/tmp/table_lookup_bench_XXXXXX.txt";
        const int fd = mkstemps(path, 4);
        FILE* file = fdopen(fd, "w");
        std::fprintf(file, "#1\ndouble u(%d,2)\n", kRows);
        for (int i = 0; i < kRows; ++i) std::fprintf(file, "%.17g %.17g\n", gridPoint(i), std::cos(gridPoint(i)));
        std::fclose(file);
        options.InputVariableDataFile = path;
        readDataInputFile(&options);
        std::remove(path);
        if (!existsDataInputForInputVariable(0)) std::fprintf(stderr, "the input data were not read\n");
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Runs lookup(x) over the pattern's inputs with the given search.
template <typename Lookup>
void runLookups(benchmark::State& state, Pattern pattern, IntervalSearchMode search, Lookup lookup) {
    Fixture& f = fixture();
    intervalSearchMode = search;
    const double middle = gridPoint(kRows / 2);
    const double last = gridPoint(kRows - 1) - 0.1;
    double x = middle;
    size_t next = 0;
    for (auto _ : state) {
        if (pattern == kSuccessive) {
            x += kStepInRows;
            if (x > last) x = middle;
        } else if (pattern == kRandom) {
            x = f.randomInputs[next++ % f.randomInputs.size()];
        } else {
            x = last;
        }
        benchmark::DoNotOptimize(lookup(f, x));
    }
    intervalSearchMode = IntervalSearchMode::Cached;
}

double table1d(Fixture& f, double u) { return qzTableIpo1(f.table1d, 2, u); }
double table2d(Fixture& f, double u1) { return qzTableIpo2(f.table2d, u1, 0.5); }
double timeTable(Fixture& f, double t) { return qzTableTimeIpo(f.timeTable, 2, t); }
double inputData(Fixture&, double t) { return getDataInputForInputVariable(0, t); }

}  // namespace

// Each kind in each pattern: the cached search, then the plain one beside it.
int main(int argc, char** argv) {
    const std::pair<const char*, double (*)(Fixture&, double)> kinds[] = {
        {"table1d", table1d}, {"table2d", table2d}, {"timeTable", timeTable}, {"inputData", inputData}};
    const std::pair<const char*, Pattern> patterns[] = {
        {"successive", kSuccessive}, {"random", kRandom}, {"lastRow", kLastRow}};
    const std::pair<const char*, IntervalSearchMode> searches[] = {{"cached", IntervalSearchMode::Cached},
                                                                   {"plain", IntervalSearchMode::FromStart}};
    for (const auto& [kind, lookup] : kinds)
        for (const auto& [patternName, pattern] : patterns)
            for (const auto& [searchName, search] : searches) {
                const std::string name = std::string(kind) + "/" + patternName + "/" + searchName;
                const auto run = [lookup = lookup, pattern = pattern, search = search](benchmark::State& state) {
                    runLookups(state, pattern, search, lookup);
                };
                benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMicrosecond);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
