// The steps the "kinsol" and "steadystate" modes have in common.
#include "solvers/steady_state_run.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "files/simulation_result.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "runtime/termination_report.h"

// Carries a steady-state run from set-up to release around a search function supplied by the mode.
// runSteadyStateMode prepares event data, bound parameters and result recording, calls the search,
// turns a thrown end of run into a status, and then releases what was set up. The model's values
// travel through globalData instead of arguments, so steadyStateFault judges whatever the record
// holds at that moment: the caller must store the final states there and evaluate the derivatives
// before asking.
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
    // The flag is global: it reads 1 for everything EventIteration calls and is 0 again before the
    // search evaluates the model.
    reachedEvent = 1;
    EventIteration(zeroCrossingFlags.data());
    reachedEvent = 0;
    storeLastEvent();
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Starting numerical solver at time " << globalSimOptions->start << std::endl;
}

// Zero, a negative value and NaN all fail the comparison and select the default.
double steadyStateTolerance(const SIM_OPTIONS* options) {
    return options->tolerance > 0.0 ? options->tolerance : kDefaultTolerance;
}

// Reports only the first fault, looking through states, derivatives and algebraics in that order
// before it applies the tolerance.
std::string steadyStateFault(double tolerance) {
    const sim_DATA* data = globalData;
    const struct {
        const double* values;
        long count;
        const char** names;
    } rowGroups[] = {{data->states, data->nStates, data->stateNames},
                     {data->statesDerivatives, data->nStates, data->derivativeNames},
                     {data->algebraics, data->nAlgebraic, data->algvarsNames}};
    std::ostringstream fault;
    for (const auto& group : rowGroups)
        for (long i = 0; i < group.count; ++i)
            if (!std::isfinite(group.values[i])) {
                fault << group.names[i] << " = " << group.values[i] << " is not finite";
                return fault.str();
            }
    // This pass relies on the one above: a NaN derivative compares false here and would pass as
    // steady. The bound itself is allowed: with tolerance 1e-6, a derivative of -1e-6 passes and
    // -2e-6 is a fault.
    for (long i = 0; i < data->nStates; ++i)
        if (std::fabs(data->statesDerivatives[i]) > tolerance) {
            fault << data->derivativeNames[i] << " = " << data->statesDerivatives[i] << " is beyond the tolerance "
                  << tolerance;
            return fault.str();
        }
    return "";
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
    // Reached after a normal return of the search as well as after a caught end of run.
    deinitializeEventData();
    // A failed close replaces any earlier status: a search that returned -1 ends as 1 when
    // closeFailureStatus is 1.
    if (deinitializeResult() != 0) status = closeFailureStatus;
    return status;
}
