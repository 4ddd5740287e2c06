// Nelder-Mead simplex minimization without derivatives (the MINIM routine
// of Applied Statistics algorithm AS 47), optionally followed by the fit of
// a quadratic surface about the minimum, with the symmetric inversion and
// Cholesky factorization it uses (AS 7, AS 6). Published calling style:
// every argument by address, arrays indexed from 1 in the comments, the
// function as a pointer; state in static storage, one minimization at a
// time, on the simulation thread only. The function may end the
// minimization by throwing; the next call starts afresh.
//
// Symmetric matrices are packed as their lower triangle row by row:
// element (i, j), j <= i, at position i*(i-1)/2 + j.
#pragma once

#include "runtime/fortran_types.h"

extern "C" {

// The function: sets *f to the value at x(1..*nop). nop is the address the
// caller handed to nelmead_. The result is ignored.
typedef int (*nelmead_objective)(fortran_integer* nop, double* x, double* f);

// Minimizes functn over the nop parameters from p; step(i) is the initial
// step of parameter i (0 keeps it fixed; halved when the fit restarts).
// Returns in p the centroid of the final simplex and in func its value.
// max: evaluation budget (checked at the stopping tests); iprint < 0 prints
// nothing, 0 the results, > 0 also the initial simplex and every iprint-th
// evaluation; stopcr: stopping criterion on the spread and mean of the
// simplex values, tested every nloop cycles; iquad >= 1 fits a quadratic
// surface, expanding the simplex until its values differ from func by at
// least simp, and stores the diagonal of the inverse information matrix in
// var. ifault: 0 success, 1 budget exceeded, 2 information matrix not
// positive semi-definite, 3 nop < 1, 4 nloop < 1. Work storage is sized
// from nop (any number of parameters). Returns 0.
int nelmead_(double* p, double* step, fortran_integer* nop, double* func, fortran_integer* max,
             fortran_integer* iprint, double* stopcr, fortran_integer* nloop, fortran_integer* iquad, double* simp,
             double* var, nelmead_objective functn, fortran_integer* ifault);

// Inverse c of the packed symmetric positive semi-definite matrix a of
// order n (a generalized inverse when singular; a and c may be the same
// array). w: n doubles of scratch; nullty: rank deficiency; ifault: 1 for
// n < 1, 2 when a is not positive semi-definite, else 0; rmax: bound on the
// relative accuracy of the diagonal of c. Returns 0.
int syminv_(double* a, fortran_integer* n, double* c, double* w, fortran_integer* nullty, fortran_integer* ifault,
            double* rmax);

// Cholesky factor u (packed lower triangle, u u' = a) of the packed
// symmetric positive semi-definite matrix a of order n (a and u may be the
// same array). r(1..n): bounds on the relative accuracy of the diagonal of
// u; other arguments as for syminv_. Returns 0.
int chola_(double* a, fortran_integer* n, double* u, fortran_integer* nullty, fortran_integer* ifault, double* rmax,
           double* r);

}  // extern "C"
