// What the two steady-state modes share: their set-up, the initial event
// iteration, the end-of-run handler with its own statuses, and the frame
// around the search.
#pragma once

#include <string>
#include <vector>

#include "runtime/common_base_exceptions.h"
#include "runtime/options.h"

// Event data, bound parameters and result recording; -1 after the failing
// step's error line, 0 when the run may go on.
int prepareSteadyStateRun();

// The initial event iteration at the start time with no root flags set,
// between its two log lines.
void handleInitialEvents(std::vector<long>& zeroCrossingFlags);

// The bound on every derivative of a steady state: the run's tolerance, or
// the main loop's default when the init file gives none.
double steadyStateTolerance(const SIM_OPTIONS* options);

// Why the record's current values are no steady state: a value of the
// result row (state, derivative, algebraic) that is not finite, or a
// derivative beyond the tolerance; empty when they are one.
std::string steadyStateFault(double tolerance);

// Prints what the exception carries, "Simulation terminated at time " and
// the queued solver messages; returns the mode's status (1 also for a stop
// request).
int steadyStateEndOfRun(const TerminateSimulationException& e);

// The frame of both modes: set-up (-1 when it fails), then search inside
// the end-of-run handler, then event data and result recording released;
// a result file that cannot be closed makes the status closeFailureStatus.
int runSteadyStateMode(int (*search)(SIM_OPTIONS*), SIM_OPTIONS* options, int closeFailureStatus);
