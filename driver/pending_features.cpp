// Entry points of modules that are not built yet: each refuses loudly, so
// that no job silently succeeds without them.
#include "runtime/feature_refusal.h"

#include "files/simulation_data_input.h"
#include "files/tables.h"
#include "runtime/simulation_debug.h"

void readDataInputFile(SIM_OPTIONS* options) {
    if (!options->InputVariableDataFile.empty()) refuseJob("Reading an input data file");
}

// No table can exist before the table functions are built.
void qzClearUpTables() {}
