// The hybrid-Powell steady-state mode (method "steadystate"): the states
// that make every derivative vanish, by MINPACK's hybrd.
#pragma once

#include "runtime/options.h"

// 0; -1 after a set-up failure or when hybrd ended without convergence or
// at a point that is no steady state (the last iterate is still written);
// 1 when the result file could not be closed; or the status of a caught
// end-of-run exception. argc and argv are not used.
int steadystate_main(int argc, char** argv, SIM_OPTIONS* options);

// The function hybrd solves, every argument by address: the derivatives
// of the model at the states x into fvec; iflag is not used.
void ss_hybrd_residual(int* n, double* x, double* fvec, int* iflag);

// What hybrd's INFO means, for the message of a search that did not
// converge.
const char* hybrdInfoText(int info);
