// Root finder of the DASRT integrator: the Illinois variant of the secant
// method on the function with the largest relative sign change, by reverse
// communication (the caller evaluates g where asked).
#include <cmath>

#include "solvers/numerics/blas_lapack.h"
#include "solvers/numerics/ddasrt.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
const fortran_integer kUnitStride = 1;

// The sign as Fortran's SIGN(1, x) gives it (-0.0 counts as positive).
double signOf(double x) {
    double one = 1.0;
    return d_sign(&one, &x);
}

// Scans GNEW against G0: ZROOT when some GNEW(i) is zero, and the index
// of the largest |GNEW(i)/(GNEW(i)-G0(i))| among sign changes (0: none).
fortran_integer strongestSignChange(fortran_integer ng, const double* g0, const double* gnew, bool* zroot) {
    fortran_integer imax = 0;
    double tmax = 0.0;
    *zroot = false;
    for (fortran_integer i = 1; i <= ng; ++i) {
        const double gi = gnew[i - 1], g0i = g0[i - 1];
        if (std::fabs(gi) <= 0.0) {
            *zroot = true;
            continue;
        }
        if (signOf(g0i) == signOf(gi)) continue;
        const double t2 = std::fabs(gi / (gi - g0i));
        if (t2 <= tmax) continue;
        tmax = t2;
        imax = i;
    }
    return imax;
}
}  // namespace

int droots_(fortran_integer* ng, double* hmin, fortran_integer* jflag, double* x0, double* x1, double* g0,
            double* g1, double* gx, double* x, fortran_integer* jroot, fortran_integer* imax, fortran_integer* last,
            double* alpha, double* x2) {
    static fortran_integer i, imxold, nxlast;
    static bool zroot, xroot;
    const OneBased<double> G0(g0), G1(g1);
    const OneBased<fortran_integer> JROOT(jroot);

    if (*jflag != 1) {
        // A new search over (X0, X1].
        *imax = strongestSignChange(*ng, g0, g1, &zroot);
        if (*imax == 0) {
            dcopy_(ng, g1, &kUnitStride, gx, &kUnitStride);
            *x = *x1;
            if (zroot) {
                for (i = 1; i <= *ng; ++i) JROOT(i) = std::fabs(G1(i)) <= 0.0 ? 1 : 0;
                *jflag = 3;
            } else {
                *jflag = 4;
            }
            return 0;
        }
        xroot = false;
        nxlast = 0;
        *last = 1;
    } else {
        // GX = g(X2) is in: keep the half that holds the first sign change.
        imxold = *imax;
        *imax = strongestSignChange(*ng, g0, gx, &zroot);
        const bool signChange = *imax > 0;
        if (!signChange) *imax = imxold;
        nxlast = *last;
        if (signChange) {
            *x1 = *x2;
            dcopy_(ng, gx, &kUnitStride, g1, &kUnitStride);
            *last = 1;
            xroot = false;
        } else if (zroot) {
            *x1 = *x2;
            dcopy_(ng, gx, &kUnitStride, g1, &kUnitStride);
            xroot = true;
        } else {
            dcopy_(ng, gx, &kUnitStride, g0, &kUnitStride);
            *x0 = *x2;
            *last = 0;
            xroot = false;
        }
        if (std::fabs(*x1 - *x0) <= *hmin) xroot = true;
    }

    if (xroot) {
        *jflag = 2;
        *x = *x1;
        dcopy_(ng, g1, &kUnitStride, gx, &kUnitStride);
        for (i = 1; i <= *ng; ++i) {
            JROOT(i) = 0;
            if (std::fabs(G1(i)) <= 0.0 || signOf(G0(i)) != signOf(G1(i))) JROOT(i) = 1;
        }
        return 0;
    }

    // Secant step; the weight halves (or doubles) the end that stayed.
    if (nxlast == *last) {
        *alpha = *last == 1 ? 0.5 * *alpha : 2.0 * *alpha;
    } else {
        *alpha = 1.0;
    }
    *x2 = *x1 - (*x1 - *x0) * G1(*imax) / (G1(*imax) - *alpha * G0(*imax));
    if (std::fabs(*x2 - *x0) < *hmin && std::fabs(*x1 - *x0) > 10.0 * *hmin) *x2 = *x0 + 0.1 * (*x1 - *x0);
    *jflag = 1;
    *x = *x2;
    return 0;
}
