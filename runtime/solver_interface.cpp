// The absolute tolerances shared by the variable-step solvers.
#include "runtime/solver_interface.h"

#include <cmath>

#include "runtime/run_globals.h"

// Scales the relative size of each state into its tolerance: tol 1e-6 with nominal -200 gives
// 2e-4, as the sign is dropped.
void SolverInterface::setUpAbsTolerance(double tol, double* atol) {
    const double* nominal = globalData->nominalValues;
    for (long i = 0; i < globalData->nStates; ++i) {
        const double scale = (nominal == nullptr || nominal[i] == 0.0) ? 1.0 : std::fabs(nominal[i]);
        atol[i] = tol * scale;
    }
}
