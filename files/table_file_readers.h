// Readers of table files: each finds the one matrix named like the table
// in a MAT version 4 file or a text matrix file, and sets the table's
// row-major data array (allocated with new[]) and its row and column
// counts. A failure is a message on the error stream and the result false.
#pragma once

#include <cstdio>
#include <string>

class FileReader {
public:
    FileReader(const std::string& path, const std::string& tableName, double*& data, int& nRows, int& nCols)
        : path(path), tableName(tableName), data(data), nRows(nRows), nCols(nCols) {}
    virtual ~FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    virtual bool readFile() = 0;

protected:
    std::string path;
    std::string tableName;
    double*& data;
    int& nRows;
    int& nCols;
};

// The named matrix of type double, element (r, c) as stored.
class MatlabFileReader : public FileReader {
public:
    using FileReader::FileReader;
    bool readFile() override;
};

// The block of the named matrix in a text matrix file.
class TextFileReader : public FileReader {
public:
    using FileReader::FileReader;
    ~TextFileReader() override;
    bool readFile() override;

private:
    bool readFileHeader();
    bool readTableHeader();
    bool readTableData();
    // The next non-empty line; false at the end of the file.
    bool nextLine(std::string& text);
    // Skips count non-empty lines; false at the end of the file.
    bool skipLines(int count);

    std::FILE* file = nullptr;
    int line = 0;
};
