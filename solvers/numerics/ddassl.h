// The DASSL method for implicit systems G(t, y, y') = 0: the user routine
// types, the step routines the integrators are built from, and ddassl_,
// the driver without root finding.
//
// Every argument is passed by address, arrays are the caller's, and the
// routines keep their scalars in static storage: one integration at a
// time, on one thread. PHI(NEQ, MAXORD+1) holds the modified divided
// differences (column 1 the solution at TN, column 2 H times its
// derivative); PSI, ALPHA, BETA, GAMMA, SIGMA hold 6 values each; IWM is
// the integer work array of the driver (slots in dassl_layout.h, pivots
// from IWM(21)); WM the iteration matrix (dense NEQ x NEQ column-major, or
// the band layout of dlinpk.h with leading dimension 2*ML+MU+1), followed
// for a banded difference matrix by 2*MSAVE saved values from WM(NTEMP).
#pragma once

#include "runtime/fortran_types.h"

// RES(T, Y, YPRIME, DELTA, IRES, RPAR, IPAR): DELTA := G(T, Y, YPRIME).
// IRES enters as 0; -1 asks for a smaller step, -2 gives up.
typedef int (*DasslResidualFn)(double* t, double* y, double* yprime, double* delta, fortran_integer* ires,
                               double* rpar, fortran_integer* ipar);

// JAC(T, Y, YPRIME, PD, CJ, RPAR, IPAR): PD := dG/dy + CJ*dG/dy' (dense or
// band layout, PD cleared by the caller).
typedef int (*DasslJacobianFn)(double* t, double* y, double* yprime, double* pd, double* cj, double* rpar,
                               fortran_integer* ipar);

// WT(i) := RTOL_i*|Y(i)| + ATOL_i (vector tolerances when IWT = 1).
int ddawts_(fortran_integer* neq, fortran_integer* iwt, double* rtol, double* atol, double* y, double* wt,
            double* rpar, fortran_integer* ipar);

// Root-mean-square norm of V weighted by 1/WT, scaled against overflow.
double ddanrm_(fortran_integer* neq, double* v, double* wt, double* rpar, fortran_integer* ipar);

// YOUT, YPOUT := solution and derivative at XOUT of the interpolating
// polynomial of order KOLD at X.
int ddatrp_(double* x, double* xout, double* yout, double* ypout, fortran_integer* neq, fortran_integer* kold,
            double* phi, double* psi);

// Forms the iteration matrix of type IWM(4) and factors it; IER := 0 or
// the zero pivot; IRES from RES (negative: returns before factoring).
int ddajac_(fortran_integer* neq, double* x, double* y, double* yprime, double* delta, double* cj, double* h,
            fortran_integer* ier, double* wt, double* e, double* wm, fortran_integer* iwm, DasslResidualFn res,
            fortran_integer* ires, double* uround, DasslJacobianFn jac, double* rpar, fortran_integer* ipar,
            fortran_integer* ntemp);

// DELTA := PD^-1 * DELTA with the factored iteration matrix.
int ddaslv_(fortran_integer* neq, double* delta, double* wm, fortran_integer* iwm);

// Makes YPRIME (and Y) consistent at X by backward Euler steps; X and H
// may change. IDID := 1, or -12 with X, Y, YPRIME as they entered.
int ddaini_(double* x, double* y, double* yprime, fortran_integer* neq, DasslResidualFn res, DasslJacobianFn jac,
            double* h, double* wt, fortran_integer* idid, double* rpar, fortran_integer* ipar, double* phi,
            double* delta, double* e, double* wm, fortran_integer* iwm, double* hmin, double* uround,
            fortran_integer* nonneg, fortran_integer* ntemp);

// One BDF step from X with error test, order and step-size selection.
// IDID := 1, or -6 .. -11 with Y, YPRIME restored at X.
int ddastp_(double* x, double* y, double* yprime, fortran_integer* neq, DasslResidualFn res, DasslJacobianFn jac,
            double* h, double* wt, fortran_integer* jstart, fortran_integer* idid, double* rpar,
            fortran_integer* ipar, double* phi, double* delta, double* e, double* wm, fortran_integer* iwm,
            double* alpha, double* beta, double* gamma, double* psi, double* sigma, double* cj, double* cjold,
            double* hold, double* s, double* hmin, double* uround, fortran_integer* iphase,
            fortran_integer* jcalc, fortran_integer* k, fortran_integer* kold, fortran_integer* ns,
            fortran_integer* nonneg, fortran_integer* ntemp);

// The DASSL driver without root finding: the arguments of ddasrt_ (see
// ddasrt.h) up to JAC, with DELTA at RWORK(41) and LRW >=
// 40 + (MAXORD+4)*NEQ + LENPD (+ 2*MSAVE for a banded difference matrix).
// Messages go through xermsg_; a call with INFO(1) = -1 ends the process.
int ddassl_(DasslResidualFn res, fortran_integer* neq, double* t, double* y, double* yprime, double* tout,
            fortran_integer* info, double* rtol, double* atol, fortran_integer* idid, double* rwork,
            fortran_integer* lrw, fortran_integer* iwork, fortran_integer* liw, double* rpar, fortran_integer* ipar,
            DasslJacobianFn jac);
