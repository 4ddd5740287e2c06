// The input data file that feeds the model's input variables: read once per
// run (".mat": a file of the result-file layout, ".txt": text matrix blocks),
// then asked by model code for an input's value at a time. Values are
// linear in time between the data points and held outside them; a time
// point given twice is a jump and becomes a time event. Every problem with
// the file is a message; the run goes on with the inputs read completely.
// An input defined twice keeps its first data.
#pragma once

#include <string>

#include "runtime/options.h"

// Reads the file named by options->InputVariableDataFile, if any.
void readDataInputFile(SIM_OPTIONS* options);

// True when a data file is active and holds data for the input.
bool existsDataInputForInputVariable(int inputIndex);

// The input's value at time (0.0, with a message, for a bad index or an
// input without data).
double getDataInputForInputVariable(int inputIndex, double time);

// The first input named exactly name; for a name ending in "[", the first
// input longer than it whose name begins with the part before the "[".
// -1 when there is none.
int getIndexOfInputVariable(const std::string& name);
