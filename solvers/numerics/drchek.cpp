// Root check of the DASRT integrator: g is evaluated on the interpolated
// solution only (no extra steps), and the search interval starts at T0 =
// RWORK(41), the point up to which roots have been searched, so that each
// root is reported once.
#include <cmath>

#include "solvers/numerics/blas_lapack.h"
#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddasrt.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
using namespace dassl_slot;

const fortran_integer kUnitStride = 1;

bool someZero(const double* values, fortran_integer n) {
    for (fortran_integer i = 0; i < n; ++i) {
        if (std::fabs(values[i]) <= 0.0) return true;
    }
    return false;
}
}  // namespace

int drchek_(fortran_integer* job, DasrtRootFn g, fortran_integer* ng, fortran_integer* neq, double* tn,
            double* tout, double* y, double* yp, double* phi, double* psi, fortran_integer* kold, double* g0,
            double* g1, double* gx, fortran_integer* jroot, fortran_integer* irt, double* uround,
            fortran_integer* info3, double* rwork, fortran_integer* iwork, double* rpar, fortran_integer* ipar) {
    static fortran_integer i, jflag;
    static double h, hming, temp1, temp2, t1, x;
    static bool zroot;
    const OneBased<double> RWORK(rwork), Y(y);
    const OneBased<fortran_integer> IWORK(iwork), JROOT(jroot);
    const OneBasedMatrix PHI(phi, *neq);
    double* t0 = RWORK.at(kRootSearchStart);

    h = psi[0];
    *irt = 0;
    for (i = 1; i <= *ng; ++i) JROOT(i) = 0;
    hming = 100.0 * *uround * (std::fabs(*tn) + std::fabs(h));

    // T0 moved a small distance HMING on, Y following along PHI(., 2).
    auto stepPastT0 = [&]() {
        temp1 = d_sign(&hming, &h);
        *t0 = *t0 + temp1;
        temp2 = temp1 / h;
        for (i = 1; i <= *neq; ++i) Y(i) = Y(i) + temp2 * PHI(i, 2);
    };

    if (*job != 2 && *job != 3) {
        // At the initial point: a zero there must go away HMING later.
        ddatrp_(tn, t0, y, yp, neq, kold, phi, psi);
        if (ierode_ > 0) return 0;
        g(neq, t0, y, ng, g0, rpar, ipar);
        IWORK(kRootFunctionCalls) = 1;
        if (ierode_ > 0) return 0;
        if (!someZero(g0, *ng)) return 0;
        stepPastT0();
        g(neq, t0, y, ng, g0, rpar, ipar);
        IWORK(kRootFunctionCalls) += 1;
        if (ierode_ > 0) return 0;
        if (someZero(g0, *ng)) *irt = -1;
        return 0;
    }

    if (*job == 2) {
        if (IWORK(kRootReturned) != 0) {
            // After a root return: report the functions that are still zero
            // at the root and HMING beyond it.
            ddatrp_(tn, t0, y, yp, neq, kold, phi, psi);
            if (ierode_ > 0) return 0;
            g(neq, t0, y, ng, g0, rpar, ipar);
            IWORK(kRootFunctionCalls) += 1;
            if (ierode_ > 0) return 0;
            if (someZero(g0, *ng)) {
                temp1 = d_sign(&hming, &h);
                *t0 = *t0 + temp1;
                if ((*t0 - *tn) * h < 0.0) {
                    ddatrp_(tn, t0, y, yp, neq, kold, phi, psi);
                    if (ierode_ > 0) return 0;
                } else {
                    temp2 = temp1 / h;
                    for (i = 1; i <= *neq; ++i) Y(i) = Y(i) + temp2 * PHI(i, 2);
                }
                g(neq, t0, y, ng, g0, rpar, ipar);
                IWORK(kRootFunctionCalls) += 1;
                if (ierode_ > 0) return 0;
                zroot = false;
                for (i = 1; i <= *ng; ++i) {
                    if (std::fabs(g0[i - 1]) <= 0.0) {
                        JROOT(i) = 1;
                        zroot = true;
                    }
                }
                if (zroot) {
                    *irt = 1;
                    return 0;
                }
            }
        }
        // No step since the last return: nothing new to search.
        if (*tn == RWORK(kLastReturnTime)) return 0;
    }

    // Search (T0, T1], T1 the end of the step or TOUT if that comes first.
    if (*info3 == 1 || (*tout - *tn) * h >= 0.0) {
        t1 = *tn;
        for (i = 1; i <= *neq; ++i) Y(i) = PHI(i, 1);
    } else {
        t1 = *tout;
        if ((t1 - *t0) * h <= 0.0) return 0;
        ddatrp_(tn, &t1, y, yp, neq, kold, phi, psi);
        if (ierode_ > 0) return 0;
    }
    g(neq, &t1, y, ng, g1, rpar, ipar);
    IWORK(kRootFunctionCalls) += 1;
    if (ierode_ > 0) return 0;

    jflag = 0;
    for (;;) {
        droots_(ng, &hming, &jflag, t0, &t1, g0, g1, gx, &x, jroot, IWORK.at(kRootImax), IWORK.at(kRootLast),
                RWORK.at(kRootAlpha), RWORK.at(kRootX2));
        if (ierode_ > 0) return 0;
        if (jflag > 1) break;
        ddatrp_(tn, &x, y, yp, neq, kold, phi, psi);
        if (ierode_ > 0) return 0;
        g(neq, &x, y, ng, gx, rpar, ipar);
        IWORK(kRootFunctionCalls) += 1;
        if (ierode_ > 0) return 0;
    }
    *t0 = x;
    dcopy_(ng, gx, &kUnitStride, g0, &kUnitStride);
    if (jflag == 4) return 0;

    ddatrp_(tn, &x, y, yp, neq, kold, phi, psi);
    if (ierode_ > 0) return 0;
    *irt = 1;
    return 0;
}
