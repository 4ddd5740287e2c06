// The steps the "kinsol" and "steadystate" modes have in common.
#include "solvers/steady_state_run.h"

#include <iostream>

#include "files/simulation_result.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "runtime/termination_report.h"

// Frames a steady-state search that is passed in as a function pointer. The set-up runs first and,
// when it fails, the search is not called. The status comes from the search or, after a
// TerminateSimulationException, from the handler; event data and result recording are then
// released on both paths.
int prepareSteadyStateRun() {
    if (initializeEventData() != 0) {
        sim_error() << "Allocating event data structures" << std::endl;
        return -1;
    }
    if (bound_parameters(1) != 0) {
        sim_error() << "Error calculating bound parameters" << std::endl;
        return -1;
    }
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Calculated bound parameters" << std::endl;
    bound_variables();
    const sim_DATA* data = globalData;
    if (initializeResult(5 * numpoints, data->nStates, data->nAlgebraic, data->nParameters) != 0) {
        sim_error() << "Allocating result data structures" << std::endl;
        return -1;
    }
    return 0;
}

void handleInitialEvents(std::vector<long>& zeroCrossingFlags) {
    sim_DATA* data = globalData;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Checking events at initialization (at time " << data->time << ")."
                                       << std::endl;
    updateZeroCrossingEps();
    // The flag is 1 just while EventIteration runs and is back at 0 before storeLastEvent and the
    // search.
    reachedEvent = 1;
    EventIteration(zeroCrossingFlags.data());
    reachedEvent = 0;
    storeLastEvent();
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Starting numerical solver at time " << globalSimOptions->start << std::endl;
}

int steadyStateEndOfRun(const TerminateSimulationException& e) {
    const int status = reportTermination(e, true);
    std::cout << "Simulation terminated at time " << globalData->time << std::endl;
    ErrorMsgQueue::getInstance().print();
    return status;
}

int runSteadyStateMode(int (*search)(SIM_OPTIONS*), SIM_OPTIONS* options, int closeFailureStatus) {
    if (prepareSteadyStateRun() != 0) return -1;
    int status;
    try {
        status = search(options);
    } catch (const TerminateSimulationException& e) {
        status = steadyStateEndOfRun(e);
    }
    deinitializeEventData();
    // A close failure replaces whatever status the search gave, including an error: with
    // closeFailureStatus 1, a search that returned -1 ends the mode with 1.
    if (deinitializeResult() != 0) status = closeFailureStatus;
    return status;
}
