// The MAT and text readers of table files.
#include "files/table_file_readers.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "files/matfile/matfile.h"
#include "files/text_matrix_format.h"
#include "runtime/simulation_debug.h"

// Loads one named matrix of doubles from a MAT file or a text file into variables the caller
// passed by reference. The MAT reader moves to the matrix, checks its type and copies the
// elements; the text reader checks the first line, searches header by header and then reads the
// rows. Both turn the failures they test for into a message and false. The data array is assigned
// only after all its elements have been read, and it is the caller's from then on.
bool MatlabFileReader::readFile() {
    matfile::MATFile file(path);
    try {
        file.open(matfile::MATFile::OPEN_READ);
    } catch (const matfile::MATFileError&) {
        sim_error() << "Failed to open file " << path << "." << std::endl;
        return false;
    }
    try {
        if (!file.goToMatrix(tableName)) {
            sim_error() << "Reading matrix " << tableName << " in file " << path << ". Unexpected error."
                        << std::endl;
            return false;
        }
        if (file.getCurrentMatrixType() != 0) {
            sim_error() << "Reading header for matrix " << tableName << " in file " << path
                        << ". Matrix is not of type double." << std::endl;
            return false;
        }
        std::unique_ptr<matfile::Matrix<double>> matrix(file.getCurrentMatrix<double>(false));
        // A matrix without elements is an empty table, however many rows
        // or columns its header announces (a loop over two billion empty
        // rows would take seconds).
        const bool empty = matrix->rows() == 0 || matrix->cols() == 0;
        const int rows = empty ? 0 : matrix->rows();
        const int cols = empty ? 0 : matrix->cols();
        // Widened before multiplying: 50000 rows of 50000 columns are 2.5 billion elements, more
        // than a 32-bit int holds. An empty matrix gets a zero-length array, not null.
        double* values = new double[static_cast<size_t>(rows) * static_cast<size_t>(cols)];
        // Stored row by row: with 4 columns, element (1, 2) lands at 1 * 4 + 2 = 6.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) values[static_cast<size_t>(r) * cols + c] = (*matrix)(r, c);
        data = values;
        nRows = rows;
        nCols = cols;
        return true;
    } catch (const matfile::MATFileError&) {
        sim_error() << "Reading matrix " << tableName << " in file " << path << ". Unexpected error." << std::endl;
        return false;
    }
}

TextFileReader::~TextFileReader() {
    // Still open only when an exception left readFile, since its normal path closes the file and
    // sets null.
    if (file != nullptr) std::fclose(file);
}

bool TextFileReader::readFile() {
    line = 0;
    // Read-only: the table is never written back.
    file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        sim_error() << "Failed to open file " << path << "." << std::endl;
        return false;
    }
    // The order matters: each step goes on from the line where the one before stopped, and the
    // rows need the counts from the table header. The first failure skips the rest.
    const bool result = readFileHeader() && readTableHeader() && readTableData();
    std::fclose(file);
    file = nullptr;
    return result;
}

bool TextFileReader::nextLine(std::string& text) { return readTextMatrixLine(file, line, text); }

bool TextFileReader::skipLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        if (!nextLine(text)) return false;
    return true;
}

bool TextFileReader::readFileHeader() {
    std::string text;
    if (!nextLine(text)) {
        sim_error() << "Reading line " << line << " in file " << path << ". Unexpected end of file." << std::endl;
        return false;
    }
    if (text != "#1") {
        sim_error() << "Reading line " << line << " in file " << path << ". Expected: \"#1\", found: \"" << text
                    << "\"." << std::endl;
        return false;
    }
    return true;
}

bool TextFileReader::readTableHeader() {
    std::string text;
    // Each round reads one header and either stops at the wanted name or passes over that table's
    // rows. If the first table has 3 rows, 3 non-empty lines are skipped and the next must be a
    // header again.
    for (;;) {
        if (!nextLine(text)) {
            sim_error() << "Reading file " << path << ". No table with name " << tableName
                        << " found in file. Unexpected end of file." << std::endl;
            return false;
        }
        const TextMatrixHeader header = parseTextMatrixHeader(text);
        // Comes before the general check so that a header with another type gets the message
        // naming that type. Tables ahead of the wanted one are checked too, so one of another type
        // ends the search.
        if (header.itemsRead > 0 && header.type != "double") {
            sim_error() << "Reading line " << line << " in file " << path << ". Unsupported type (" << header.type
                        << "), in table header. Supported types are: double." << std::endl;
            return false;
        }
        if (!header.valid()) {
            sim_error() << "Reading line " << line << " in file " << path << ". Expected table header, found: \""
                        << text << "\"." << std::endl;
            return false;
        }
        if (header.name == tableName) {
            // Set before the rows are read, so when readTableData fails the counts have changed
            // but data has not.
            nRows = header.rows;
            nCols = header.cols;
            return true;
        }
        if (!skipLines(header.rows)) {
            sim_error() << "Reading file " << path << ". Unexpected end of file." << std::endl;
            return false;
        }
    }
}

// The rows are collected as they are read, so that a header announcing
// more than the file holds allocates nothing beyond what is there.
bool TextFileReader::readTableData() {
    std::vector<double> values;
    std::string text;
    for (int r = 0; r < nRows; ++r) {
        if (!nextLine(text)) {
            sim_error() << "Reading file " << path << ". Unexpected end of file. Missing one or more rows of data."
                        << std::endl;
            return false;
        }
        TextMatrixNumbers numbers(text);
        // Takes exactly nCols numbers; whatever follows them on the line is not looked at.
        for (int c = 0; c < nCols; ++c) {
            double value;
            if (!numbers.next(value)) {
                sim_error() << "Reading line " << line << " in file " << path << ". Incomplete data for table "
                            << tableName << ". Missing one or more columns of data." << std::endl;
                return false;
            }
            values.push_back(value);
        }
    }
    // By now values holds nRows times nCols numbers in row order; with none, this is a zero-length
    // array, not null.
    data = new double[values.size()];
    std::copy(values.begin(), values.end(), data);
    return true;
}
