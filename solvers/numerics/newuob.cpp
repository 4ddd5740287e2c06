// newuob_: the main iteration of NEWUOA. It builds the initial 2N+1 (or
// more) interpolation points and the first quadratic model, then alternates
// trust-region steps (trsapp_) and model steps (biglag_, bigden_) that
// improve the geometry of the interpolation set, updating the model and
// the factored inverse H of the interpolation system (update_) after every
// evaluation. RHO, the lower bound of the trust-region radius DELTA, falls
// from RHOBEG to RHOEND; the iteration ends when the steps at RHOEND are
// done, when the budget is spent or when a trust-region step fails.
//
// Arrays (see newuoa_): XBASE, XOPT, XNEW, XPT (NPT x N), FVAL, GQ, HQ, PQ,
// BMAT (NDIM x N), ZMAT (NPT x (NPT-N-1)), D, VLAG (NDIM), and the scratch
// W (11*NDIM): W(1..4N) for trsapp_, W(1..3N) for biglag_, W(1..NDIM) for
// the vector Wcheck of the new point (W(1..NPT) enters VQUAD),
// W(NDIM+1..6*NDIM) and W(6*NDIM+1..11*NDIM) for bigden_.
// The leading NPT x NPT block of H is ZMAT diag(s) ZMAT', s(j) = -1 for the
// columns j < IDZ and +1 for the others.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/minimizer_print.h"
#include "solvers/numerics/newuoa_steps.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;
using minimizer_print::FormattedWrite;

namespace {

constexpr double HALF = 0.5;
constexpr double ONE = 1.0;
constexpr double TENTH = 0.1;
constexpr double ZERO = 0.0;

const char FORMAT_MAXFUN[] =
    "(/4x,\002Return from NEWUOA because CALFUN has been\002,\002 called MAXFUN times.\002)";
const char FORMAT_EVALUATION[] =
    "(/4x,\002Function number\002,i6,\002    F =\002,1pd18.10,\002    The corresponding X is:\002/(2x,5d15.6))";
const char FORMAT_NO_REDUCTION[] =
    "(/4x,\002Return from NEWUOA because a trust\002,\002 region step has failed to reduce Q.\002)";
const char FORMAT_SEPARATOR[] = "(5x)";
const char FORMAT_NEW_RHO[] =
    "(/4x,\002New RHO =\002,1pd11.4,5x,\002Number of\002,\002 function values =\002,i6)";
const char FORMAT_LEAST_VALUE[] =
    "(4x,\002Least value of F =\002,1pd23.15,9x,\002The corresponding X is:\002/(2x,5d15.6))";
const char FORMAT_RETURN[] = "(/4x,\002At the return from NEWUOA\002,5x,\002Number of function values =\002,i6)";

}  // namespace

int newuob_(fortran_integer* n_, fortran_integer* npt_, double* x_, double* rhobeg_, double* rhoend_,
            fortran_integer* iprint_, fortran_integer* maxfun_, double* xbase_, double* xopt_, double* xnew_,
            double* xpt_, double* fval_, double* gq_, double* hq_, double* pq_, double* bmat_, double* zmat_,
            fortran_integer* ndim_, double* d_, double* vlag_, double* w_, newuoa_objective calfun) {
    static fortran_integer np, nh, nptm, nftest, nf, nfm, nfmm, ipt, jpt, itemp, ih, kopt, knew, ksave, nfsav,
        idz, itest, ktemp, ip, jp;
    static double rhosq, recip, reciq, xipt, xjpt, fbeg, fopt, f, temp, rho, delta, diffa, diffb, diffc, xoptsq,
        dsq, dnorm, ratio, crvmin, tempq, sum, sumz, dstep, alpha, beta, suma, sumb, bsum, dx, vquad, diff, fsave,
        detrat, hdiag, distsq, gqsq, gisq;
    static bool initialPointsDone;

    const fortran_integer n = *n_;
    const fortran_integer npt = *npt_;
    const fortran_integer ndim = *ndim_;
    const double rhobeg = *rhobeg_;
    const double rhoend = *rhoend_;
    const fortran_integer iprint = *iprint_;

    Vector1 x(x_), xbase(xbase_), xopt(xopt_), xnew(xnew_), fval(fval_), gq(gq_), hq(hq_), pq(pq_), d(d_),
        vlag(vlag_), w(w_);
    Matrix1 xpt(xpt_, npt), bmat(bmat_, ndim), zmat(zmat_, npt);

    // Set-up: origin at the starting point, everything else zero.
    np = n + 1;
    nh = (n * np) / 2;
    nptm = npt - np;
    nftest = std::max(*maxfun_, 1);
    for (fortran_integer j = 1; j <= n; ++j) {
        xbase(j) = x(j);
        for (fortran_integer k = 1; k <= npt; ++k) xpt(k, j) = ZERO;
        for (fortran_integer i = 1; i <= ndim; ++i) bmat(i, j) = ZERO;
    }
    for (ih = 1; ih <= nh; ++ih) hq(ih) = ZERO;
    for (fortran_integer k = 1; k <= npt; ++k) {
        pq(k) = ZERO;
        for (fortran_integer j = 1; j <= nptm; ++j) zmat(k, j) = ZERO;
    }
    rhosq = rhobeg * rhobeg;
    recip = ONE / rhosq;
    reciq = std::sqrt(HALF) / rhosq;
    nf = 0;
    initialPointsDone = false;

next_initial_point:
    // XBASE, then +RHOBEG and -RHOBEG along each axis, then pairs of axes
    // on the sides where the first values were lower.
    nfm = nf;
    nfmm = nf - n;
    nf = nf + 1;
    if (nfm <= 2 * n) {
        if (nfm >= 1 && nfm <= n) {
            xpt(nf, nfm) = rhobeg;
        } else if (nfm > n) {
            xpt(nf, nfmm) = -rhobeg;
        }
    } else {
        itemp = (nfmm - 1) / n;
        jpt = nfm - itemp * n - n;
        ipt = jpt + itemp;
        if (ipt > n) {
            itemp = jpt;
            jpt = ipt - n;
            ipt = itemp;
        }
        xipt = rhobeg;
        if (fval(ipt + np) < fval(ipt + 1)) xipt = -xipt;
        xjpt = rhobeg;
        if (fval(jpt + np) < fval(jpt + 1)) xjpt = -xjpt;
        xpt(nf, ipt) = xipt;
        xpt(nf, jpt) = xjpt;
    }
    for (fortran_integer j = 1; j <= n; ++j) x(j) = xpt(nf, j) + xbase(j);
    goto evaluate;

initial_model:
    // Value at the new initial point: its share of the first model and of H.
    fval(nf) = f;
    if (nf == 1) {
        fbeg = f;
        fopt = f;
        kopt = 1;
    } else if (f < fopt) {
        fopt = f;
        kopt = nf;
    }
    if (nfm <= 2 * n) {
        if (nfm >= 1 && nfm <= n) {
            gq(nfm) = (f - fbeg) / rhobeg;
            if (npt < nf + n) {
                bmat(1, nfm) = -ONE / rhobeg;
                bmat(nf, nfm) = ONE / rhobeg;
                bmat(npt + nfm, nfm) = -HALF * rhosq;
            }
        } else if (nfm > n) {
            bmat(nf - n, nfmm) = HALF / rhobeg;
            bmat(nf, nfmm) = -HALF / rhobeg;
            zmat(1, nfmm) = -reciq - reciq;
            zmat(nf - n, nfmm) = reciq;
            zmat(nf, nfmm) = reciq;
            ih = (nfmm * (nfmm + 1)) / 2;
            temp = (fbeg - f) / rhobeg;
            hq(ih) = (gq(nfmm) - temp) / rhobeg;
            gq(nfmm) = HALF * (gq(nfmm) + temp);
        }
    } else {
        ih = (ipt * (ipt - 1)) / 2 + jpt;
        if (xipt < ZERO) ipt = ipt + n;
        if (xjpt < ZERO) jpt = jpt + n;
        zmat(1, nfmm) = recip;
        zmat(nf, nfmm) = recip;
        zmat(ipt + 1, nfmm) = -recip;
        zmat(jpt + 1, nfmm) = -recip;
        hq(ih) = (fbeg - fval(ipt + 1) - fval(jpt + 1) + f) / (xipt * xjpt);
    }
    if (nf < npt) goto next_initial_point;

    // Start of the iterations.
    initialPointsDone = true;
    rho = rhobeg;
    delta = rho;
    idz = 1;
    diffa = ZERO;
    diffb = ZERO;
    itest = 0;
    xoptsq = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        xopt(i) = xpt(kopt, i);
        xoptsq = xoptsq + xopt(i) * xopt(i);
    }

new_rho_stage:
    nfsav = nf;

trust_region_step:
    knew = 0;
    trsapp_(n_, npt_, xopt_, xpt_, gq_, hq_, pq_, &delta, d_, w.at(1), w.at(np), w.at(np + n), w.at(np + 2 * n),
            &crvmin);
    dsq = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) dsq = dsq + d(i) * d(i);
    dnorm = std::min(delta, std::sqrt(dsq));
    if (dnorm < HALF * rho) {
        // Too short to try: shrink DELTA, then either improve the geometry
        // or, when the recent predictions were good, reduce RHO.
        knew = -1;
        delta = TENTH * delta;
        ratio = -ONE;
        if (delta <= 1.5 * rho) delta = rho;
        if (nf <= nfsav + 2) goto geometry_check;
        temp = 0.125 * crvmin * rho * rho;
        if (temp <= std::max(std::max(diffa, diffb), diffc)) goto geometry_check;
        goto reduce_rho;
    }

shift_origin:
    // Move XBASE to the best point when the step is small compared with
    // |XOPT|, so that rounding in the model and in H stays small.
    if (dsq <= 1.0e-3 * xoptsq) {
        tempq = 0.25 * xoptsq;
        for (fortran_integer k = 1; k <= npt; ++k) {
            sum = ZERO;
            for (fortran_integer i = 1; i <= n; ++i) sum = sum + xpt(k, i) * xopt(i);
            temp = pq(k) * sum;
            sum = sum - HALF * xoptsq;
            w(npt + k) = sum;
            for (fortran_integer i = 1; i <= n; ++i) {
                gq(i) = gq(i) + temp * xpt(k, i);
                xpt(k, i) = xpt(k, i) - HALF * xopt(i);
                vlag(i) = bmat(k, i);
                w(i) = sum * xpt(k, i) + tempq * xopt(i);
                ip = npt + i;
                for (fortran_integer j = 1; j <= i; ++j)
                    bmat(ip, j) = bmat(ip, j) + vlag(i) * w(j) + w(i) * vlag(j);
            }
        }
        for (fortran_integer k = 1; k <= nptm; ++k) {
            sumz = ZERO;
            for (fortran_integer i = 1; i <= npt; ++i) {
                sumz = sumz + zmat(i, k);
                w(i) = w(npt + i) * zmat(i, k);
            }
            for (fortran_integer j = 1; j <= n; ++j) {
                sum = tempq * sumz * xopt(j);
                for (fortran_integer i = 1; i <= npt; ++i) sum = sum + w(i) * xpt(i, j);
                vlag(j) = sum;
                if (k < idz) sum = -sum;
                for (fortran_integer i = 1; i <= npt; ++i) bmat(i, j) = bmat(i, j) + sum * zmat(i, k);
            }
            for (fortran_integer i = 1; i <= n; ++i) {
                ip = i + npt;
                temp = vlag(i);
                if (k < idz) temp = -temp;
                for (fortran_integer j = 1; j <= i; ++j) bmat(ip, j) = bmat(ip, j) + temp * vlag(j);
            }
        }
        ih = 0;
        for (fortran_integer j = 1; j <= n; ++j) {
            w(j) = ZERO;
            for (fortran_integer k = 1; k <= npt; ++k) {
                w(j) = w(j) + pq(k) * xpt(k, j);
                xpt(k, j) = xpt(k, j) - HALF * xopt(j);
            }
            for (fortran_integer i = 1; i <= j; ++i) {
                ih = ih + 1;
                if (i < j) gq(j) = gq(j) + hq(ih) * xopt(i);
                gq(i) = gq(i) + hq(ih) * xopt(j);
                hq(ih) = hq(ih) + w(i) * xopt(j) + xopt(i) * w(j);
                bmat(npt + i, j) = bmat(npt + j, i);
            }
        }
        for (fortran_integer j = 1; j <= n; ++j) {
            xbase(j) = xbase(j) + xopt(j);
            xopt(j) = ZERO;
        }
        xoptsq = ZERO;
    }

    // Model step: a new position for point KNEW, DSTEP away from XOPT.
    if (knew > 0)
        biglag_(n_, npt_, xopt_, xpt_, bmat_, zmat_, &idz, ndim_, &knew, &dstep, d_, &alpha, vlag.at(1),
                vlag.at(npt + 1), w.at(1), w.at(np), w.at(np + n));

    // VLAG and BETA for the new point XOPT + D; W(1..NPT) becomes the
    // first part of Wcheck.
    for (fortran_integer k = 1; k <= npt; ++k) {
        suma = ZERO;
        sumb = ZERO;
        sum = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) {
            suma = suma + xpt(k, j) * d(j);
            sumb = sumb + xpt(k, j) * xopt(j);
            sum = sum + bmat(k, j) * d(j);
        }
        w(k) = suma * (HALF * suma + sumb);
        vlag(k) = sum;
    }
    beta = ZERO;
    for (fortran_integer k = 1; k <= nptm; ++k) {
        sum = ZERO;
        for (fortran_integer i = 1; i <= npt; ++i) sum = sum + zmat(i, k) * w(i);
        if (k < idz) {
            beta = beta + sum * sum;
            sum = -sum;
        } else {
            beta = beta - sum * sum;
        }
        for (fortran_integer i = 1; i <= npt; ++i) vlag(i) = vlag(i) + sum * zmat(i, k);
    }
    bsum = ZERO;
    dx = ZERO;
    for (fortran_integer j = 1; j <= n; ++j) {
        sum = ZERO;
        for (fortran_integer i = 1; i <= npt; ++i) sum = sum + w(i) * bmat(i, j);
        bsum = bsum + sum * d(j);
        jp = npt + j;
        for (fortran_integer k = 1; k <= n; ++k) sum = sum + bmat(jp, k) * d(k);
        vlag(jp) = sum;
        bsum = bsum + sum * d(j);
        dx = dx + d(j) * xopt(j);
    }
    beta = dx * dx + dsq * (xoptsq + dx + dx + HALF * dsq) + beta - bsum;
    vlag(kopt) = vlag(kopt) + ONE;

    // A model step whose update denominator would suffer cancellation is
    // replaced by one that maximizes the denominator.
    if (knew > 0) {
        temp = ONE + alpha * beta / (vlag(knew) * vlag(knew));
        if (std::fabs(temp) <= 0.8)
            bigden_(n_, npt_, xopt_, xpt_, bmat_, zmat_, &idz, ndim_, &kopt, &knew, d_, w_, vlag_, &beta, xnew_,
                    w.at(ndim + 1), w.at(6 * ndim + 1));
    }

new_point:
    for (fortran_integer i = 1; i <= n; ++i) {
        xnew(i) = xopt(i) + d(i);
        x(i) = xbase(i) + xnew(i);
    }
    nf = nf + 1;

evaluate:
    if (nf > nftest) {
        nf = nf - 1;
        if (iprint > 0) FormattedWrite out(FORMAT_MAXFUN);
        goto finish;
    }
    calfun(n_, x_, &f);
    if (iprint == 3) {
        FormattedWrite out(FORMAT_EVALUATION);
        out << nf << f;
        for (fortran_integer i = 1; i <= n; ++i) out << x(i);
    }
    if (nf <= npt) goto initial_model;
    if (knew == -1) goto finish;

    // Error of the model's prediction of the change at the new point.
    vquad = ZERO;
    ih = 0;
    for (fortran_integer j = 1; j <= n; ++j) {
        vquad = vquad + d(j) * gq(j);
        for (fortran_integer i = 1; i <= j; ++i) {
            ih = ih + 1;
            temp = d(i) * xnew(j) + d(j) * xopt(i);
            if (i == j) temp = HALF * temp;
            vquad = vquad + temp * hq(ih);
        }
    }
    for (fortran_integer k = 1; k <= npt; ++k) vquad = vquad + pq(k) * w(k);
    diff = f - fopt - vquad;
    diffc = diffb;
    diffb = diffa;
    diffa = std::fabs(diff);
    if (dnorm > rho) nfsav = nf;

    // Best point so far.
    fsave = fopt;
    if (f < fopt) {
        fopt = f;
        xoptsq = ZERO;
        for (fortran_integer i = 1; i <= n; ++i) {
            xopt(i) = xnew(i);
            xoptsq = xoptsq + xopt(i) * xopt(i);
        }
    }
    ksave = knew;
    if (knew > 0) goto replace_point;

    // After a trust-region step: revise DELTA and choose the point to drop.
    if (vquad >= ZERO) {
        if (iprint > 0) FormattedWrite out(FORMAT_NO_REDUCTION);
        goto finish;
    }
    ratio = (f - fsave) / vquad;
    if (ratio <= TENTH) {
        delta = HALF * dnorm;
    } else if (ratio <= 0.7) {
        delta = std::max(HALF * delta, dnorm);
    } else {
        delta = std::max(HALF * delta, dnorm + dnorm);
    }
    if (delta <= 1.5 * rho) delta = rho;

    rhosq = std::max(TENTH * delta, rho);
    rhosq = rhosq * rhosq;
    ktemp = 0;
    detrat = ZERO;
    if (f >= fsave) {
        ktemp = kopt;
        detrat = ONE;
    }
    for (fortran_integer k = 1; k <= npt; ++k) {
        hdiag = ZERO;
        for (fortran_integer j = 1; j <= nptm; ++j) {
            temp = ONE;
            if (j < idz) temp = -ONE;
            hdiag = hdiag + temp * (zmat(k, j) * zmat(k, j));
        }
        temp = std::fabs(beta * hdiag + vlag(k) * vlag(k));
        distsq = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) {
            const double offset = xpt(k, j) - xopt(j);
            distsq = distsq + offset * offset;
        }
        if (distsq > rhosq) {
            const double scaled = distsq / rhosq;
            temp = temp * (scaled * (scaled * scaled));
        }
        if (temp > detrat && k != ktemp) {
            detrat = temp;
            knew = k;
        }
    }
    if (knew == 0) goto geometry_check;

replace_point:
    // Point KNEW moves to XNEW: update H, then the model so that it
    // interpolates the new value with the least change of its Hessian.
    update_(n_, npt_, bmat_, zmat_, &idz, ndim_, vlag_, &beta, &knew, w_);
    fval(knew) = f;
    ih = 0;
    for (fortran_integer i = 1; i <= n; ++i) {
        temp = pq(knew) * xpt(knew, i);
        for (fortran_integer j = 1; j <= i; ++j) {
            ih = ih + 1;
            hq(ih) = hq(ih) + temp * xpt(knew, j);
        }
    }
    pq(knew) = ZERO;
    for (fortran_integer j = 1; j <= nptm; ++j) {
        temp = diff * zmat(knew, j);
        if (j < idz) temp = -temp;
        for (fortran_integer k = 1; k <= npt; ++k) pq(k) = pq(k) + temp * zmat(k, j);
    }
    gqsq = ZERO;
    for (fortran_integer i = 1; i <= n; ++i) {
        gq(i) = gq(i) + diff * bmat(knew, i);
        gqsq = gqsq + gq(i) * gq(i);
        xpt(knew, i) = xnew(i);
    }

    // After three poor trust-region steps at the final DELTA = RHO, a
    // model whose gradient is much larger than that of the least
    // Frobenius norm interpolant is replaced by that interpolant.
    if (ksave == 0 && delta == rho) {
        if (std::fabs(ratio) > 1.0e-2) {
            itest = 0;
        } else {
            for (fortran_integer k = 1; k <= npt; ++k) vlag(k) = fval(k) - fval(kopt);
            gisq = ZERO;
            for (fortran_integer i = 1; i <= n; ++i) {
                sum = ZERO;
                for (fortran_integer k = 1; k <= npt; ++k) sum = sum + bmat(k, i) * vlag(k);
                gisq = gisq + sum * sum;
                w(i) = sum;
            }
            itest = itest + 1;
            if (gqsq < 100.0 * gisq) itest = 0;
            if (itest >= 3) {
                for (fortran_integer i = 1; i <= n; ++i) gq(i) = w(i);
                for (ih = 1; ih <= nh; ++ih) hq(ih) = ZERO;
                for (fortran_integer j = 1; j <= nptm; ++j) {
                    w(j) = ZERO;
                    for (fortran_integer k = 1; k <= npt; ++k) w(j) = w(j) + vlag(k) * zmat(k, j);
                    if (j < idz) w(j) = -w(j);
                }
                for (fortran_integer k = 1; k <= npt; ++k) {
                    pq(k) = ZERO;
                    for (fortran_integer j = 1; j <= nptm; ++j) pq(k) = pq(k) + zmat(k, j) * w(j);
                }
                itest = 0;
            }
        }
    }
    if (f < fsave) kopt = knew;

    // A good trust-region step, or any model step: try another step.
    if (f <= fsave + TENTH * vquad) goto trust_region_step;
    if (ksave > 0) goto trust_region_step;
    knew = 0;

geometry_check:
    // The farthest interpolation point beyond 2*DELTA gets a model step.
    distsq = 4.0 * delta * delta;
    for (fortran_integer k = 1; k <= npt; ++k) {
        sum = ZERO;
        for (fortran_integer j = 1; j <= n; ++j) {
            const double offset = xpt(k, j) - xopt(j);
            sum = sum + offset * offset;
        }
        if (sum > distsq) {
            knew = k;
            distsq = sum;
        }
    }
    if (knew > 0) {
        dstep = std::max(std::min(TENTH * std::sqrt(distsq), HALF * delta), rho);
        dsq = dstep * dstep;
        goto shift_origin;
    }
    if (ratio > ZERO) goto trust_region_step;
    if (std::max(delta, dnorm) > rho) goto trust_region_step;

reduce_rho:
    if (rho > rhoend) {
        delta = HALF * rho;
        ratio = rho / rhoend;
        if (ratio <= 16.0) {
            rho = rhoend;
        } else if (ratio <= 250.0) {
            rho = std::sqrt(ratio) * rhoend;
        } else {
            rho = TENTH * rho;
        }
        delta = std::max(delta, rho);
        if (iprint >= 2) {
            if (iprint >= 3) FormattedWrite out(FORMAT_SEPARATOR);
            FormattedWrite(FORMAT_NEW_RHO) << rho << nf;
            FormattedWrite out(FORMAT_LEAST_VALUE);
            out << fopt;
            for (fortran_integer i = 1; i <= n; ++i) out << xbase(i) + xopt(i);
        }
        goto new_rho_stage;
    }

    // The last trust-region step was too short to try: evaluate it anyway
    // before returning.
    if (knew == -1) goto new_point;

finish:
    if (fopt <= f) {
        // XOPT is set only once the initial points are all evaluated.
        for (fortran_integer i = 1; i <= n; ++i)
            x(i) = xbase(i) + (initialPointsDone ? xopt(i) : xpt(kopt, i));
        f = fopt;
    }
    if (iprint > 0) {
        FormattedWrite(FORMAT_RETURN) << nf;
        FormattedWrite out(FORMAT_LEAST_VALUE);
        out << f;
        for (fortran_integer i = 1; i <= n; ++i) out << x(i);
    }
    return 0;
}
