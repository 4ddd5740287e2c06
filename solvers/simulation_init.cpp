// Initialization of the model before integration, and the settling of
// pre-values, extrapolation history and event snapshot afterwards.
#include "solvers/simulation_init.h"

#include <algorithm>
#include <iostream>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"

namespace {

void copyValues(const double* from, double* to, long count) {
    if (from != nullptr && to != nullptr) std::copy(from, from + count, to);
}

// Both levels of the old-value history take the initialized values, set
// directly: storeExtrapolationData shifts only when the time differs from
// oldTime, so calling it twice fills one level at most, and none when the
// start time equals the record's oldTime (a fresh record starting at 0).
void holdInitializedValuesInHistory() {
    sim_DATA* data = globalData;
    copyValues(data->states, data->oldStates, data->nStates);
    copyValues(data->states, data->oldStates2, data->nStates);
    copyValues(data->statesDerivatives, data->oldStatesDerivatives, data->nStates);
    copyValues(data->statesDerivatives, data->oldStatesDerivatives2, data->nStates);
    copyValues(data->algebraics, data->oldAlgebraics, data->nAlgebraic);
    copyValues(data->algebraics, data->oldAlgebraics2, data->nAlgebraic);
    data->oldTime = data->time;
    data->oldTime2 = data->time;
}

}  // namespace

int initialize(const std::string& requestedMethod) {
    const std::string method = requestedMethod.empty() ? "newuoa" : requestedMethod;
    sim_DATA* data = globalData;
    data->discreteCall = 1;
    int result;
    if (overDeterminedInitialization) {
        initial_function();
        result = initializeOverDetermined(method);
    } else {
        result = initial_function();
    }
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Initialized states to :" << std::endl;
    for (long i = 0; i < data->nStates; ++i) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << " " << getName(&data->states[i]) << " = " << data->states[i] << std::endl;
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << " " << getName(&data->statesDerivatives[i]) << " = "
                                           << data->statesDerivatives[i] << std::endl;
    }
    data->discreteCall = 0;
    saveall();
    holdInitializedValuesInHistory();
    storeLastEvent();
    return result;
}
