// The custom initialization file of the linearization and the
// initial-values export: its reader, the fit of its free entries to its
// targets, and the default file for the model.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "runtime/fortran_types.h"

// The entries of one file, in file order. count is the number the file
// announces ("size"); only the first next entries were read.
struct customInitializationData {
    int count = 0;
    std::vector<std::string> names;
    std::vector<double> values;
    std::vector<bool> fixed;  // true: a target; false: free, fitted
    int next = 0;
};

// Parses the file's text piece by piece; for the file reader and for
// readers of text from elsewhere.
class CustomInitializationParser {
public:
    explicit CustomInitializationParser(customInitializationData& record);
    ~CustomInitializationParser();
    CustomInitializationParser(const CustomInitializationParser&) = delete;
    CustomInitializationParser& operator=(const CustomInitializationParser&) = delete;

    // False when the parser could not be created.
    bool ready() const;
    // False on malformed XML, an unusable "size" (negative or beyond an
    // int) or elements nested deeper than 256 levels; the record then holds
    // what was read before.
    bool feed(const char* text, int length, bool isFinal);

    struct Context;  // what the expat callbacks see

private:
    std::unique_ptr<Context> context;
};

// Fills record from the file; ends the process with status -1 when the
// file cannot be opened or read, is not well-formed, announces an unusable
// size, nests elements deeper than 256 levels or holds more than 256 MiB.
void readCustomInitializationFile(const char* file, customInitializationData& record);

// Sets every named variable to its file value, then fits the free entries
// by NEWUOA so that the targets come as close as possible to their values
// (least squares). Entries naming no variable are left out. Returns 0, or
// -1 after its message when the fit ends with a residual that is not
// finite; ends the process with status -1 when the file frees more
// entries than the fit's work array may hold (256 MiB). A stop request
// ends the fit at its next evaluation with the end-of-run exception.
int customInitialization(customInitializationData& record);

// The objective of the fit: the free entries' variables := x, the model
// evaluated, *f := the sum of squared target deviations. n is not used.
extern "C" int customInitializationResidual(fortran_integer* n, double* x, double* f);

void freeCustomInitializationData(customInitializationData& record);

// Writes "<model>_customInitialization.xml" in the current directory: all
// states and free parameters free, all derivatives and inputs targets at
// 0, the outputs free; an existing file is replaced only by the complete
// new one. False (after a log line) when the file cannot be created or
// written.
bool generateDefaultXmlFile();
