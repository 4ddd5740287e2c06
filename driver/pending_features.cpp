// Entry points of modules that are not built yet: each refuses loudly, so
// that no job silently succeeds without them.
#include "runtime/feature_refusal.h"

#include "files/simulation_data_input.h"
#include "files/tables.h"
#include "runtime/simulation_debug.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"

int initial_values(bool, bool, const char*) { return featureNotBuilt("The initial-values export (-op)"); }

int linearize(double, bool, bool, const char*) { return featureNotBuilt("The linearization (-i)"); }

void readDataInputFile(SIM_OPTIONS* options) {
    if (!options->InputVariableDataFile.empty()) refuseJob("Reading an input data file");
}

// No table can exist before the table functions are built.
void qzClearUpTables() {}
