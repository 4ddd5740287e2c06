// trsapp_: the trial step of a NEWUOA trust-region iteration, an
// approximate minimizer of the quadratic model within the ball of radius
// DELTA about XOPT. Truncated conjugate gradients from XOPT; once the
// boundary is reached, searches along the circle in the plane of the step
// and the model gradient. CRVMIN is the least curvature DHD/DD met along
// the conjugate directions, 0 when the boundary is reached or the gradient
// at XOPT is zero.
//
// The model has gradient GQ at the origin and Hessian HQ (packed upper
// triangle) + sum_k PQ(k) XPT(k,.)' XPT(k,.). Results: STEP (N), CRVMIN.
// Scratch (N each): D search direction, G model gradient at XOPT, HD the
// Hessian times D, HS the Hessian times STEP.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/newuoa_steps.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;

namespace {

constexpr double HALF = 0.5;
constexpr double ZERO = 0.0;
constexpr fortran_integer ANGLE_SAMPLES = 49;  // the circle is sampled at 2*pi*i/50

}  // namespace

int trsapp_(fortran_integer* n_, fortran_integer* npt_, double* xopt_, double* xpt_, double* gq_, double* hq_,
            double* pq_, double* delta_, double* step_, double* d_, double* g_, double* hd_, double* hs_,
            double* crvmin) {
    static double twopi, delsq, qred, dd, ds, ss, gg, ggbeg, ggsav, bstep, dhd, alpha, qadd, sg, shs, sgk,
        angtest, dg, dhs, cf, qbeg, qsav, qmin, qnew, angle, cth, sth, reduc, ratio, temp, tempa, tempb;
    static fortran_integer iterc, itermax, itersw, isave, iu, ih;

    const fortran_integer n = *n_;
    const fortran_integer npt = *npt_;
    const double delta = *delta_;
    Vector1 xopt(xopt_), gq(gq_), hq(hq_), pq(pq_), step(step_), d(d_), g(g_), hd(hd_), hs(hs_);
    Matrix1 xpt(xpt_, npt);

    twopi = 8.0 * std::atan(1.0);
    delsq = delta * delta;
    iterc = 0;
    itermax = n;
    itersw = itermax;
    for (fortran_integer i = 1; i <= n; ++i) d(i) = xopt(i);
    goto hessian_times_d;

first_direction:
    // Steepest descent from XOPT.
    qred = ZERO;
    dd = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        step(i) = ZERO;
        hs(i) = ZERO;
        g(i) = gq(i) + hd(i);
        d(i) = -g(i);
        dd = dd + d(i) * d(i);
    }
    *crvmin = ZERO;
    if (dd == ZERO) return 0;
    ds = ZERO;
    ss = ZERO;
    gg = dd;
    ggbeg = gg;

conjugate_gradient:
    iterc = iterc + 1;
    temp = delsq - ss;
    bstep = temp / (ds + std::sqrt(ds * ds + dd * temp));
    goto hessian_times_d;

line_search:
    dhd = ZERO;
    for (fortran_integer j = 1; j <= n; ++j) dhd = dhd + d(j) * hd(j);
    alpha = bstep;
    if (dhd > ZERO) {
        temp = dhd / dd;
        if (iterc == 1) *crvmin = temp;
        *crvmin = std::min(*crvmin, temp);
        alpha = std::min(alpha, gg / dhd);
    }
    qadd = alpha * (gg - HALF * alpha * dhd);
    qred = qred + qadd;
    ggsav = gg;
    gg = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        step(i) = step(i) + alpha * d(i);
        hs(i) = hs(i) + alpha * hd(i);
        const double gradient = g(i) + hs(i);
        gg = gg + gradient * gradient;
    }
    if (alpha < bstep) {
        // Still inside the ball: stop on a small reduction or gradient,
        // else the next conjugate direction.
        if (qadd <= 0.01 * qred) return 0;
        if (gg <= 1.0e-4 * ggbeg) return 0;
        if (iterc == itermax) return 0;
        temp = gg / ggsav;
        dd = ZERO;
        ds = ZERO;
        ss = ZERO;
        for (fortran_integer i = 1; i <= n; ++i) {
            d(i) = temp * d(i) - g(i) - hs(i);
            dd = dd + d(i) * d(i);
            ds = ds + d(i) * step(i);
            ss = ss + step(i) * step(i);
        }
        if (ds <= ZERO) return 0;
        if (ss < delsq) goto conjugate_gradient;
    }
    *crvmin = ZERO;
    itersw = iterc;

alternative_iteration:
    // On the boundary: a direction of length DELTA orthogonal to STEP in
    // the plane of STEP and the gradient at XOPT + STEP.
    if (gg <= 1.0e-4 * ggbeg) return 0;
    sg = ZERO;
    shs = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        sg = sg + step(i) * g(i);
        shs = shs + step(i) * hs(i);
    }
    sgk = sg + shs;
    angtest = sgk / std::sqrt(gg * delsq);
    if (angtest <= -0.99) return 0;
    iterc = iterc + 1;
    temp = std::sqrt(delsq * gg - sgk * sgk);
    tempa = delsq / temp;
    tempb = sgk / temp;
    for (fortran_integer i = 1; i <= n; ++i) d(i) = tempa * (g(i) + hs(i)) - tempb * step(i);
    goto hessian_times_d;

circle_search:
    // The model on the circle STEP cos(t) + D sin(t): sampled, then the
    // best sample refined by a parabola through it and its neighbours.
    dg = ZERO;
    dhd = ZERO;
    dhs = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        dg = dg + d(i) * g(i);
        dhd = dhd + hd(i) * d(i);
        dhs = dhs + hd(i) * step(i);
    }
    cf = HALF * (shs - dhd);
    qbeg = sg + cf;
    qsav = qbeg;
    qmin = qbeg;
    isave = 0;
    iu = ANGLE_SAMPLES;
    temp = twopi / static_cast<double>(iu + 1);
    for (fortran_integer i = 1; i <= iu; ++i) {
        angle = static_cast<double>(i) * temp;
        cth = std::cos(angle);
        sth = std::sin(angle);
        qnew = (sg + cf * cth) * cth + (dg + dhs * cth) * sth;
        if (qnew < qmin) {
            qmin = qnew;
            isave = i;
            tempa = qsav;
        } else if (i == isave + 1) {
            tempb = qnew;
        }
        qsav = qnew;
    }
    if (isave == 0) tempa = qnew;
    if (isave == iu) tempb = qbeg;
    angle = ZERO;
    if (tempa != tempb) {
        tempa = tempa - qmin;
        tempb = tempb - qmin;
        angle = HALF * (tempa - tempb) / (tempa + tempb);
    }
    angle = temp * (static_cast<double>(isave) + angle);
    cth = std::cos(angle);
    sth = std::sin(angle);
    reduc = qbeg - (sg + cf * cth) * cth - (dg + dhs * cth) * sth;
    gg = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        step(i) = cth * step(i) + sth * d(i);
        hs(i) = cth * hs(i) + sth * hd(i);
        const double gradient = g(i) + hs(i);
        gg = gg + gradient * gradient;
    }
    qred = qred + reduc;
    ratio = reduc / qred;
    if (iterc < itermax && ratio > 0.01) goto alternative_iteration;
    return 0;

hessian_times_d:
    // HD := model Hessian times D, shared by the three users above; ITERC
    // tells which one asked.
    for (fortran_integer i = 1; i <= n; ++i) hd(i) = ZERO;
    for (fortran_integer k = 1; k <= npt; ++k) {
        temp = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) temp = temp + xpt(k, j) * d(j);
        temp = temp * pq(k);
        for (fortran_integer i = 1; i <= n; ++i) hd(i) = hd(i) + temp * xpt(k, i);
    }
    ih = 0;
    for (fortran_integer j = 1; j <= n; ++j) {
        for (fortran_integer i = 1; i <= j; ++i) {
            ih = ih + 1;
            if (i < j) hd(j) = hd(j) + hq(ih) * d(i);
            hd(i) = hd(i) + hq(ih) * d(j);
        }
    }
    if (iterc == 0) goto first_direction;
    if (iterc <= itersw) goto line_search;
    goto circle_search;
}
