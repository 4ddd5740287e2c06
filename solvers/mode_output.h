// The output files of the linearization and the initial-values export:
// a text file or a MAT file, with the modes' failure status. Each replaces
// a file of its name only once complete (written beside it, then renamed):
// a kill or a failed write leaves the old file. A stop request that came
// before the write ends the run instead (end-of-run exception): an
// interrupted mode writes nothing.
#pragma once

#include <string>
#include <vector>

#include "files/matfile/matfile.h"

// Writes the text as the whole file: 0, or -3 after "Opening file" (or a
// message on a failed write).
int writeModeTextFile(const char* fileName, const std::string& text);

// Creates (or empties) the MAT file and writes the matrices in order;
// null entries are skipped. 0, or -3 after reportLinearizingError.
int writeModeMatFile(const char* fileName, const std::vector<const matfile::Matrix<double>*>& matrices);

// An error during the evaluations or the MAT output: "Linearizing model :"
// and its text; returns -3.
int reportLinearizingError(const char* what);
