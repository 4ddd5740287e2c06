// Taking the stop request and the end of the run it makes.
#include "runtime/stop_request.h"

#include <ostream>

#include "runtime/common_base_exceptions.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_signals.h"

namespace {
bool stopTaken = false;
}  // namespace

bool stopRequested() { return userTermination.load(std::memory_order_relaxed) != 0; }

bool takeStopRequest() {
    if (userTermination.exchange(0) == 0) return false;
    stopTaken = true;
    if (consoleInterruptReceived.exchange(0) != 0)
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "User terminated simulation at time " << globalData->time << std::endl;
    return true;
}

bool stopRequestTaken() { return stopTaken; }

void forgetTakenStopRequest() { stopTaken = false; }

void endRunOnStop() {
    throw TerminateSimulationException(globalData->time, "Simulation interrupted", TERMINATE_NORMAL);
}

void endRunIfStopRequested() {
    if (stopRequested() && takeStopRequest()) endRunOnStop();
}
