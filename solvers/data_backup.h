// Copies of the model data record's value arrays, taken before and put
// back after a computation that changes them (the sensitivity start).
#pragma once

struct DataBackup_ {
    double* states;
    double* statesDerivatives;
    double* algebraics;
    double* parameters;
    double* inputVars;
    double* outputVars;
    double* helpVars;
    double* helpIfVars;
};

// A new array of count doubles copied from values (null for none).
double* createBackupHelper(const double* values, long count);

// Copies of the current record's eight value arrays.
DataBackup_* createBackup();

// Copies every element of the eight arrays back into the current record.
void restoreBackup(const DataBackup_* backup);

void deleteBackup(DataBackup_* backup);
