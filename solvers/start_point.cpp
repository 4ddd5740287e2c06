// The start point of the linearization and the initial-values export.
#include "solvers/start_point.h"

#include <iostream>
#include <vector>

#include "runtime/common_base_exceptions.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "runtime/solver_loop_helpers.h"
#include "solvers/custom_initialization.h"
#include "solvers/simulation_init.h"

namespace {

[[noreturn]] void failInitialization() {
    throw TerminateSimulationException(globalData->time, "Error in initialization. Storing results and exiting.\n",
                                       TERMINATE_ERROR);
}

// A fit that fails ends the mode as a failed initialization does.
void runCustomInitialization(const char* file) {
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Running custom initialization..." << std::endl;
    customInitializationData record;
    readCustomInitializationFile(file, record);
    const int fitted = customInitialization(record);
    freeCustomInitializationData(record);
    if (fitted != 0) failInitialization();
}

}  // namespace

ModeEventData::~ModeEventData() { deinitializeEventData(); }

int writeDefaultCustomInitializationFile() {
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Generating xmf file for custom intialization..." << std::endl;
    if (generateDefaultXmlFile()) return 0;
    sim_error() << "Could not write the default custom initialization file" << std::endl;
    return -3;
}

int prepareStartPoint(const char* customInitFile) {
    sim_DATA* data = globalData;
    std::vector<long> zeroCrossingFlags(data->nZeroCrossing, 0);
    // The start time of the run settings, as a simulation starts there.
    data->time = globalSimOptions->start;

    if (bound_parameters(1) != 0) {
        sim_error() << "While calculating bound parameters" << std::endl;
        return -2;
    }
    bound_variables();
    if (initializeEventData() != 0) {
        sim_error() << "Allocating event data structures" << std::endl;
        return 1;
    }
    checkForStepEvents();
    data->inInitialization = 1;
    // The pre values as a simulation's initialization pass takes them: the
    // start point equals a simulation's first row.
    saveall();

    if (initialize("") != 0) failInitialization();

    if (bound_parameters(0) != 0) {
        sim_error() << "Error calculating bound parameters" << std::endl;
        return 1;
    }
    bound_variables();
    initialEventIteration(zeroCrossingFlags.data());

    if (customInitFile != nullptr) runCustomInitialization(customInitFile);
    return 0;
}
