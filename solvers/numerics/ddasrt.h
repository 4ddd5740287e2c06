// DASRT: the DASSL integrator for G(t, y, y') = 0 with root finding for
// g_1..g_NG(t, y) along the solution (Illinois algorithm), and its root
// check and root finder. One integration at a time, on one thread.
//
// ddasrt_(RES, NEQ, T, Y, YPRIME, TOUT, INFO(15), RTOL, ATOL, IDID, RWORK,
// LRW, IWORK, LIW, RPAR, IPAR, JAC, G, NG, JROOT) advances T towards TOUT.
// INFO(1) 0 starts a problem, 1 continues it (set it after every IDID 1..4);
// INFO(2..11) select vector tolerances, a return after every step, a stop
// time RWORK(1), the user JAC, a band matrix (ML IWORK(1), MU IWORK(2)), a
// maximum step RWORK(2), an initial step RWORK(3), a maximum order
// IWORK(3), non-negative solutions, and the computation of a consistent
// YPRIME. IDID: 1 step taken, 2 TSTOP reached, 3 TOUT reached, 4 a root
// (T the root, JROOT(i) = 1 for the functions with a root there); -1 500
// steps on this call, -2 tolerances too small (enlarged), -3 a weight <= 0,
// -6 repeated error-test failures, -7 no convergence, -8 singular matrix,
// -9 both, -10 RES returned -1, -11 RES returned -2, -12 no consistent
// YPRIME, -33 illegal input (message written on standard output).
// LIW >= 20 + NEQ; LRW >= 50 + (MAXORD+4)*NEQ + LENPD + 3*NG, LENPD =
// NEQ*NEQ dense or (2*ML+MU+1)*NEQ banded, plus 2*(NEQ/(ML+MU+1)+1) for a
// banded difference matrix. Statistics: IWORK(11..16) = steps, RES calls,
// matrix evaluations, error-test failures, convergence failures, G calls;
// RWORK(7) the last step size. Slot names are in dassl_layout.h.
#pragma once

#include "runtime/fortran_types.h"
#include "solvers/numerics/ddassl.h"

// G(NEQ, T, Y, NG, GOUT, RPAR, IPAR): GOUT(1..NG) := g(T, Y).
typedef int (*DasrtRootFn)(fortran_integer* neq, double* t, double* y, fortran_integer* ng, double* gout,
                           double* rpar, fortran_integer* ipar);

// Set above 0 by a user routine to abandon the integration: the routines
// return at once, leaving IDID, INFO and the work arrays as they stand.
extern fortran_integer ierode_;

int ddasrt_(DasslResidualFn res, fortran_integer* neq, double* t, double* y, double* yprime, double* tout,
            fortran_integer* info, double* rtol, double* atol, fortran_integer* idid, double* rwork,
            fortran_integer* lrw, fortran_integer* iwork, fortran_integer* liw, double* rpar, fortran_integer* ipar,
            DasslJacobianFn jac, DasrtRootFn g, fortran_integer* ng, fortran_integer* jroot);

// Root check of kind JOB (1 at the initial point, 2 at a continuation
// call, 3 over the last step) on the interpolated solution; IRT := 0 no
// root, 1 a root at RWORK(41) (Y there, YP its derivative), -1 (JOB 1) a
// zero at the initial point that persists a little later.
int drchek_(fortran_integer* job, DasrtRootFn g, fortran_integer* ng, fortran_integer* neq, double* tn,
            double* tout, double* y, double* yp, double* phi, double* psi, fortran_integer* kold, double* g0,
            double* g1, double* gx, fortran_integer* jroot, fortran_integer* irt, double* uround,
            fortran_integer* info3, double* rwork, fortran_integer* iwork, double* rpar, fortran_integer* ipar);

// Reverse-communication search for the leftmost sign change of g in
// (X0, X1]. JFLAG 0 starts; returns 1 (store g(X) in GX and call again),
// 2 (root at X), 3 (a zero at X1 without sign change) or 4 (no root).
// IMAX, LAST, ALPHA, X2 are kept by the caller between calls.
int droots_(fortran_integer* ng, double* hmin, fortran_integer* jflag, double* x0, double* x1, double* g0,
            double* g1, double* gx, double* x, fortran_integer* jroot, fortran_integer* imax, fortran_integer* last,
            double* alpha, double* x2);
