// Initialization of the model before integration, and the settling of
// pre-values, extrapolation history and event snapshot afterwards.
#include "solvers/simulation_init.h"

#include <iostream>

#include "files/simulation_result.h"
#include "runtime/model_unit.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "runtime/simulation_runtime.h"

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
    debug(LOG_NORMAL, SUBSYS_INIT) << "Initialized states to :" << std::endl;
    for (long i = 0; i < data->nStates; ++i) {
        debug(LOG_NORMAL, SUBSYS_INIT) << " " << getName(&data->states[i]) << " = " << data->states[i] << std::endl;
        debug(LOG_NORMAL, SUBSYS_INIT) << " " << getName(&data->statesDerivatives[i]) << " = "
                                       << data->statesDerivatives[i] << std::endl;
    }
    data->discreteCall = 0;
    saveall();
    storeExtrapolationData();
    storeExtrapolationData();
    storeLastEvent();
    return result;
}
