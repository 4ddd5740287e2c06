// Taking the stop request and the end of the run it makes.
#include "runtime/stop_request.h"

#include <ostream>

#include "runtime/common_base_exceptions.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_signals.h"

// Turns the shared userTermination flag into a normal end of the run by exception: a relaxed peek,
// a consuming exchange, then the throw.
bool stopRequested() { return userTermination.load(std::memory_order_relaxed) != 0; }

bool takeStopRequest() {
    // Reading and clearing are one atomic step, so a request is taken once even when several
    // threads ask.
    if (userTermination.exchange(0) == 0) return false;
    if (consoleInterruptReceived.exchange(0) != 0)
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "User terminated simulation at time " << globalData->time << std::endl;
    return true;
}

void endRunOnStop() {
    throw TerminateSimulationException(globalData->time, "Simulation interrupted", TERMINATE_NORMAL);
}

void endRunIfStopRequested() {
    if (stopRequested() && takeStopRequest()) endRunOnStop();
}
