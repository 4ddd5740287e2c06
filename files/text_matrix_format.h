// The text matrix file format shared by the table files and the input data
// files: its line reading rule with the line counter used in messages, the
// matrix header line and the numbers of a data line.
#pragma once

#include <cstdio>
#include <string>

// Reads the next non-empty line of file into line: a line is the run of
// characters up to a carriage return or a line feed (at most 1023, a
// longer one is read as several), and one line feed right after it is
// consumed with it; a carriage return or line feed where no line starts is
// skipped on its own. counter grows by one per line read and per character
// skipped. False at the end of the file.
bool readTextMatrixLine(std::FILE* file, int& counter, std::string& line);

// A header line "type name(rows,cols)" as the pattern
// "%127[^ ]%*[ ]%127[^( ]%*[( ]%d%*[, ]%d%*[) ]%*s]" reads it: the type
// word up to the first blank, blanks, the name up to "(" or a blank, "("
// and blanks, the row count, "," and blanks, the column count; the rest of
// the line is ignored.
struct TextMatrixHeader {
    std::string type;
    std::string name;
    int rows = 0;
    int cols = 0;
    // How many of the four items were read; counts that are negative, out
    // of the int range or whose product is are not read.
    int itemsRead = 0;

    bool valid() const { return itemsRead == 4; }
};

TextMatrixHeader parseTextMatrixHeader(const std::string& line);

// Successive "%lf" conversions over one data line.
class TextMatrixNumbers {
public:
    explicit TextMatrixNumbers(const std::string& line) : line(line), position(this->line.c_str()) {}
    TextMatrixNumbers(const TextMatrixNumbers&) = delete;
    TextMatrixNumbers& operator=(const TextMatrixNumbers&) = delete;

    // The next number; false when none can be read.
    bool next(double& value);

private:
    std::string line;
    const char* position;
};
