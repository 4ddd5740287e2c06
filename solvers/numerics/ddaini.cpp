// Consistent starting derivative: backward Euler steps from X with a
// damped modified Newton iteration, the step shrunk until one succeeds.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddassl.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
const fortran_integer kMaxIterations = 10;
const fortran_integer kIterationsPerMatrix = 5;
const double kDamping = 0.75;
const double kSlowRate = 0.9;
const double kConvergenceBound = 0.33;
const fortran_integer kMaxFailures = 10;
const fortran_integer kMaxSingular = 3;
}  // namespace

// The start values are kept in the first two columns of PHI, and each attempt begins from them. On
// success IDID is 1 and X, Y and YPRIME stand at the end of the accepted step, with H the step
// that worked. On failure IDID is -12 and the start values are back in place, but H keeps its
// reduced value. H must not be zero on entry.
int ddaini_(double* x, double* y, double* yprime, fortran_integer* neq, DasslResidualFn res, DasslJacobianFn jac,
            double* h, double* wt, fortran_integer* idid, double* rpar, fortran_integer* ipar, double* phi,
            double* delta, double* e, double* wm, fortran_integer* iwm, double* hmin, double* uround,
            fortran_integer* nonneg, fortran_integer* ntemp) {
    static fortran_integer i, m, jcalc, nef, ncf, nsf, ires, ier;
    static double xold, ynorm, cj, s, delnrm, oldnrm, rate, err, r, base, exponent;
    static bool converged;
    const OneBased<double> Y(y), YPRIME(yprime), DELTA(delta), E(e);
    const OneBased<fortran_integer> IWM(iwm);
    const OneBasedMatrix PHI(phi, *neq);

    *idid = 1;
    nef = 0;
    ncf = 0;
    nsf = 0;
    xold = *x;
    ynorm = ddanrm_(neq, y, wt, rpar, ipar);
    for (i = 1; i <= *neq; ++i) {
        PHI(i, 1) = Y(i);
        PHI(i, 2) = YPRIME(i);
    }

    for (;;) {
        // One backward Euler step from the predictor Y + H*YPRIME. Only a
        // matrix formed in this attempt can make it fail as singular.
        ier = 0;
        // Backward Euler ties YPRIME to (Y - Y0) / H, so a change in Y changes YPRIME by CJ times
        // as much. With H = 0.1, CJ is 10 and a correction of 0.02 in Y moves YPRIME by 0.2. H
        // shrinks between attempts, so CJ is formed anew in each.
        cj = 1.0 / *h;
        *x = *x + *h;
        for (i = 1; i <= *neq; ++i) Y(i) = Y(i) + *h * YPRIME(i);
        jcalc = -1;
        m = 0;
        converged = true;

        for (;;) {
            IWM(dassl_slot::kResidualCalls) += 1;
            ires = 0;
            res(x, y, yprime, delta, &ires, rpar, ipar);
            if (ires < 0) {
                converged = false;
                break;
            }
            if (jcalc == -1) {
                IWM(dassl_slot::kJacobianCalls) += 1;
                jcalc = 0;
                ddajac_(neq, x, y, yprime, delta, &cj, h, &ier, wt, e, wm, iwm, res, &ires, uround, jac, rpar, ipar,
                        ntemp);
                // With no rate known yet, this large factor lets a first correction pass only if
                // its norm is at most 3.3e-7.
                s = 1000000.0;
                if (ires < 0 || ier != 0) {
                    converged = false;
                    break;
                }
                // A matrix that factors ends the run of singular ones, so only consecutive
                // singular matrices count towards the limit.
                nsf = 0;
            }
            // The solve is linear, so scaling the residual here scales the whole Newton correction
            // to three quarters.
            for (i = 1; i <= *neq; ++i) DELTA(i) = DELTA(i) * kDamping;
            ddaslv_(neq, delta, wm, iwm);
            for (i = 1; i <= *neq; ++i) {
                Y(i) = Y(i) - DELTA(i);
                YPRIME(i) = YPRIME(i) - cj * DELTA(i);
            }
            delnrm = ddanrm_(neq, delta, wt, rpar, ipar);
            // A correction at rounding level counts as converged, since further iterations could
            // not improve it.
            if (delnrm <= 100.0 * *uround * ynorm) break;
            if (m > 0) {
                base = delnrm / oldnrm;
                exponent = 1.0 / m;
                // OLDNRM stays the norm of the first correction, so the M-th root gives the mean
                // reduction per iteration. If the norm falls from 0.4 to 0.1 by M = 2, the rate is
                // 0.5, S becomes 1 and 0.1 passes the bound of 0.33.
                rate = pow_dd(&base, &exponent);
                if (rate > kSlowRate) {
                    converged = false;
                    break;
                }
                s = rate / (1.0 - rate);
            } else {
                oldnrm = delnrm;
            }
            if (s * delnrm <= kConvergenceBound) break;
            m = m + 1;
            if (m >= kMaxIterations) {
                converged = false;
                break;
            }
            // This holds at M = 5 only, because M = 10 has already left the loop.
            if ((m / kIterationsPerMatrix) * kIterationsPerMatrix == m) jcalc = -1;
        }

        if (converged && *nonneg != 0) {
            // DELTA takes just the negative parts of Y, so subtracting it below sets those
            // components to zero. If their weighted norm is too large, the attempt is rejected
            // instead.
            for (i = 1; i <= *neq; ++i) DELTA(i) = std::min(Y(i), 0.0);
            delnrm = ddanrm_(neq, delta, wt, rpar, ipar);
            if (delnrm > kConvergenceBound) {
                converged = false;
            } else {
                for (i = 1; i <= *neq; ++i) {
                    Y(i) = Y(i) - DELTA(i);
                    YPRIME(i) = YPRIME(i) - cj * DELTA(i);
                }
            }
        }

        if (converged) {
            for (i = 1; i <= *neq; ++i) E(i) = Y(i) - PHI(i, 1);
            err = ddanrm_(neq, e, wt, rpar, ipar);
            if (err <= 1.0) return 0;
        }

        // Failed: back to the start values, then a smaller step.
        *x = xold;
        // This also undoes any perturbation that ddajac_ leaves in Y and YPRIME when a residual
        // call fails midway.
        for (i = 1; i <= *neq; ++i) {
            Y(i) = PHI(i, 1);
            YPRIME(i) = PHI(i, 2);
        }
        if (converged) {
            nef = nef + 1;
            // ERR is above 1 here. An error of 2 gives a factor of about 0.225, and errors beyond
            // about 4.5 are held at 0.1.
            r = 0.9 / (2.0 * err + 0.0001);
            r = std::max(0.1, std::min(0.5, r));
            *h = *h * r;
            if (std::fabs(*h) >= *hmin && nef < kMaxFailures) continue;
        } else if (ier != 0) {
            nsf = nsf + 1;
            *h = *h * 0.25;
            if (nsf < kMaxSingular && std::fabs(*h) >= *hmin) continue;
        } else if (ires > -2) {
            // A Newton iteration that did not converge and a residual that returned IRES = -1
            // share this count. IRES of -2 or less matches no branch and gives up at once.
            ncf = ncf + 1;
            *h = *h * 0.25;
            if (ncf < kMaxFailures && std::fabs(*h) >= *hmin) continue;
        }
        *idid = -12;
        return 0;
    }
}
