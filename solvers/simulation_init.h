// Model initialization: the unit's initial equations, or a least-squares
// fit of the initial residuals when the unit declares them over-determined.
#pragma once

#include <string>

#include "runtime/fortran_types.h"

// 0 on success; non-zero means failure to every caller. An empty method
// selects "newuoa".
int initialize(const std::string& method);

// Fits the states and parameters whose start values are not fixed: 0, or
// -1 for an unknown method or a failed minimization.
int initializeOverDetermined(const std::string& method);

// Minimize the sum of squared initial residuals over the n unknowns x
// (updated in place to the best point; the model holds it afterwards).
// NEWUOA returns 0; the simplex 0, or -1 after its fault message.
int newuoa_initialization(long& n, double* x);
int simplex_initialization(long& n, double* x);

// The objective of both minimizers: writes x into the unknowns, evaluates
// the model and its initial residuals, *f := their sum of squares. n is
// not used. A waiting stop request ends the run instead (end-of-run
// exception, through the minimizer).
extern "C" int leastSquare(fortran_integer* n, double* x, double* f);

// Reports an inconsistent initial system (f above 1e-5 or not a number)
// with the residuals that do not vanish. Always 0: the run goes on.
int reportResidualValue(double f);
