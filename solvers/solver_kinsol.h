// The KINSOL steady-state mode (method "kinsol"): the states that make
// every derivative vanish, by inexact Newton iteration with GMRES.
#pragma once

#include <nvector/nvector_serial.h>

#include "runtime/options.h"

// 0, -1 (set-up failure, solver failure, a result that is no steady
// state, result file not closed) or the status of a caught end-of-run
// exception. argc and argv are not used.
int kinsol_main(int argc, char** argv, SIM_OPTIONS* options);

// The system function: u into the states, functionODE, the derivatives
// into fval; 0, or -1 (unrecoverable) without evaluating once a stop is
// requested, with KINSOL's report of it silenced when userData is
// KINSOL's memory.
int kinsol_residual(N_Vector u, N_Vector fval, void* userData);

// nStates doubles between the record's arrays and a serial vector.
void copyDataToKinsol(const double* values, N_Vector vector);
void copyDataFromKinsol(N_Vector vector, double* values);

// A negative flag of a set-up call ends the run with message, code 1.
void check_flag(int flag, const char* message);

// The name printed for a failed KINSol flag.
const char* kinsolFlagName(int flag);
