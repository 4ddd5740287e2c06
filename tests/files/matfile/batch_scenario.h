// The writers of the batch-write tests: a file with a small matrix "head"
// and then the column-wise matrix "data", whose values name their column
// and row; batches written and flushed before the one under test, then the
// columns of the batch under test, which wait to be flushed.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"

namespace batch_scenario {

inline double valueAt(int32_t column, int32_t row) { return 1000.0 * column + row; }

// Columns of one writer: batches written before the one under test, then
// the batch under test, each a number of columns of `rows` doubles.
struct Scenario {
    const char* name;
    int32_t rows;
    std::vector<int32_t> earlierBatches;
    int32_t batch;
    // A file-size limit for the writer (0: none).
    long sizeLimit = 0;
    // Steps after which bytes that are no record may follow the counted
    // columns (the windows that no order of stores closes): a reader by
    // name still finds every counted column, scipy refuses the file.
    std::vector<std::string> unrecordedSteps = {};
};

inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

inline void writeColumns(matfile::MATFile& out, int32_t& written, int32_t columns, int32_t rows) {
    std::vector<double> values(static_cast<size_t>(rows));
    for (int32_t c = 0; c < columns; ++c, ++written) {
        for (int32_t r = 0; r < rows; ++r) values[static_cast<size_t>(r)] = valueAt(written, r);
        out.writePartialColumn<double>(values.data(), 0, rows);
    }
}

// A new file with "head", and "data" begun, every column kept for a flush.
inline void startWriter(matfile::MATFile& out, const Scenario& scenario) {
    out.open(matfile::MATFile::OPEN_CREATE);
    const double head[] = {7.0};
    out.writeMatrixToFile<double>("head", 1, 1, head);
    out.setSequentialBatchBytes(SIZE_MAX);
    out.beginSeqentialMatrixWrite<double>("data", scenario.rows);
}

// The earlier batches, each flushed, then the batch under test; the
// number of columns written.
inline int32_t writeUpToTheBatch(matfile::MATFile& out, const Scenario& scenario) {
    int32_t written = 0;
    for (int32_t batch : scenario.earlierBatches) {
        writeColumns(out, written, batch, scenario.rows);
        out.flushSequentialColumns();
    }
    writeColumns(out, written, scenario.batch, scenario.rows);
    return written;
}

}  // namespace batch_scenario
