// The first published demonstration problem of the integrators:
// y' = ((2 ln y + 8)/t - 5) y, y(1) = 1, exact y = exp(-t^2 + 5t - 4),
// with the root functions g1 = y' and g2 = ln y - 2.2491.
#pragma once

#include <cmath>

#include "runtime/fortran_types.h"

inline double p1Right(double t, double y) { return ((2.0 * std::log(y) + 8.0) / t - 5.0) * y; }

inline int p1Residual(double* t, double* y, double* yprime, double* delta, fortran_integer*, double*,
                      fortran_integer*) {
    delta[0] = yprime[0] - p1Right(*t, y[0]);
    return 0;
}

inline int p1Roots(fortran_integer*, double* t, double* y, fortran_integer*, double* gout, double*,
                   fortran_integer*) {
    gout[0] = p1Right(*t, y[0]);
    gout[1] = std::log(y[0]) - 2.2491;
    return 0;
}
