// Input data from a text matrix file: a block of two columns (time, value)
// feeds the input of its name, a block of c columns the c - 1 inputs from
// the first one named like it followed by "[", over one time vector.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "files/simulation_data_input.h"
#include "files/simulation_data_input_state.h"
#include "files/text_matrix_format.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

namespace simulation_data_input {

namespace {

class TextDataFile {
public:
    explicit TextDataFile(std::FILE* file) : file(file) {}

    // False after the message that stops the reading.
    bool read() {
        if (!nextLine()) return unexpectedEnd();
        if (text != "#1") {
            sim_error() << "Reading line " << line << " in file " << dataInputFileName_
                        << ". Expected: \"#1\", found: \"" << text << "\"." << std::endl;
            return false;
        }
        // Running out of lines between blocks is the normal end; inside a block the same result is
        // an error.
        while (nextLine())
            if (!readBlock()) return false;
        return true;
    }

private:
    bool nextLine() { return readTextMatrixLine(file, line, text); }

    bool unexpectedEnd() {
        sim_error() << "Reading line " << line << " in file " << dataInputFileName_ << ". Unexpected end of file."
                    << std::endl;
        return false;
    }

    bool readBlock() {
        const TextMatrixHeader header = parseTextMatrixHeader(text);
        // Tested before valid() so that a header with another element type gets a message naming
        // that type instead of the general one.
        if (header.itemsRead > 0 && header.type != "double") {
            sim_error() << "Reading matrix header at line " << line << " in file " << dataInputFileName_
                        << ". Unsupported variable type found: \"" << header.type
                        << "\", supported types are: double." << std::endl;
            return false;
        }
        if (!header.valid()) {
            sim_error() << "Reading line " << line << " in file " << dataInputFileName_
                        << ". Expected matrix header, found: \"" << text << "\"." << std::endl;
            return false;
        }
        const bool scalar = header.cols == 2;
        // A block "u" with 4 columns looks for "u[" and feeds up to three inputs from the first
        // match; with 2 columns it needs an input named exactly "u".
        const int first = getIndexOfInputVariable(scalar ? header.name : header.name + "[");
        // The rows of an unknown name still have to be passed over, or the first of them would be
        // taken for a header.
        if (first < 0) return skipRows(header.rows);
        const int valueColumns = std::max(header.cols - 1, 0);
        // At least 1, as first is a valid index. With 5 inputs, first = 3 and 4 value columns, 2
        // are available, so 2 are fed and the message reports 2 of 4.
        const int available = static_cast<int>(globalData->nInputVars) - first;
        const int fed = std::min(valueColumns, available);
        if (fed < valueColumns)
            sim_error() << "Reading matrix " << header.name << " in file " << dataInputFileName_ << ". Only " << fed
                        << " of its " << valueColumns << " value columns have an input variable." << std::endl;
        return readRows(header, first, fed);
    }

    bool skipRows(int rows) {
        for (int r = 0; r < rows; ++r)
            if (!nextLine()) return unexpectedEnd();
        return true;
    }

    // The rows of a block into its inputs, which get the data only when
    // every row was read; an input the file defined before keeps its data,
    // and the first of the others owns the time points.
    bool readRows(const TextMatrixHeader& header, int first, int fed) {
        std::vector<int> newColumns;  // value columns of inputs defined here first
        for (int j = 0; j < fed; ++j)
            if (isFirstDefinition(first + j)) newColumns.push_back(j);
        DataPoints times;
        std::vector<DataPoints> values(static_cast<size_t>(fed));
        for (int r = 0; r < header.rows; ++r) {
            if (!nextLine()) return unexpectedEnd();
            TextMatrixNumbers numbers(text);
            for (int c = 0; c < header.cols; ++c) {
                double number;
                const bool read = numbers.next(number);
                // A time point of inputs that is not finite makes the whole
                // file unusable.
                const bool unusable = read && c == 0 && fed > 0 && !std::isfinite(number);
                if (unusable) initialize();
                if (!read || unusable) {
                    sim_error() << "Reading line " << line << " in file " << dataInputFileName_
                                << ". Incomplete data." << std::endl;
                    return false;
                }
                if (c == 0)
                    times.push_back(number);
                else if (c <= fed)
                    values[static_cast<size_t>(c - 1)].push_back(number);
            }
        }
        if (newColumns.empty()) return true;
        const int owner = first + newColumns[0];
        setOwnedData(owner, std::move(times), std::move(values[static_cast<size_t>(newColumns[0])]));
        for (size_t n = 1; n < newColumns.size(); ++n)
            setSharedData(first + newColumns[n], owner, std::move(values[static_cast<size_t>(newColumns[n])]));
        return true;
    }

    // Borrowed: readTextFile opens and closes it.
    std::FILE* file;
    int line = 0;
    std::string text;
};

}  // namespace

void readTextFile() {
    // Read-only: the data file is never written.
    std::FILE* file = std::fopen(dataInputFileName_.c_str(), "r");
    if (file == nullptr) {
        sim_error() << "Opening file " << dataInputFileName_ << "." << std::endl;
        return;
    }
    // The result is not needed, since a failure has already given its message and the file is
    // closed either way.
    TextDataFile(file).read();
    std::fclose(file);
}

}  // namespace simulation_data_input
