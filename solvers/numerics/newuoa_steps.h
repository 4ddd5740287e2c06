// The routines behind newuoa_: its main iteration, the trust-region step,
// the two model steps and the update of the inverse interpolation matrix.
// Same calling style as newuoa_ (all arguments by address, arrays indexed
// from 1 in the comments, matrices by columns). Each returns 0.
#pragma once

#include "solvers/numerics/newuoa.h"

extern "C" {

// Main iteration on the workspace that newuoa_ has cut into arrays.
int newuob_(fortran_integer* n, fortran_integer* npt, double* x, double* rhobeg, double* rhoend,
            fortran_integer* iprint, fortran_integer* maxfun, double* xbase, double* xopt, double* xnew,
            double* xpt, double* fval, double* gq, double* hq, double* pq, double* bmat, double* zmat,
            fortran_integer* ndim, double* d, double* vlag, double* w, newuoa_objective calfun);

// Approximate minimizer step of the quadratic model within the ball of
// radius delta about xopt; crvmin: least curvature met, 0 on the boundary.
int trsapp_(fortran_integer* n, fortran_integer* npt, double* xopt, double* xpt, double* gq, double* hq,
            double* pq, double* delta, double* step, double* d, double* g, double* hd, double* hs,
            double* crvmin);

// Model step of length delta that makes the knew-th Lagrange function
// large at xopt + d; alpha: the knew-th diagonal element of H.
int biglag_(fortran_integer* n, fortran_integer* npt, double* xopt, double* xpt, double* bmat, double* zmat,
            fortran_integer* idz, fortran_integer* ndim, fortran_integer* knew, double* delta, double* d,
            double* alpha, double* hcol, double* gc, double* gd, double* s, double* w);

// Model step that makes the denominator of the update large, with the
// vectors w and vlag and the scalar beta the update needs.
int bigden_(fortran_integer* n, fortran_integer* npt, double* xopt, double* xpt, double* bmat, double* zmat,
            fortran_integer* idz, fortran_integer* ndim, fortran_integer* kopt, fortran_integer* knew, double* d,
            double* w, double* vlag, double* beta, double* s, double* wvec, double* prod);

// Revises bmat, zmat and idz when interpolation point knew moves.
int update_(fortran_integer* n, fortran_integer* npt, double* bmat, double* zmat, fortran_integer* idz,
            fortran_integer* ndim, double* vlag, double* beta, fortran_integer* knew, double* w);

}  // extern "C"
