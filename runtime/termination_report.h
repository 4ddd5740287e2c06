// What an end-of-run exception prints and the status it becomes, shared by
// the main loop and the steady-state modes.
#pragma once

#include "runtime/common_base_exceptions.h"

// By the exception's code: 2 and 3 write "[assert]: " or "[terminate]: "
// and the message to the error stream and keep their code; 4 is silent;
// 1000 writes the message to standard output and keeps its code; any other
// code writes the message to standard output and gives 1. A normal end
// (code 0) is silent with status 0, unless stopIsFailure makes it one of
// the others.
int reportTermination(const TerminateSimulationException& e, bool stopIsFailure);
