// Fuzz target: a table file, as a MAT file and as a text matrix file, read
// by both table file readers and then used by model code's table functions
// (a time table, extrapolated as the input's length chooses, a table over
// one input and one over two inputs named "jump", their values at a few
// points), during a run of model unit A's record from 0 to 10.
#include <cstdint>
#include <memory>
#include <string>

#include "files/table_file_readers.h"
#include "files/tables.h"
#include "runtime/run_globals.h"
#include "runtime/time_event_queue.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const kTableName = "jump";
constexpr int kInterpolateLinearly = 1;
// Hold, linear, periodic.
constexpr int kExtrapolations = 3;
const double kPoints[] = {-1.0, 0.0, 0.5, 1.0, 2.5, 9.999, 10.0, 1e300};

void readDirectly(const std::string& path, bool matFile) {
    double* data = nullptr;
    int rows = 0, cols = 0;
    std::unique_ptr<FileReader> reader;
    if (matFile) reader = std::make_unique<MatlabFileReader>(path, kTableName, data, rows, cols);
    else reader = std::make_unique<TextFileReader>(path, kTableName, data, rows, cols);
    reader->readFile();
    delete[] data;
}

void useAsTables(const std::string& path, int extrapolation) {
    const char* file = path.c_str();
    const int timeTable =
        qzTableTimeIni(0.0, 0.5, kInterpolateLinearly, extrapolation, kTableName, file, nullptr, 0, 0);
    const int oneInput = qzTableIni1(kInterpolateLinearly, kTableName, file, nullptr, 0, 0);
    const int twoInputs = qzTableIni2(kInterpolateLinearly, kTableName, file, nullptr, 0, 0);
    qzTableTimeTmin(timeTable);
    qzTableTimeTmax(timeTable);
    for (double x : kPoints) {
        qzTableTimeIpo(timeTable, 2, x);
        qzTableIpo1(oneInput, 2, x);
        qzTableIpo2(twoInputs, x, -x);
    }
    qzClearUpTables();
    // A file that failed is refused for the rest of the process otherwise.
    erroneousTables.clear();
    while (!TimeEventQueueEmpty()) TimeEventQueuePop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    globalSimOptions->stop = 10.0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    for (bool matFile : {true, false}) {
        const std::string path = fuzz::writeInputFile(bytes, size, matFile ? ".mat" : ".txt");
        readDirectly(path, matFile);
        useAsTables(path, static_cast<int>(size % kExtrapolations));
    }
    return 0;
}
