// Entry points of modules that are not built yet: each refuses loudly, so
// that no job silently succeeds without them.
#include "runtime/feature_refusal.h"

#include "files/simulation_data_input.h"
#include "runtime/simulation_debug.h"
#include "server/simulation_message_server.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"
#include "solvers/solver_kinsol.h"
#include "solvers/solver_steadystate.h"

int initial_values(bool, bool, const char*) { return featureNotBuilt("The initial-values export (-op)"); }

int linearize(double, bool, bool, const char*) { return featureNotBuilt("The linearization (-i)"); }

int steadystate_main(int, char**, SIM_OPTIONS*) { return featureNotBuilt("The method steadystate"); }

int kinsol_main(int, char**, SIM_OPTIONS*) { return featureNotBuilt("The method kinsol"); }

void readDataInputFile(SIM_OPTIONS* options) {
    if (!options->InputVariableDataFile.empty()) refuseJob("Reading an input data file");
}

int initializeMessageServer(const std::string&) { refuseJob("The named-pipe channel (-c)"); }

void finalizeMessageServer() {}

void handleMessages() { refuseJob("The named-pipe channel (-c)"); }
