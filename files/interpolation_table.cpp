// Loading and element access shared by all interpolation tables, and the
// tables over one and two inputs.
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>

#include "files/interpolation_tables.h"
#include "files/table_file_readers.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

namespace {

// Relative names are found in the model's directory.
std::string tablePath(const std::string& fileName) {
    if (model_dir == nullptr || *model_dir == '\0' || fileName[0] == '/') return fileName;
    return std::string(model_dir) + "/" + fileName;
}

}  // namespace

std::string tableNameText(const char* text) { return text != nullptr ? text : "NoName"; }

// An x outside x0..x1 continues the same line. x0 and x1 must differ, since their difference is
// the divisor. Example: x 2.5 between (2, 10) and (3, 20) gives 10 + 10 * 0.5 / 1 = 15.
double linearInterpolate(double x, double x0, double x1, double y0, double y1) {
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// source is kept only as the identity that isFor compares. Values are read from data, the table's
// own storage, so later changes to the caller's array have no effect.
InterpolationTable::InterpolationTable(int ipoType, const char* tableName, const char* fileName,
                                       const double* table, int nRows, int nCols)
    : fileName(tableNameText(fileName)), tableName(tableNameText(tableName)), ipoType(ipoType), source(table) {
    if (this->tableName != "NoName" && this->fileName != "NoName") {
        readFromFile();
        return;
    }
    // The division keeps nRows * nCols within int: 50000 rows allow at most 42949 columns. A null
    // array passes only when the table has no elements.
    if (nRows < 0 || nCols < 0 || (nRows > 0 && nCols > INT_MAX / nRows) ||
        (table == nullptr && nRows > 0 && nCols > 0)) {
        sim_error() << "Invalid size of interpolation table " << this->tableName << "." << std::endl;
        throw "Data error";
    }
    const size_t count = static_cast<size_t>(nRows) * static_cast<size_t>(nCols);
    data = new double[count];
    std::copy(table, table + count, data);
    this->nRows = nRows;
    this->nCols = nCols;
}

InterpolationTable::~InterpolationTable() { delete[] data; }

void InterpolationTable::readFromFile() {
    // At least one character must precede the extension, so ".mat" alone is refused. The match is
    // case-sensitive.
    const std::string extension = fileName.size() >= 5 ? fileName.substr(fileName.size() - 4) : std::string();
    std::unique_ptr<FileReader> reader;
    if (extension == ".mat") {
        reader = std::make_unique<MatlabFileReader>(tablePath(fileName), tableName, data, nRows, nCols);
    } else if (extension == ".txt") {
        reader = std::make_unique<TextFileReader>(tablePath(fileName), tableName, data, nRows, nCols);
    } else if (extension == ".csv") {
        sim_error() << "Reading interpolation data from a CSV file is not implemented yet." << std::endl;
        throw "Read Error";
    } else {
        sim_error() << "Unsupported file extension. File name must end with .mat, .txt, or .csv. Specified file "
                       "name was "
                    << fileName << std::endl;
        throw "Read Error";
    }
    if (!reader->readFile()) throw "Read Error";
}

// Elements are stored row by row: with 3 columns, element (2, 1) is data[7].
double InterpolationTable::getElt(int row, int column) const {
    if (row >= 0 && row < nRows && column >= 0 && column < nCols)
        return data[static_cast<size_t>(row) * static_cast<size_t>(nCols) + static_cast<size_t>(column)];
    if (acceptedStep)
        sim_error() << "Indexing out of data with data[" << row << ", " << column << "]" << std::endl
                    << "nRows = " << nRows << " nCols = " << nCols << std::endl;
    return 0.0;
}

double InterpolationTable::interpolateRows(double x, int below, int above, int column) const {
    const double x0 = getElt(below, 0);
    const double x1 = getElt(above, 0);
    const double y0 = getElt(below, column);
    const double y1 = getElt(above, column);
    return linearInterpolate(x, x0, x1, y0, y1);
}

// The array is compared by address, not by content, and a null name matches "NoName".
bool InterpolationTable::isFor(const char* tableName, const char* fileName, const double* table) const {
    return this->tableName == tableNameText(tableName) && this->fileName == tableNameText(fileName) && source == table;
}

InterpolationTable1d::InterpolationTable1d(int ipoType, const char* tableName, const char* fileName,
                                           const double* table, int nRows, int nCols)
    : InterpolationTable(ipoType, tableName, fileName, table, nRows, nCols) {
    // this-> picks the size of the loaded data; for a table from a file the parameters of the same
    // name do not describe it. Without columns getElt would give 0.0 for each row and the grid
    // would look constant, hence the nCols test.
    for (int i = 1; i < this->nRows && this->nCols > 0; ++i) {
        // Written as a negation so that a NaN grid value is refused too. Equal neighbours are
        // refused because interpolate divides by their difference.
        if (!(getElt(i - 1, 0) < getElt(i, 0))) {
            sim_error() << "The grid values (first column) are not strict monotonically increasing in "
                           "interpolation table "
                        << this->tableName << "." << std::endl;
            throw "Data error";
        }
    }
}

double InterpolationTable1d::interpolate(double u, int c) const {
    if (data == nullptr || nRows == 0 || nCols == 0) return 0.0;
    if (nRows == 1) return getElt(0, c);
    // The grid rises strictly: the cached search finds the plain one's row.
    const int i = rowSearch.firstNotBefore(1, nRows - 1, u, [this](int row) { return getElt(row, 0); }, std::less<>());
    return interpolateRows(u, i - 1, i, c);
}

InterpolationTable2d::InterpolationTable2d(int ipoType, const char* tableName, const char* fileName,
                                           const double* table, int nRows, int nCols)
    : InterpolationTable(ipoType, tableName, fileName, table, nRows, nCols) {
    bool increasing = true;
    for (int i = 1; i < this->nRows && this->nCols > 0; ++i) increasing = increasing && getElt(i - 1, 0) < getElt(i, 0);
    for (int j = 1; j < this->nCols && this->nRows > 0; ++j) increasing = increasing && getElt(0, j - 1) < getElt(0, j);
    if (!increasing) {
        sim_error() << "The grid values (first column and first row) are not strict monotonically increasing in "
                       "interpolation table "
                    << this->tableName << "." << std::endl;
        throw "Data error";
    }
    // Row 0 and column 0 hold no table values, so the smallest usable table is 2 x 2 with a single
    // value at (1, 1).
    if (this->nRows < 2 || this->nCols < 2) {
        sim_error() << "Insufficient data in interpolation table " << this->tableName << "." << std::endl;
        throw "Data error";
    }
}

int InterpolationTable2d::rowAbove(double u1) const {
    return rowSearch.firstNotBefore(2, nRows - 1, u1, [this](int row) { return getElt(row, 0); }, std::less<>());
}

double InterpolationTable2d::alongFirstInput(double u1, int above, int column) const {
    if (nRows == 2) return getElt(1, column);
    return interpolateRows(u1, above - 1, above, column);
}

// With a single grid point along an input (two rows or two columns) the
// value is constant along that input and linear along the other. Both
// grids rise strictly, so the cached searches find the plain ones' rows
// and columns.
double InterpolationTable2d::interpolate(double u1, double u2) const {
    const int i = rowAbove(u1);
    if (nCols == 2) return alongFirstInput(u1, i, 1);
    const int j =
        columnSearch.firstNotBefore(2, nCols - 1, u2, [this](int column) { return getElt(0, column); }, std::less<>());
    const double below = alongFirstInput(u1, i, j - 1);
    const double above = alongFirstInput(u1, i, j);
    return linearInterpolate(u2, getElt(0, j - 1), getElt(0, j), below, above);
}
