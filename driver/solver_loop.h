// The main simulation loop: set-up, initialization pass, solver steps,
// events and the run's end with its statistics.
#pragma once

#include <string>

#include "runtime/options.h"
#include "runtime/solver_interface.h"

#include "runtime/common_base_exceptions.h"

// Runs one simulation; returns 0, 1, 2, 3, 4 or 1000. argc/argv unused.
int solver_loop(int argc, char** argv, SIM_OPTIONS* options, SolverInterface* solver);

// Writes what an end-of-run exception reports (its message, the queued
// messages, the time) and returns its status. A stop request (code 0) is
// silent with status 0, unless stopIsFailure reports it as a failure.
int reportEndOfRun(const TerminateSimulationException& e, bool stopIsFailure = false);
