// Entry points of modules that are not built yet: each refuses loudly, so
// that no job silently succeeds without them.
#include "runtime/feature_refusal.h"

#include "files/simulation_data_input.h"
#include "files/tables.h"
#include "runtime/simulation_debug.h"
#include "server/simulation_message_server.h"
#include "solvers/solver_kinsol.h"
#include "solvers/solver_steadystate.h"

int steadystate_main(int, char**, SIM_OPTIONS*) { return featureNotBuilt("The method steadystate"); }

int kinsol_main(int, char**, SIM_OPTIONS*) { return featureNotBuilt("The method kinsol"); }

void readDataInputFile(SIM_OPTIONS* options) {
    if (!options->InputVariableDataFile.empty()) refuseJob("Reading an input data file");
}

int initializeMessageServer(const std::string&) { refuseJob("The named-pipe channel (-c)"); }

void finalizeMessageServer() {}

void handleMessages() { refuseJob("The named-pipe channel (-c)"); }

// No table can exist before the table functions are built.
void qzClearUpTables() {}
