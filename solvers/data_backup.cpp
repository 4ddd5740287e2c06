// Backup of the record's states, derivatives, algebraics, parameters,
// inputs, outputs and helper variables.
#include "solvers/data_backup.h"

#include <algorithm>

#include "runtime/run_globals.h"

namespace {

// Saves eight value arrays of the global record in heap copies and later writes them back in
// place, so the record's own array pointers stay the same. A backup is created, restored as often
// as needed, and then deleted by its owner; deleting does not restore. An absent or empty array is
// kept as a null copy, which restoring skips. The record's time is not part of the backup.
void restoreArray(const double* copy, double* values, long count) {
    if (copy != nullptr && values != nullptr) std::copy(copy, copy + count, values);
}

}  // namespace

// The caller owns the result and must release it with delete[].
double* createBackupHelper(const double* values, long count) {
    if (values == nullptr || count <= 0) return nullptr;
    double* copy = new double[count];
    std::copy(values, values + count, copy);
    return copy;
}

// The initializers are matched to the fields by position, so their order must follow the
// declaration of DataBackup_.
DataBackup_* createBackup() {
    const sim_DATA* data = globalData;
    return new DataBackup_{createBackupHelper(data->states, data->nStates),
                           createBackupHelper(data->statesDerivatives, data->nStates),
                           createBackupHelper(data->algebraics, data->nAlgebraic),
                           createBackupHelper(data->parameters, data->nParameters),
                           createBackupHelper(data->inputVars, data->nInputVars),
                           createBackupHelper(data->outputVars, data->nOutputVars),
                           createBackupHelper(data->helpVars, data->nHelpVars),
                           createBackupHelper(data->helpIfVars, data->nHelpIfVars)};
}

// The lengths come from the record as it is now, not from the backup, so the array sizes must not
// have changed since createBackup; a larger count would read past the end of a copy.
void restoreBackup(const DataBackup_* backup) {
    sim_DATA* data = globalData;
    restoreArray(backup->states, data->states, data->nStates);
    restoreArray(backup->statesDerivatives, data->statesDerivatives, data->nStates);
    restoreArray(backup->algebraics, data->algebraics, data->nAlgebraic);
    restoreArray(backup->parameters, data->parameters, data->nParameters);
    restoreArray(backup->inputVars, data->inputVars, data->nInputVars);
    restoreArray(backup->outputVars, data->outputVars, data->nOutputVars);
    restoreArray(backup->helpVars, data->helpVars, data->nHelpVars);
    restoreArray(backup->helpIfVars, data->helpIfVars, data->nHelpIfVars);
}

void deleteBackup(DataBackup_* backup) {
    if (backup == nullptr) return;
    for (double* array : {backup->states, backup->statesDerivatives, backup->algebraics, backup->parameters,
                          backup->inputVars, backup->outputVars, backup->helpVars, backup->helpIfVars})
        delete[] array;
    delete backup;
}
