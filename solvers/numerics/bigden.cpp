// bigden_: replaces the model step D of biglag_ by one of the same length
// that makes the modulus of the denominator ALPHA*BETA + TAU^2 of the
// update formula large. D is rotated, at most N times, in the plane of D
// and a second direction S; on each circle the denominator is a
// trigonometric polynomial of degree 4 whose nine coefficients are formed
// first, then sampled and refined as in biglag_.
//
// Results: D (N); W (NDIM) the vector Wcheck of the final D; VLAG (NDIM)
// H times Wcheck plus the KOPT-th unit vector; BETA. During the
// calculation W(N+1..N+NPT) holds HCOL, the KNEW-th column of the leading
// block of H. Scratch: S (N); WVEC (NDIM x 5) the coefficients of Wcheck
// in (1, cos, sin, cos 2t, sin 2t); PROD (NDIM x 5) those of H times
// Wcheck. DEN, DENEX and PAR (nine each, static): the coefficients of BETA
// and of the whole denominator, and the trigonometric terms at an angle.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/newuoa_steps.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;

namespace {

constexpr double HALF = 0.5;
constexpr double ONE = 1.0;
constexpr double QUART = 0.25;
constexpr double TWO = 2.0;
constexpr double ZERO = 0.0;
constexpr fortran_integer ANGLE_SAMPLES = 49;  // the circle is sampled at 2*pi*i/50
constexpr int TERMS = 9;                       // 1, cos t, sin t, ..., cos 4t, sin 4t

}  // namespace

int bigden_(fortran_integer* n_, fortran_integer* npt_, double* xopt_, double* xpt_, double* bmat_, double* zmat_,
            fortran_integer* idz_, fortran_integer* ndim_, fortran_integer* kopt_, fortran_integer* knew_, double* d_,
            double* w_, double* vlag_, double* beta, double* s_, double* wvec_, double* prod_) {
    static double den_[TERMS], denex_[TERMS], par_[TERMS];
    static double twopi, temp, alpha, dd, ds, ss, xoptsq, dtest, dstemp, sstemp, diff, ssden, densav, xoptd, xopts,
        tempa, tempb, tempc, sum, sumold, denold, denmax, angle, step, tau;
    static fortran_integer nptm, ksav, iterc, nw, isave, iu;

    const fortran_integer n = *n_;
    const fortran_integer npt = *npt_;
    const fortran_integer ndim = *ndim_;
    const fortran_integer idz = *idz_;
    const fortran_integer kopt = *kopt_;
    const fortran_integer knew = *knew_;
    Vector1 xopt(xopt_), d(d_), w(w_), vlag(vlag_), s(s_), den(den_), denex(denex_), par(par_);
    Matrix1 xpt(xpt_, npt), bmat(bmat_, ndim), zmat(zmat_, npt), wvec(wvec_, ndim), prod(prod_, ndim);

    // PAR(4..9) from cos t = PAR(2) and sin t = PAR(3).
    auto multipleAngles = [&par]() {
        for (fortran_integer j = 4; j <= 8; j += 2) {
            par(j) = par(2) * par(j - 2) - par(3) * par(j - 1);
            par(j + 1) = par(2) * par(j - 1) + par(3) * par(j - 2);
        }
    };

    twopi = 8.0 * std::atan(ONE);
    nptm = npt - n - 1;

    // HCOL into W(N+1..N+NPT), and ALPHA.
    for (fortran_integer k = 1; k <= npt; ++k) w(n + k) = ZERO;
    for (fortran_integer j = 1; j <= nptm; ++j) {
        temp = zmat(knew, j);
        if (j < idz) temp = -temp;
        for (fortran_integer k = 1; k <= npt; ++k) w(n + k) = w(n + k) + temp * zmat(k, j);
    }
    alpha = w(n + knew);

    // The second direction: towards point KNEW, or, when that is nearly
    // parallel to D, towards the point (other than KOPT) least so.
    dd = ZERO;
    ds = ZERO;
    ss = ZERO;
    xoptsq = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        dd = dd + d(i) * d(i);
        s(i) = xpt(knew, i) - xopt(i);
        ds = ds + d(i) * s(i);
        ss = ss + s(i) * s(i);
        xoptsq = xoptsq + xopt(i) * xopt(i);
    }
    if (ds * ds > 0.99 * dd * ss) {
        ksav = knew;
        dtest = ds * ds / ss;
        for (fortran_integer k = 1; k <= npt; ++k) {
            if (k != kopt) {
                dstemp = ZERO;
                sstemp = ZERO;
                for (fortran_integer i = 1; i <= n; ++i) {
                    diff = xpt(k, i) - xopt(i);
                    dstemp = dstemp + d(i) * diff;
                    sstemp = sstemp + diff * diff;
                }
                if (dstemp * dstemp / sstemp < dtest) {
                    ksav = k;
                    dtest = dstemp * dstemp / sstemp;
                    ds = dstemp;
                    ss = sstemp;
                }
            }
        }
        for (fortran_integer i = 1; i <= n; ++i) s(i) = xpt(ksav, i) - xopt(i);
    }
    ssden = dd * ss - ds * ds;
    iterc = 0;
    densav = ZERO;

rotate:
    // S orthogonal to D, of the same length.
    iterc = iterc + 1;
    temp = ONE / std::sqrt(ssden);
    xoptd = ZERO;
    xopts = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        s(i) = temp * (dd * s(i) - ds * d(i));
        xoptd = xoptd + xopt(i) * d(i);
        xopts = xopts + xopt(i) * s(i);
    }

    // The terms of BETA that do not depend on H.
    tempa = HALF * xoptd * xoptd;
    tempb = HALF * xopts * xopts;
    den(1) = dd * (xoptsq + HALF * dd) + tempa + tempb;
    den(2) = TWO * xoptd * dd;
    den(3) = TWO * xopts * dd;
    den(4) = tempa - tempb;
    den(5) = xoptd * xopts;
    for (fortran_integer i = 6; i <= TERMS; ++i) den(i) = ZERO;

    // WVEC: the coefficients of Wcheck.
    for (fortran_integer k = 1; k <= npt; ++k) {
        tempa = ZERO;
        tempb = ZERO;
        tempc = ZERO;
        for (fortran_integer i = 1; i <= n; ++i) {
            tempa = tempa + xpt(k, i) * d(i);
            tempb = tempb + xpt(k, i) * s(i);
            tempc = tempc + xpt(k, i) * xopt(i);
        }
        wvec(k, 1) = QUART * (tempa * tempa + tempb * tempb);
        wvec(k, 2) = tempa * tempc;
        wvec(k, 3) = tempb * tempc;
        wvec(k, 4) = QUART * (tempa * tempa - tempb * tempb);
        wvec(k, 5) = HALF * tempa * tempb;
    }
    for (fortran_integer i = 1; i <= n; ++i) {
        const fortran_integer ip = i + npt;
        wvec(ip, 1) = ZERO;
        wvec(ip, 2) = d(i);
        wvec(ip, 3) = s(i);
        wvec(ip, 4) = ZERO;
        wvec(ip, 5) = ZERO;
    }

    // PROD: the coefficients of H times Wcheck.
    for (fortran_integer jc = 1; jc <= 5; ++jc) {
        nw = npt;
        if (jc == 2 || jc == 3) nw = ndim;
        for (fortran_integer k = 1; k <= npt; ++k) prod(k, jc) = ZERO;
        for (fortran_integer j = 1; j <= nptm; ++j) {
            sum = ZERO;
            for (fortran_integer i = 1; i <= npt; ++i) sum = sum + zmat(i, j) * wvec(i, jc);
            if (j < idz) sum = -sum;
            for (fortran_integer k = 1; k <= npt; ++k) prod(k, jc) = prod(k, jc) + sum * zmat(k, j);
        }
        if (nw == ndim) {
            for (fortran_integer k = 1; k <= npt; ++k) {
                sum = ZERO;
                for (fortran_integer j = 1; j <= n; ++j) sum = sum + bmat(k, j) * wvec(npt + j, jc);
                prod(k, jc) = prod(k, jc) + sum;
            }
        }
        for (fortran_integer j = 1; j <= n; ++j) {
            sum = ZERO;
            for (fortran_integer i = 1; i <= nw; ++i) sum = sum + bmat(i, j) * wvec(i, jc);
            prod(npt + j, jc) = sum;
        }
    }

    // The terms of BETA that depend on H.
    for (fortran_integer k = 1; k <= ndim; ++k) {
        sum = ZERO;
        for (fortran_integer i = 1; i <= 5; ++i) {
            par(i) = HALF * prod(k, i) * wvec(k, i);
            sum = sum + par(i);
        }
        den(1) = den(1) - par(1) - sum;
        tempa = prod(k, 1) * wvec(k, 2) + prod(k, 2) * wvec(k, 1);
        tempb = prod(k, 2) * wvec(k, 4) + prod(k, 4) * wvec(k, 2);
        tempc = prod(k, 3) * wvec(k, 5) + prod(k, 5) * wvec(k, 3);
        den(2) = den(2) - tempa - HALF * (tempb + tempc);
        den(6) = den(6) - HALF * (tempb - tempc);
        tempa = prod(k, 1) * wvec(k, 3) + prod(k, 3) * wvec(k, 1);
        tempb = prod(k, 2) * wvec(k, 5) + prod(k, 5) * wvec(k, 2);
        tempc = prod(k, 3) * wvec(k, 4) + prod(k, 4) * wvec(k, 3);
        den(3) = den(3) - tempa - HALF * (tempb - tempc);
        den(7) = den(7) - HALF * (tempb + tempc);
        tempa = prod(k, 1) * wvec(k, 4) + prod(k, 4) * wvec(k, 1);
        den(4) = den(4) - tempa - par(2) + par(3);
        tempa = prod(k, 1) * wvec(k, 5) + prod(k, 5) * wvec(k, 1);
        tempb = prod(k, 2) * wvec(k, 3) + prod(k, 3) * wvec(k, 2);
        den(5) = den(5) - tempa - HALF * tempb;
        den(8) = den(8) - par(4) + par(5);
        tempa = prod(k, 4) * wvec(k, 5) + prod(k, 5) * wvec(k, 4);
        den(9) = den(9) - HALF * tempa;
    }

    // DENEX: the coefficients of ALPHA*BETA + TAU^2.
    sum = ZERO;
    for (fortran_integer i = 1; i <= 5; ++i) {
        par(i) = HALF * prod(knew, i) * prod(knew, i);
        sum = sum + par(i);
    }
    denex(1) = alpha * den(1) + par(1) + sum;
    tempa = TWO * prod(knew, 1) * prod(knew, 2);
    tempb = prod(knew, 2) * prod(knew, 4);
    tempc = prod(knew, 3) * prod(knew, 5);
    denex(2) = alpha * den(2) + tempa + tempb + tempc;
    denex(6) = alpha * den(6) + tempb - tempc;
    tempa = TWO * prod(knew, 1) * prod(knew, 3);
    tempb = prod(knew, 2) * prod(knew, 5);
    tempc = prod(knew, 3) * prod(knew, 4);
    denex(3) = alpha * den(3) + tempa + tempb - tempc;
    denex(7) = alpha * den(7) + tempb + tempc;
    tempa = TWO * prod(knew, 1) * prod(knew, 4);
    denex(4) = alpha * den(4) + tempa + par(2) - par(3);
    tempa = TWO * prod(knew, 1) * prod(knew, 5);
    denex(5) = alpha * den(5) + tempa + prod(knew, 2) * prod(knew, 3);
    denex(8) = alpha * den(8) + par(4) - par(5);
    denex(9) = alpha * den(9) + prod(knew, 4) * prod(knew, 5);

    // Sample the denominator on the circle and refine the best sample.
    sum = denex(1) + denex(2) + denex(4) + denex(6) + denex(8);
    denold = sum;
    denmax = sum;
    isave = 0;
    iu = ANGLE_SAMPLES;
    temp = twopi / static_cast<double>(iu + 1);
    par(1) = ONE;
    for (fortran_integer i = 1; i <= iu; ++i) {
        angle = static_cast<double>(i) * temp;
        par(2) = std::cos(angle);
        par(3) = std::sin(angle);
        multipleAngles();
        sumold = sum;
        sum = ZERO;
        for (fortran_integer j = 1; j <= TERMS; ++j) sum = sum + denex(j) * par(j);
        if (std::fabs(sum) > std::fabs(denmax)) {
            denmax = sum;
            isave = i;
            tempa = sumold;
        } else if (i == isave + 1) {
            tempb = sum;
        }
    }
    if (isave == 0) tempa = sum;
    if (isave == iu) tempb = denold;
    step = ZERO;
    if (tempa != tempb) {
        tempa = tempa - denmax;
        tempb = tempb - denmax;
        step = HALF * (tempa - tempb) / (tempa + tempb);
    }
    angle = temp * (static_cast<double>(isave) + step);

    // BETA, the denominator, VLAG and D at the chosen angle.
    par(2) = std::cos(angle);
    par(3) = std::sin(angle);
    multipleAngles();
    *beta = ZERO;
    denmax = ZERO;
    for (fortran_integer j = 1; j <= TERMS; ++j) {
        *beta = *beta + den(j) * par(j);
        denmax = denmax + denex(j) * par(j);
    }
    for (fortran_integer k = 1; k <= ndim; ++k) {
        vlag(k) = ZERO;
        for (fortran_integer j = 1; j <= 5; ++j) vlag(k) = vlag(k) + prod(k, j) * par(j);
    }
    tau = vlag(knew);
    dd = ZERO;
    tempa = ZERO;
    tempb = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        d(i) = par(2) * d(i) + par(3) * s(i);
        w(i) = xopt(i) + d(i);
        dd = dd + d(i) * d(i);
        tempa = tempa + d(i) * w(i);
        tempb = tempb + w(i) * w(i);
    }
    if (iterc >= n) goto finish;
    if (iterc > 1) densav = std::max(densav, denold);
    if (std::fabs(denmax) <= 1.1 * std::fabs(densav)) goto finish;
    densav = denmax;

    // The next S: half the gradient of the denominator with respect to D,
    // made orthogonal to D at the top of the loop.
    for (fortran_integer i = 1; i <= n; ++i) {
        temp = tempa * xopt(i) + tempb * d(i) - vlag(npt + i);
        s(i) = tau * bmat(knew, i) + alpha * temp;
    }
    for (fortran_integer k = 1; k <= npt; ++k) {
        sum = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) sum = sum + xpt(k, j) * w(j);
        temp = (tau * w(n + k) - alpha * vlag(k)) * sum;
        for (fortran_integer i = 1; i <= n; ++i) s(i) = s(i) + temp * xpt(k, i);
    }
    ss = ZERO;
    ds = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        ss = ss + s(i) * s(i);
        ds = ds + d(i) * s(i);
    }
    ssden = dd * ss - ds * ds;
    if (ssden >= 1.0e-8 * dd * ss) goto rotate;

finish:
    for (fortran_integer k = 1; k <= ndim; ++k) {
        w(k) = ZERO;
        for (fortran_integer j = 1; j <= 5; ++j) w(k) = w(k) + wvec(k, j) * par(j);
    }
    vlag(kopt) = vlag(kopt) + ONE;
    return 0;
}
