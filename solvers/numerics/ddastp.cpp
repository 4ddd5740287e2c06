// One step of the variable-order (1..MAXORD), variable-step BDF method in
// modified divided differences: predictor, modified Newton corrector,
// local error test, then the order and step size for the next step, or
// the retry after a failure.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddassl.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
// Advances the solution by one accepted step, or reports why it could not. An attempt rescales the
// stored differences, predicts Y and YPRIME from them, corrects both by Newton iteration and
// compares the accumulated correction E with the error weights. Success folds E into PHI and picks
// the next order and step; failure undoes the changes to X, PHI and PSI, cuts the step and loops.
// The caller must keep PHI, PSI, the coefficients and the saved scalars unchanged between calls,
// and sets JSTART to 0 for a new problem.
const fortran_integer kMaxIterations = 4;
const double kRateForNewMatrix = 0.25;
const double kSlowRate = 0.9;
const double kConvergenceBound = 0.33;
const double kInitialRateFactor = 100.0;
const fortran_integer kMaxConvergenceFailures = 10;
const fortran_integer kMaxSingular = 3;

// R = (2*EST + 0.0001)^(-1/(K+1)), the step ratio the error estimate allows.
double stepRatio(double est, fortran_integer k) {
    // The added 0.0001 keeps the base above zero, so EST = 0 at K = 1 gives a ratio of 100 instead
    // of a division by zero.
    static double base, exponent, temp2;
    temp2 = k + 1;
    base = 2.0 * est + 0.0001;
    exponent = -1.0 / temp2;
    return pow_dd(&base, &exponent);
}
}  // namespace

// JCALC carries the state of the iteration matrix: -1 asks for a new one, 0 marks one formed in
// the present attempt, 1 one kept from earlier. CJOLD is the CJ it was formed with, and S the
// convergence factor learned with it.
int ddastp_(double* x, double* y, double* yprime, fortran_integer* neq, DasslResidualFn res, DasslJacobianFn jac,
            double* h, double* wt, fortran_integer* jstart, fortran_integer* idid, double* rpar,
            fortran_integer* ipar, double* phi, double* delta, double* e, double* wm, fortran_integer* iwm,
            double* alpha, double* beta, double* gamma, double* psi, double* sigma, double* cj, double* cjold,
            double* hold, double* s, double* hmin, double* uround, fortran_integer* iphase,
            fortran_integer* jcalc, fortran_integer* k, fortran_integer* kold, fortran_integer* ns,
            fortran_integer* nonneg, fortran_integer* ntemp) {
    static fortran_integer i, j, m, kp1, kp2, km1, nsp1, knew, kdiff, ncf, nsf, nef, ires, ier;
    static double xold, temp1, temp2, alphas, alpha0, cjlast, ck, pnorm, delnrm, oldnrm, rate, base, exponent;
    static double enorm, erk, terk, est, erkm1, terkm1, erkm2, terkm2, erkp1, terkp1, err, r, hnew;
    static bool converged;
    const OneBased<double> Y(y), YPRIME(yprime), DELTA(delta), E(e);
    const OneBased<double> ALPHA(alpha), BETA(beta), GAMMA(gamma), PSI(psi), SIGMA(sigma);
    const OneBased<fortran_integer> IWM(iwm);
    const OneBasedMatrix PHI(phi, *neq);
    const fortran_integer maxord = IWM(dassl_slot::kMaxOrder);

    *idid = 1;
    xold = *x;
    ncf = 0;
    nsf = 0;
    nef = 0;
    if (*jstart == 0) {
        IWM(dassl_slot::kErrorTestFailures) = 0;
        IWM(dassl_slot::kConvergenceFailures) = 0;
        *k = 1;
        *kold = 0;
        *hold = 0.0;
        *jstart = 1;
        // With no history yet, the first step pretends that an equal step preceded it.
        PSI(1) = *h;
        *cjold = 1.0 / *h;
        *cj = *cjold;
        *s = kInitialRateFactor;
        *jcalc = -1;
        delnrm = 1.0;
        *iphase = 0;
        *ns = 0;
    }

    for (;;) {  // each attempt at the step
        // Only a matrix formed in this attempt can make it fail as
        // singular (a value left from an earlier call must not).
        ier = 0;
        kp1 = *k + 1;
        kp2 = *k + 2;
        km1 = *k - 1;
        xold = *x;
        // NS counts the steps taken with the same size and order; a change of either restarts the
        // count.
        if (*h != *hold || *k != *kold) *ns = 0;
        *ns = std::min(*ns + 1, *kold + 2);
        nsp1 = *ns + 1;

        // Coefficients of the variable-step formulas; unchanged once the
        // step size has been constant for K+1 steps.
        if (kp1 >= *ns) {
            BETA(1) = 1.0;
            ALPHA(1) = 1.0;
            temp1 = *h;
            GAMMA(1) = 0.0;
            SIGMA(1) = 1.0;
            // PSI(i) becomes the distance from the new point back over i steps, and BETA compares
            // it with its old value. On the first step this gives ALPHA(2) = 0.5, SIGMA(2) = 0.5,
            // GAMMA(2) = 1/H and PSI(2) = 2H.
            for (i = 2; i <= kp1; ++i) {
                temp2 = PSI(i - 1);
                PSI(i - 1) = temp1;
                BETA(i) = BETA(i - 1) * PSI(i - 1) / temp2;
                temp1 = temp2 + *h;
                ALPHA(i) = *h / temp1;
                SIGMA(i) = (i - 1) * SIGMA(i - 1) * ALPHA(i);
                GAMMA(i) = GAMMA(i - 1) + ALPHA(i - 1) / *h;
            }
            PSI(kp1) = temp1;
        }

        alphas = 0.0;
        alpha0 = 0.0;
        for (i = 1; i <= *k; ++i) {
            alphas = alphas - 1.0 / i;
            alpha0 = alpha0 - ALPHA(i);
        }
        cjlast = *cj;
        *cj = -alphas / *h;
        // CK scales the norm of E into the error that is tested against 1. On the first step
        // ALPHA(2) = 0.5 and the two sums cancel, so CK = 0.5.
        ck = std::fabs(ALPHA(kp1) + alphas - alpha0);
        ck = std::max(ck, ALPHA(kp1));

        // A matrix formed with a CJ too far from the present one is renewed.
        temp1 = (1.0 - kRateForNewMatrix) / (1.0 + kRateForNewMatrix);
        // The accepted band is 0.6 to 1.67. Going from order 1 to 2 while H doubles turns CJ from
        // 1/H into 0.75/H and keeps the matrix; the next such change gives 0.46/H and renews it.
        temp2 = 1.0 / temp1;
        if (*cj / *cjold < temp1 || *cj / *cjold > temp2) *jcalc = -1;
        // With S = 100 the first correction is accepted only if its norm is at most 0.0033, since
        // no rate is known for the new CJ.
        if (*cj != cjlast) *s = kInitialRateFactor;

        // PHI to PHI*.
        if (kp1 >= nsp1) {
            // Columns 2 to NS have BETA = 1 because the step has not changed over them, so scaling
            // starts after them.
            for (j = nsp1; j <= kp1; ++j) {
                for (i = 1; i <= *neq; ++i) PHI(i, j) = BETA(j) * PHI(i, j);
            }
        }
        *x = *x + *h;

        for (;;) {  // predict, then correct; again with a new matrix when slow
            // At order 1 this is Y = PHI1 + PHI2 = y + H*y' and YPRIME = PHI2/H = y'.
            for (i = 1; i <= *neq; ++i) {
                Y(i) = PHI(i, 1);
                YPRIME(i) = 0.0;
            }
            for (j = 2; j <= kp1; ++j) {
                for (i = 1; i <= *neq; ++i) {
                    Y(i) = Y(i) + PHI(i, j);
                    YPRIME(i) = YPRIME(i) + GAMMA(j) * PHI(i, j);
                }
            }
            pnorm = ddanrm_(neq, y, wt, rpar, ipar);

            converged = true;
            bool slow = false;
            m = 0;
            IWM(dassl_slot::kResidualCalls) += 1;
            ires = 0;
            res(x, y, yprime, delta, &ires, rpar, ipar);
            if (ires < 0) {
                converged = false;
                break;
            }
            if (*jcalc == -1) {
                IWM(dassl_slot::kJacobianCalls) += 1;
                *jcalc = 0;
                ddajac_(neq, x, y, yprime, delta, cj, h, &ier, wt, e, wm, iwm, res, &ires, uround, jac, rpar, ipar,
                        ntemp);
                *cjold = *cj;
                *s = kInitialRateFactor;
                if (ires < 0 || ier != 0) {
                    converged = false;
                    break;
                }
                // A matrix that factored ends the run of singular ones, so the limit applies to
                // consecutive failures.
                nsf = 0;
            }
            // From here E gathers the corrections, so it equals the corrected Y minus the
            // predicted one. It is cleared after ddajac_, which is given the same array.
            for (i = 1; i <= *neq; ++i) E(i) = 0.0;

            for (;;) {  // corrector iterations
                // Compensates for a matrix formed with an older CJ.
                temp1 = 2.0 / (1.0 + *cj / *cjold);
                // The factor is 1 when CJ is unchanged; a ratio of 1.5 gives 2/2.5 = 0.8.
                for (i = 1; i <= *neq; ++i) DELTA(i) = DELTA(i) * temp1;
                ddaslv_(neq, delta, wm, iwm);
                for (i = 1; i <= *neq; ++i) {
                    Y(i) = Y(i) - DELTA(i);
                    E(i) = E(i) - DELTA(i);
                    YPRIME(i) = YPRIME(i) - *cj * DELTA(i);
                }
                delnrm = ddanrm_(neq, delta, wt, rpar, ipar);
                // A correction at roundoff level counts as converged. This also catches a zero
                // first correction, which would otherwise become the divisor oldnrm.
                if (delnrm <= 100.0 * *uround * pnorm) break;
                if (m > 0) {
                    // The rate is the mean reduction per iteration since the first correction:
                    // from 0.1 to 0.001 at m = 2 it is 0.01^(1/2) = 0.1. S = 0.1/0.9 then
                    // estimates the sum of the corrections still to come. Rates above 0.9 leave
                    // first, which keeps 1 - rate positive.
                    base = delnrm / oldnrm;
                    exponent = 1.0 / m;
                    rate = pow_dd(&base, &exponent);
                    if (rate > kSlowRate) {
                        slow = true;
                        break;
                    }
                    *s = rate / (1.0 - rate);
                } else {
                    oldnrm = delnrm;
                }
                if (*s * delnrm <= kConvergenceBound) break;
                m = m + 1;
                if (m >= kMaxIterations) {
                    slow = true;
                    break;
                }
                IWM(dassl_slot::kResidualCalls) += 1;
                ires = 0;
                res(x, y, yprime, delta, &ires, rpar, ipar);
                if (ires < 0) {
                    converged = false;
                    break;
                }
            }
            if (slow) {
                // A slow iteration with an old matrix gets one more try with a new one, starting
                // from the prediction because Y and YPRIME have been altered. With a matrix just
                // formed, the attempt fails.
                if (*jcalc == 0) {
                    converged = false;
                    break;
                }
                *jcalc = -1;
                continue;
            }
            if (converged && *nonneg != 0) {
                // DELTA takes the negative parts of Y. If they are small, removing them from E
                // makes the stored solution zero there: a prediction of 1 with E = -1.2 becomes E
                // = -1. Larger ones count as a convergence failure.
                for (i = 1; i <= *neq; ++i) DELTA(i) = std::min(Y(i), 0.0);
                delnrm = ddanrm_(neq, delta, wt, rpar, ipar);
                if (delnrm > kConvergenceBound) {
                    converged = false;
                } else {
                    for (i = 1; i <= *neq; ++i) E(i) = E(i) - DELTA(i);
                }
            }
            break;
        }
        *jcalc = 1;

        if (converged) {
            // Local error estimates at orders K, K-1 and K-2.
            enorm = ddanrm_(neq, e, wt, rpar, ipar);
            erk = SIGMA(*k + 1) * enorm;
            terk = (*k + 1) * erk;
            est = erk;
            knew = *k;
            if (*k > 1) {
                // Adding a column of PHI to E gives the difference one order lower. The K-2
                // estimate builds on this DELTA, so the order of the two matters.
                for (i = 1; i <= *neq; ++i) DELTA(i) = PHI(i, kp1) + E(i);
                erkm1 = SIGMA(*k) * ddanrm_(neq, delta, wt, rpar, ipar);
                terkm1 = *k * erkm1;
                bool lower;
                if (*k > 2) {
                    for (i = 1; i <= *neq; ++i) DELTA(i) = PHI(i, *k) + DELTA(i);
                    erkm2 = SIGMA(*k - 1) * ddanrm_(neq, delta, wt, rpar, ipar);
                    terkm2 = (*k - 1) * erkm2;
                    // The order drops when the scaled terms do not shrink as the order rises; at K
                    // = 2, with one lower term to compare, that term must be at most half as
                    // large.
                    lower = std::max(terkm1, terkm2) <= terk;
                } else {
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = *k - 1;
                    est = erkm1;
                }
            }
            err = ck * enorm;
        }

        if (converged && err <= 1.0) {
            // The step is accepted.
            *idid = 1;
            IWM(dassl_slot::kSteps) += 1;
            // Must be taken before KOLD is overwritten; 1 means the order was raised for this
            // step, which rules out another raise now.
            kdiff = *k - *kold;
            *kold = *k;
            *hold = *h;

            // The start phase ends at the top order or when a lower one looks better. With MAXORD
            // = 5 and no trouble, the first five steps are H, 2H, 4H, 8H and 16H.
            if (knew == km1 || *k == maxord) *iphase = 1;
            if (*iphase == 0) {
                // Start phase: raise the order and double the step.
                *k = kp1;
                hnew = *h * 2.0;
                *h = hnew;
            } else {
                if (knew == km1) {
                    *k = km1;
                    est = erkm1;
                } else if (*k != maxord && kp1 < *ns && kdiff != 1) {
                    // PHI(kp2) still holds E of the previous step, so the difference estimates the
                    // next higher order. With the step constant this long, SIGMA(K+2) would be
                    // 1/(K+2), which is the factor used.
                    for (i = 1; i <= *neq; ++i) DELTA(i) = E(i) - PHI(i, kp2);
                    erkp1 = (1.0 / (*k + 2)) * ddanrm_(neq, delta, wt, rpar, ipar);
                    terkp1 = (*k + 2) * erkp1;
                    if (*k > 1) {
                        if (terkm1 <= std::min(terk, terkp1)) {
                            *k = km1;
                            est = erkm1;
                        } else if (terkp1 < terk && *k != maxord) {
                            *k = kp1;
                            est = erkp1;
                        }
                    } else if (terkp1 < 0.5 * terk) {
                        *k = kp1;
                        est = erkp1;
                    }
                }
                hnew = *h;
                r = stepRatio(est, *k);
                // Ratios between 1 and 2 leave H alone, which spares new coefficients and often a
                // new matrix. At K = 1, EST = 0.02 gives about 5 and doubles H, 0.2 gives 1.58 and
                // keeps it, 0.5 gives just under 1 and shrinks it to 0.9H.
                if (r >= 2.0) {
                    hnew = 2.0 * *h;
                } else if (r <= 1.0) {
                    r = std::max(0.5, std::min(0.9, r));
                    hnew = *h * r;
                }
                *h = hnew;
            }

            // Differences for the next step.
            if (*kold != maxord) {
                // E is kept for the order-raising test of the next step. At the top order this
                // column would lie beyond the MAXORD+1 columns of PHI.
                for (i = 1; i <= *neq; ++i) PHI(i, kp2) = E(i);
            }
            for (i = 1; i <= *neq; ++i) PHI(i, kp1) = PHI(i, kp1) + E(i);
            // Runs downwards because each column adds the already updated one to its right; column
            // 1 ends as the prediction plus E. KP1 still belongs to the order just used, even if K
            // has changed.
            for (j = kp1 - 1; j >= 1; --j) {
                for (i = 1; i <= *neq; ++i) PHI(i, j) = PHI(i, j) + PHI(i, j + 1);
            }
            return 0;
        }

        // The step failed: restore X, PHI and PSI, then retry or give up.
        *iphase = 1;
        *x = xold;
        if (kp1 >= nsp1) {
            // Undoes the scaling over exactly the same columns, so NSP1 and BETA must still be
            // those of this attempt.
            for (j = nsp1; j <= kp1; ++j) {
                temp1 = 1.0 / BETA(j);
                for (i = 1; i <= *neq; ++i) PHI(i, j) = temp1 * PHI(i, j);
            }
        }
        // Needs the failed step size, so it has to come before H is reduced.
        for (i = 2; i <= kp1; ++i) PSI(i - 1) = PSI(i) - *h;

        bool retry = false;
        if (converged) {
            // The error test failed.
            nef = nef + 1;
            IWM(dassl_slot::kErrorTestFailures) += 1;
            // The first failure trusts the estimate, the second just quarters the step, and later
            // ones fall back to order 1 as well.
            if (nef == 1) {
                *k = knew;
                r = 0.9 * stepRatio(est, *k);
                r = std::max(0.25, std::min(0.9, r));
                *h = *h * r;
            } else if (nef == 2) {
                *k = knew;
                *h = 0.25 * *h;
            } else {
                *k = 1;
                *h = 0.25 * *h;
            }
            retry = std::fabs(*h) >= *hmin;
            if (!retry) *idid = -6;
        } else {
            IWM(dassl_slot::kConvergenceFailures) += 1;
            if (ier != 0) {
                nsf = nsf + 1;
                *h = *h * 0.25;
                // The third singular matrix in a row, or a step below HMIN, ends the attempts.
                retry = nsf < kMaxSingular && std::fabs(*h) >= *hmin;
                if (!retry) *idid = -8;
            } else if (ires <= -2) {
                *idid = -11;
            } else {
                ncf = ncf + 1;
                *h = *h * 0.25;
                retry = ncf < kMaxConvergenceFailures && std::fabs(*h) >= *hmin;
                if (!retry) {
                    *idid = -7;
                    // The later assignment wins, so three or more error-test failures on this step
                    // hide the reason given by IRES.
                    if (ires < 0) *idid = -10;
                    if (nef >= 3) *idid = -9;
                }
            }
        }
        if (!retry) {
            // X is back at the old point, so this rebuilds Y and YPRIME there from the restored
            // differences, replacing the values of the failed attempt.
            ddatrp_(x, x, y, yprime, neq, k, phi, psi);
            return 0;
        }
    }
}
