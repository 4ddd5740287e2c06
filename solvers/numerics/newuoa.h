// NEWUOA: unconstrained minimization without derivatives by quadratic
// models that interpolate the objective at NPT points (M.J.D. Powell's
// published algorithm), in the published calling style: every argument by
// address, the workspace sized by the caller, the objective as a function
// pointer. Scalars live in static storage: one minimization at a time, on
// the simulation thread only; the objective must not start another one.
// The objective may end the minimization by throwing; the next call
// starts afresh.
#pragma once

#include <cstddef>

#include "runtime/fortran_types.h"

extern "C" {

// The objective: sets *f to the value at x(1..*n). n is the very address
// the caller handed to newuoa_. The result is ignored.
typedef int (*newuoa_objective)(fortran_integer* n, double* x, double* f);

// Number of doubles the workspace w of newuoa_ needs, in a width that
// cannot overflow.
inline size_t newuoa_workspace_size(fortran_integer n, fortran_integer npt) {
    const size_t count = static_cast<size_t>(n), points = static_cast<size_t>(npt);
    return (points + 13) * (points + count) + 3 * count * (count + 3) / 2;
}

// Minimizes calfun over n variables from x, which returns the best point
// found. npt: interpolation conditions, n + 2 <= npt <= (n + 1)(n + 2)/2
// (else a message and an immediate return); rhobeg, rhoend: first and last
// trust-region bound (0 < rhoend <= rhobeg); iprint 0..3: amount printed
// on standard output; maxfun: evaluation budget (below 1 counts as 1);
// w: newuoa_workspace_size(n, npt) doubles of scratch. Returns 0. The value
// at the returned x is not handed back: evaluate it once more.
int newuoa_(fortran_integer* n, fortran_integer* npt, double* x, double* rhobeg, double* rhoend,
            fortran_integer* iprint, fortran_integer* maxfun, double* w, newuoa_objective calfun);

}  // extern "C"
