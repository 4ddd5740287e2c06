// biglag_: a model step D of length DELTA from XOPT that makes the modulus
// of the KNEW-th Lagrange function at XOPT + D large, so that replacing
// point KNEW keeps the interpolation system well conditioned. D starts
// along XPT(KNEW) - XOPT and is then rotated, at most N times, in the plane
// of D and the Lagrange gradient, to the best angle on that circle.
//
// The Lagrange function has gradient BMAT(KNEW,.) at the origin and the
// Hessian sum_k HCOL(k) XPT(k,.)' XPT(k,.), HCOL being the KNEW-th column
// of the leading block ZMAT diag(s) ZMAT' of H (s(j) = -1 for j < IDZ).
// Results: D (N) and ALPHA = HCOL(KNEW). Scratch: HCOL (NPT), GC (N) the
// Lagrange gradient at XOPT, GD (N) its Hessian times D, S (N) the second
// direction of the plane, W (N) the Hessian times S.
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/newuoa_steps.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;

namespace {

constexpr double HALF = 0.5;
constexpr double ONE = 1.0;
constexpr double ZERO = 0.0;
constexpr fortran_integer ANGLE_SAMPLES = 49;  // the circle is sampled at 2*pi*i/50

}  // namespace

int biglag_(fortran_integer* n_, fortran_integer* npt_, double* xopt_, double* xpt_, double* bmat_, double* zmat_,
            fortran_integer* idz_, fortran_integer* ndim_, fortran_integer* knew_, double* delta_, double* d_,
            double* alpha, double* hcol_, double* gc_, double* gd_, double* s_, double* w_) {
    static double twopi, delsq, temp, dd, sum, gg, sp, dhd, scale, tau, ss, denom, cf1, cf2, cf3, cf4, cf5, taubeg,
        taumax, tauold, tempa, tempb, angle, cth, sth, step;
    static fortran_integer nptm, iterc, isave, iu;

    const fortran_integer n = *n_;
    const fortran_integer npt = *npt_;
    const fortran_integer idz = *idz_;
    const fortran_integer knew = *knew_;
    const double delta = *delta_;
    Vector1 xopt(xopt_), d(d_), hcol(hcol_), gc(gc_), gd(gd_), s(s_), w(w_);
    Matrix1 xpt(xpt_, npt), bmat(bmat_, *ndim_), zmat(zmat_, npt);

    twopi = 8.0 * std::atan(ONE);
    delsq = delta * delta;
    iterc = 0;
    nptm = npt - n - 1;

    // HCOL and ALPHA.
    for (fortran_integer k = 1; k <= npt; ++k) hcol(k) = ZERO;
    for (fortran_integer j = 1; j <= nptm; ++j) {
        temp = zmat(knew, j);
        if (j < idz) temp = -temp;
        for (fortran_integer k = 1; k <= npt; ++k) hcol(k) = hcol(k) + temp * zmat(k, j);
    }
    *alpha = hcol(knew);

    // First direction, with the Lagrange gradient GC at XOPT and GD.
    dd = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        d(i) = xpt(knew, i) - xopt(i);
        gc(i) = bmat(knew, i);
        gd(i) = ZERO;
        dd = dd + d(i) * d(i);
    }
    for (fortran_integer k = 1; k <= npt; ++k) {
        temp = ZERO;
        sum = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) {
            temp = temp + xpt(k, j) * xopt(j);
            sum = sum + xpt(k, j) * d(j);
        }
        temp = hcol(k) * temp;
        sum = hcol(k) * sum;
        for (fortran_integer i = 1; i <= n; ++i) {
            gc(i) = gc(i) + temp * xpt(k, i);
            gd(i) = gd(i) + sum * xpt(k, i);
        }
    }

    // Scale D to length DELTA, on the side where the Lagrange function
    // grows; S starts as the gradient (plus curvature when D and the
    // gradient are nearly parallel or the curvature dominates).
    gg = ZERO;
    sp = ZERO;
    dhd = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        gg = gg + gc(i) * gc(i);
        sp = sp + d(i) * gc(i);
        dhd = dhd + d(i) * gd(i);
    }
    scale = delta / std::sqrt(dd);
    if (sp * dhd < ZERO) scale = -scale;
    temp = ZERO;
    if (sp * sp > 0.99 * dd * gg) temp = ONE;
    tau = scale * (std::fabs(sp) + HALF * scale * std::fabs(dhd));
    if (gg * delsq < 0.01 * tau * tau) temp = ONE;
    for (fortran_integer i = 1; i <= n; ++i) {
        d(i) = scale * d(i);
        gd(i) = scale * gd(i);
        s(i) = gc(i) + temp * gd(i);
    }

rotate:
    iterc = iterc + 1;
    dd = ZERO;
    sp = ZERO;
    ss = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        dd = dd + d(i) * d(i);
        sp = sp + d(i) * s(i);
        ss = ss + s(i) * s(i);
    }
    temp = dd * ss - sp * sp;
    if (temp <= 1.0e-8 * dd * ss) return 0;
    denom = std::sqrt(temp);
    for (fortran_integer i = 1; i <= n; ++i) {
        s(i) = (dd * s(i) - sp * d(i)) / denom;
        w(i) = ZERO;
    }
    for (fortran_integer k = 1; k <= npt; ++k) {
        sum = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) sum = sum + xpt(k, j) * s(j);
        sum = hcol(k) * sum;
        for (fortran_integer i = 1; i <= n; ++i) w(i) = w(i) + sum * xpt(k, i);
    }

    // The change of the Lagrange function on the circle D cos(t) + S sin(t)
    // is CF1 + (CF2 + CF4 cos t) cos t + (CF3 + CF5 cos t) sin t.
    cf1 = ZERO;
    cf2 = ZERO;
    cf3 = ZERO;
    cf4 = ZERO;
    cf5 = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        cf1 = cf1 + s(i) * w(i);
        cf2 = cf2 + d(i) * gc(i);
        cf3 = cf3 + s(i) * gc(i);
        cf4 = cf4 + d(i) * gd(i);
        cf5 = cf5 + s(i) * gd(i);
    }
    cf1 = HALF * cf1;
    cf4 = HALF * cf4 - cf1;

    taubeg = cf1 + cf2 + cf4;
    taumax = taubeg;
    tauold = taubeg;
    isave = 0;
    iu = ANGLE_SAMPLES;
    temp = twopi / static_cast<double>(iu + 1);
    for (fortran_integer i = 1; i <= iu; ++i) {
        angle = static_cast<double>(i) * temp;
        cth = std::cos(angle);
        sth = std::sin(angle);
        tau = cf1 + (cf2 + cf4 * cth) * cth + (cf3 + cf5 * cth) * sth;
        if (std::fabs(tau) > std::fabs(taumax)) {
            taumax = tau;
            isave = i;
            tempa = tauold;
        } else if (i == isave + 1) {
            tempb = tau;
        }
        tauold = tau;
    }
    if (isave == 0) tempa = tau;
    if (isave == iu) tempb = taubeg;
    step = ZERO;
    if (tempa != tempb) {
        tempa = tempa - taumax;
        tempb = tempb - taumax;
        step = HALF * (tempa - tempb) / (tempa + tempb);
    }
    angle = temp * (static_cast<double>(isave) + step);

    // Rotate D (and GD, S with it) to the chosen angle.
    cth = std::cos(angle);
    sth = std::sin(angle);
    tau = cf1 + (cf2 + cf4 * cth) * cth + (cf3 + cf5 * cth) * sth;
    for (fortran_integer i = 1; i <= n; ++i) {
        d(i) = cth * d(i) + sth * s(i);
        gd(i) = cth * gd(i) + sth * w(i);
        s(i) = gc(i) + gd(i);
    }
    if (std::fabs(tau) <= 1.1 * std::fabs(taubeg)) return 0;
    if (iterc < n) goto rotate;
    return 0;
}
