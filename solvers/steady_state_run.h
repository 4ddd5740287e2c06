// What the two steady-state modes share: their set-up, the initial event
// iteration, the end-of-run handler with its own statuses, and the closing.
#pragma once

#include <vector>

#include "runtime/common_base_exceptions.h"

// Event data, bound parameters and result recording; -1 after the failing
// step's error line, 0 when the run may go on.
int prepareSteadyStateRun();

// The initial event iteration at the start time with no root flags set,
// between its two log lines.
void handleInitialEvents(std::vector<long>& zeroCrossingFlags);

// Prints what the exception carries, "Simulation terminated at time " and
// the queued solver messages; returns the mode's status (1 also for a stop
// request).
int steadyStateEndOfRun(const TerminateSimulationException& e);

// Releases event data and result recording; false when the result file
// could not be closed.
bool closeSteadyStateRun();
