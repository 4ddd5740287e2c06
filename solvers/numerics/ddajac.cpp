// The iteration matrix PD = dG/dy + CJ*dG/dy' of the Newton iteration,
// from the user's JAC or by finite differences, dense or banded, with its
// LU factorization; and the solve with those factors.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddassl.h"
#include "solvers/numerics/dlinpk.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
// These are the values of the matrix type slot in IWM.
enum MatrixType : fortran_integer {
    kDenseUser = 1,
    kDenseDifferences = 2,
    kNoMatrix = 3,
    kBandUser = 4,
    kBandDifferences = 5,
};

// Increment for the difference quotient of component (Y, YPRIME): relative
// to the largest of |Y|, |H*YPRIME|, |WT|, signed like H*YPRIME, and cut to
// what Y + DEL can represent.
double increment(double y, double yprime, double wt, double h, double squr) {
    // WT keeps the increment away from zero when both Y and YPRIME vanish. With a roundoff of
    // 2^-52 and Y = 4 the largest of the three, the increment is 2^-26 * 4 = 2^-24.
    double del = squr * std::max(std::max(std::fabs(y), std::fabs(h * yprime)), std::fabs(wt));
    double direction = h * yprime;
    del = d_sign(&del, &direction);
    return (y + del) - y;
}
}  // namespace

// DELTA must hold the residual at the unperturbed X, Y and YPRIME, because the difference
// quotients subtract it; E is overwritten by them. WM ends up with the LU factors, not the matrix,
// and IER is nonzero when the factorization meets a zero pivot. A negative IRES means that no
// usable factors were formed, even though IER is 0.
int ddajac_(fortran_integer* neq, double* x, double* y, double* yprime, double* delta, double* cj, double* h,
            fortran_integer* ier, double* wt, double* e, double* wm, fortran_integer* iwm, DasslResidualFn res,
            fortran_integer* ires, double* uround, DasslJacobianFn jac, double* rpar, fortran_integer* ipar,
            fortran_integer* ntemp) {
    static fortran_integer i, l, n, j, k, lenpd, mband, mba, meband, meb1, msave, isave, ipsave, i1, i2, ii;
    static double squr, del, delinv, ysave, ypsave;
    const OneBased<double> Y(y), YPRIME(yprime), DELTA(delta), WT(wt), E(e), WM(wm);
    const OneBased<fortran_integer> IWM(iwm);
    fortran_integer* pivots = IWM.at(dassl_slot::kPivots);
    fortran_integer* ml = IWM.at(dassl_slot::kML);
    fortran_integer* mu = IWM.at(dassl_slot::kMU);

    *ier = 0;
    switch (IWM(dassl_slot::kMatrixType)) {
        case kNoMatrix:
            return 0;

        case kDenseDifferences: {
            *ires = 0;
            squr = std::sqrt(*uround);
            const OneBasedMatrix PD(wm, *neq);
            for (i = 1; i <= *neq; ++i) {
                del = increment(Y(i), YPRIME(i), WT(i), *h, squr);
                ysave = Y(i);
                ypsave = YPRIME(i);
                Y(i) = Y(i) + del;
                // Moving YPRIME by CJ times the increment makes one residual call yield the
                // combined column dG/dy + CJ*dG/dy'.
                YPRIME(i) = YPRIME(i) + *cj * del;
                res(x, y, yprime, e, ires, rpar, ipar);
                // Y and YPRIME are still perturbed on this return, so the caller must restore
                // them, as ddaini_ does from PHI.
                if (*ires < 0) return 0;
                delinv = 1.0 / del;
                for (l = 1; l <= *neq; ++l) PD(l, i) = (E(l) - DELTA(l)) * delinv;
                Y(i) = ysave;
                YPRIME(i) = ypsave;
            }
            dgefa_(wm, neq, neq, pivots, ier);
            return 0;
        }

        case kBandUser:
            // The extra ML rows per column leave room for the fill-in that row exchanges cause.
            // With ML = MU = 1 and NEQ = 5 this is 4 * 5 = 20 entries.
            lenpd = (2 * *ml + *mu + 1) * *neq;
            for (i = 1; i <= lenpd; ++i) WM(i) = 0.0;
            jac(x, y, yprime, wm, cj, rpar, ipar);
            meband = 2 * *ml + *mu + 1;
            dgbfa_(wm, &meband, neq, ml, mu, pivots, ier);
            return 0;

        case kBandDifferences:
            // Columns ML+MU+1 apart share no row of the band, so one
            // residual evaluation perturbs a whole group of them.
            mband = *ml + *mu + 1;
            mba = std::min(mband, *neq);
            meband = mband + *ml;
            meb1 = meband - 1;
            // Enough slots for the largest group: with NEQ = 10 and a band of 3, columns 1, 4, 7
            // and 10 need 10 / 3 + 1 = 4. The saved Y and YPRIME take two such areas in WM,
            // starting at NTEMP, which must lie behind the matrix.
            msave = (*neq / mband) + 1;
            isave = *ntemp - 1;
            ipsave = isave + msave;
            *ires = 0;
            squr = std::sqrt(*uround);
            for (j = 1; j <= mba; ++j) {
                for (n = j; n <= *neq; n += mband) {
                    k = (n - j) / mband + 1;
                    WM(isave + k) = Y(n);
                    WM(ipsave + k) = YPRIME(n);
                    del = increment(Y(n), YPRIME(n), WT(n), *h, squr);
                    Y(n) = Y(n) + del;
                    YPRIME(n) = YPRIME(n) + *cj * del;
                }
                res(x, y, yprime, e, ires, rpar, ipar);
                if (*ires < 0) return 0;
                for (n = j; n <= *neq; n += mband) {
                    k = (n - j) / mband + 1;
                    Y(n) = WM(isave + k);
                    YPRIME(n) = WM(ipsave + k);
                    // The increment is computed again, not stored. It equals the one applied above
                    // only because Y and YPRIME were restored first.
                    del = increment(Y(n), YPRIME(n), WT(n), *h, squr);
                    delinv = 1.0 / del;
                    i1 = std::max(static_cast<fortran_integer>(1), n - *mu);
                    i2 = std::min(*neq, n + *ml);
                    ii = n * meb1 - *ml;
                    for (i = i1; i <= i2; ++i) WM(ii + i) = (E(i) - DELTA(i)) * delinv;
                }
            }
            dgbfa_(wm, &meband, neq, ml, mu, pivots, ier);
            return 0;

        case kDenseUser:
        // An unlisted matrix type is handled as dense with a user JAC, and ddaslv_ likewise falls
        // back to the dense solve.
        default:
            lenpd = *neq * *neq;
            // Clearing the matrix first means that JAC has to store only the nonzero entries.
            for (i = 1; i <= lenpd; ++i) WM(i) = 0.0;
            jac(x, y, yprime, wm, cj, rpar, ipar);
            dgefa_(wm, neq, neq, pivots, ier);
            return 0;
    }
}

// Overwrites DELTA with the solution, using the factors and pivots left by the last ddajac_ call;
// WM and the pivots must be untouched since then. Without a matrix DELTA comes back as it was. JOB
// = 0 asks LINPACK for the plain system, not the transposed one.
int ddaslv_(fortran_integer* neq, double* delta, double* wm, fortran_integer* iwm) {
    static fortran_integer meband;
    static fortran_integer job = 0;
    const OneBased<fortran_integer> IWM(iwm);
    fortran_integer* pivots = IWM.at(dassl_slot::kPivots);
    fortran_integer* ml = IWM.at(dassl_slot::kML);
    fortran_integer* mu = IWM.at(dassl_slot::kMU);

    switch (IWM(dassl_slot::kMatrixType)) {
        case kNoMatrix:
            return 0;
        case kBandUser:
        case kBandDifferences:
            meband = 2 * *ml + *mu + 1;
            dgbsl_(wm, &meband, neq, ml, mu, pivots, delta, &job);
            return 0;
        default:
            dgesl_(wm, neq, neq, pivots, delta, &job);
            return 0;
    }
}
