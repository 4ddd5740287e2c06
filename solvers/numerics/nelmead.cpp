// nelmead_: Nelder-Mead simplex minimization (MINIM, Applied Statistics
// algorithm AS 47 in its 1985 form) with the optional fit of a quadratic
// surface about the minimum found, which estimates the minimum of the
// quadratic and the inverse of the information matrix.
//
// Work storage (static, sized from NOP at each call; NAP = the number of
// parameters with a non-zero step, NP1 = NAP + 1):
//   G (NP1 x NOP)  the simplex, one vertex per row; in the fit, rows 1..NAP
//                  become the direction matrix Q (vertex i+1 minus vertex 1)
//   H (NP1)        the values at the vertices; in the fit, B^-1 times AVAL
//   PBAR, PSTAR, PSTST (NOP)  centroid, reflected point, expanded or
//                  contracted point
//   AVAL (NOP)     fit: values at the edge midpoints, then half-gradients
//   PMIN (NOP)     fit: minimum of the quadratic
//   TEMP (NOP)     scratch of syminv_
//   BMAT, VC (NOP(NOP+1)/2)  packed symmetric matrices: half the estimated
//                  second derivatives and their inverse; the inverse
//                  information matrix, then its correlations
#include <algorithm>
#include <cmath>
#include <vector>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/minimizer_print.h"
#include "solvers/numerics/nelmead.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;
using minimizer_print::FormattedWrite;

namespace {

constexpr double ZERO = 0.0;
constexpr double HALF = 0.5;
constexpr double REFLECTION = 1.0;
constexpr double CONTRACTION = 0.5;
constexpr double EXPANSION = 2.0;
constexpr fortran_integer COLUMNS_PER_BLOCK = 6;  // matrix print layout

const char FORMAT_HEADING[] =
    "(\002 Progress Report every\002,i4,\002 function evaluations\002/"
    "\002 EVAL.   FUNC.VALUE.\002,10x,\002PARAMETER VALUES\002)";
const char FORMAT_PROGRESS[] = "(/1x,i4,2x,g12.5,2x,5g11.4,3(/21x,5g11.4))";
const char FORMAT_OVER_BUDGET[] = "(\002 No. of function evaluations > \002,i5)";
const char FORMAT_RMS[] = "(\002 RMS of function values of last simplex =\002,g14.6)";
const char FORMAT_CENTROID[] = "(\002 Centroid of last simplex =\002,4(/1x,6g13.5))";
const char FORMAT_CENTROID_VALUE[] = "(\002 Function value at centroid =\002,g14.6)";
const char FORMAT_EVIDENCE[] = "(/\002 EVIDENCE OF CONVERGENCE\002)";
const char FORMAT_MINIMUM_FOUND[] = "(//\002 Minimum found after\002,i5,\002 function evaluations\002)";
const char FORMAT_MINIMUM_AT[] = "(\002 Minimum at\002,4(/1x,6g13.6))";
const char FORMAT_MINIMUM_VALUE[] = "(\002 Function value at minimum =\002,g14.6)";
const char FORMAT_FIT_HEADING[] = "(/\002 Fitting quadratic surface about supposed minimum\002/)";
const char FORMAT_NOT_POSITIVE_DEFINITE[] =
    "(/\002 MATRIX OF ESTIMATED SECOND DERIVATIVES NOT +VE DEFN.\002/"
    "\002 MINIMUM PROBABLY NOT FOUND\002/)";
const char FORMAT_RESTART[] = "(/10x,\002Search restarting\002/)";
const char FORMAT_QUADRATIC_MINIMUM[] = "(\002 Minimum of quadratic surface =\002,g14.6,\002 at\002,4(/1x,6g13.5))";
const char FORMAT_QUADRATIC_WARNING[] =
    "(\002 IF THIS DIFFERS BY MUCH FROM THE MINIMUM ESTIMATED\002,1x,\002FROM THE MINIMIZATION,\002/"
    "\002 THE MINIMUM MAY BE FALSE &/OR THE INFORMATION MATRIX MAY BE\002,1x,\002INACCURATE\002/)";
const char FORMAT_RANK[] = "(\002 Rank of information matrix =\002,i3/\002 Inverse of information matrix:-\002)";
const char FORMAT_COVARIANCE_NOTE[] =
    "(/\002 If the function minimized was -LOG(LIKELIHOOD),\002/"
    "\002 this is the covariance matrix of the parameters.\002/"
    "\002 If the function was a sum of squares of residuals,\002/"
    "\002 this matrix must be multiplied by twice the estimated\002,1x,\002residual variance\002/"
    "\002 to obtain the covariance matrix.\002/)";
const char FORMAT_INFORMATION_MATRIX[] = "(\002 INFORMATION MATRIX:-\002/)";
const char FORMAT_CORRELATION_MATRIX[] = "(//\002 CORRELATION MATRIX:-\002)";
const char FORMAT_FURTHER_EVALUATIONS[] = "(/\002 A further\002,i4,\002 function evaluations have been used\002/)";
const char FORMAT_MATRIX_ROW[] = "(1x,6g13.5)";
const char FORMAT_BLOCK_END[] = "(/)";

// Position of element (i, j) of a packed symmetric matrix, either order.
fortran_integer packed(fortran_integer i, fortran_integer j) {
    if (j > i) std::swap(i, j);
    return (i * (i - 1)) / 2 + j;
}

// One write of a format followed by the values x(1..count).
void writeVector(const char* format, Vector1 x, fortran_integer count) {
    FormattedWrite out(format);
    for (fortran_integer i = 1; i <= count; ++i) out << x(i);
}

void writeProgress(fortran_integer neval, double value, Vector1 x, fortran_integer nop) {
    FormattedWrite out(FORMAT_PROGRESS);
    out << neval << value;
    for (fortran_integer i = 1; i <= nop; ++i) out << x(i);
}

// The lower triangle of a packed matrix of order n, in blocks of six
// columns, each block followed by an empty line.
void writePackedMatrix(Vector1 matrix, fortran_integer n) {
    for (fortran_integer first = 1; first <= n; first += COLUMNS_PER_BLOCK) {
        for (fortran_integer i = first; i <= n; ++i) {
            FormattedWrite out(FORMAT_MATRIX_ROW);
            const fortran_integer last = std::min(i, first + COLUMNS_PER_BLOCK - 1);
            for (fortran_integer j = first; j <= last; ++j) out << matrix(packed(i, j));
        }
        FormattedWrite end(FORMAT_BLOCK_END);
    }
}

bool allFinite(Vector1 x, fortran_integer count) {
    for (fortran_integer i = 1; i <= count; ++i)
        if (!std::isfinite(x(i))) return false;
    return true;
}

struct SimplexStorage {
    std::vector<double> g, h, pbar, pstar, pstst, aval, pmin, temp, bmat, vc;

    void size(fortran_integer nop) {
        const std::size_t n = static_cast<std::size_t>(nop);
        g.assign((n + 1) * n, ZERO);
        h.assign(n + 1, ZERO);
        for (std::vector<double>* v : {&pbar, &pstar, &pstst, &aval, &pmin, &temp}) v->assign(n, ZERO);
        bmat.assign(n * (n + 1) / 2, ZERO);
        vc.assign(n * (n + 1) / 2, ZERO);
    }
};

}  // namespace

int nelmead_(double* p_, double* step_, fortran_integer* nop_, double* func, fortran_integer* max_,
             fortran_integer* iprint_, double* stopcr_, fortran_integer* nloop_, fortran_integer* iquad_,
             double* simp_, double* var_, nelmead_objective functn, fortran_integer* ifault) {
    static SimplexStorage storage;
    static fortran_integer nap, np1, neval, loop, iflag, imax, imin, irow, nmore, irank, nullty, i1;
    static double hmax, hmin, hstar, hstst, hmean, hstd, savemn, a0, ymin, rmax, sum;

    const fortran_integer nop = *nop_;
    const fortran_integer maxEvaluations = *max_;
    const fortran_integer iprint = *iprint_;
    const double stopcr = *stopcr_;
    const fortran_integer nloop = *nloop_;
    Vector1 p(p_), step(step_), var(var_);

    if (iprint > 0) FormattedWrite(FORMAT_HEADING) << iprint;

    *ifault = 0;
    if (nop < 1) *ifault = 3;
    if (nloop < 1) *ifault = 4;
    if (*ifault != 0) return 0;

    nap = 0;
    for (fortran_integer i = 1; i <= nop; ++i)
        if (step(i) != ZERO) nap = nap + 1;
    neval = 0;
    loop = 0;
    iflag = 0;
    if (nap == 0) {
        functn(nop_, p_, func);
        return 0;
    }

    storage.size(nop);
    Matrix1 g(storage.g.data(), nop + 1);
    Vector1 h(storage.h.data()), pbar(storage.pbar.data()), pstar(storage.pstar.data()),
        pstst(storage.pstst.data()), aval(storage.aval.data()), pmin(storage.pmin.data()),
        temp(storage.temp.data()), bmat(storage.bmat.data()), vc(storage.vc.data());

    // Evaluates at x within a cycle, printing every IPRINT-th evaluation.
    auto evaluate = [&](Vector1 x, double* value) {
        functn(nop_, x.at(1), value);
        neval = neval + 1;
        if (iprint > 0 && neval % iprint == 0) writeProgress(neval, *value, x, nop);
    };
    // Vertex IMAX := x, free parameters only.
    auto replaceWorst = [&](Vector1 x, double value) {
        for (fortran_integer i = 1; i <= nop; ++i)
            if (step(i) != ZERO) g(imax, i) = x(i);
        h(imax) = value;
    };

initial_simplex:
    // P and P + STEP(i) e_i for every free parameter i.
    for (fortran_integer i = 1; i <= nop; ++i) g(1, i) = p(i);
    irow = 2;
    for (fortran_integer i = 1; i <= nop; ++i) {
        if (step(i) == ZERO) continue;
        for (fortran_integer j = 1; j <= nop; ++j) g(irow, j) = p(j);
        g(irow, i) = p(i) + step(i);
        irow = irow + 1;
    }
    np1 = nap + 1;
    for (fortran_integer i = 1; i <= np1; ++i) {
        for (fortran_integer j = 1; j <= nop; ++j) p(j) = g(i, j);
        functn(nop_, p_, &h(i));
        neval = neval + 1;
        if (iprint > 0) writeProgress(neval, h(i), p, nop);
    }

cycle:
    loop = loop + 1;
    imax = 1;
    imin = 1;
    hmax = h(1);
    hmin = h(1);
    for (fortran_integer i = 2; i <= np1; ++i) {
        if (h(i) > hmax) {
            imax = i;
            hmax = h(i);
        } else if (h(i) < hmin) {
            imin = i;
            hmin = h(i);
        }
    }

    // Centroid of the vertices other than the worst, and the reflection.
    for (fortran_integer i = 1; i <= nop; ++i) pbar(i) = ZERO;
    for (fortran_integer i = 1; i <= np1; ++i) {
        if (i == imax) continue;
        for (fortran_integer j = 1; j <= nop; ++j) pbar(j) = pbar(j) + g(i, j);
    }
    for (fortran_integer j = 1; j <= nop; ++j) pbar(j) = pbar(j) / static_cast<double>(nap);
    for (fortran_integer i = 1; i <= nop; ++i) pstar(i) = REFLECTION * (pbar(i) - g(imax, i)) + pbar(i);
    evaluate(pstar, &hstar);

    if (hstar < hmin) {
        // Better than the best: try going twice as far.
        for (fortran_integer i = 1; i <= nop; ++i) pstst(i) = EXPANSION * (pstar(i) - pbar(i)) + pbar(i);
        evaluate(pstst, &hstst);
        if (hstst < hmin) {
            replaceWorst(pstst, hstst);
        } else {
            replaceWorst(pstar, hstar);
        }
    } else {
        bool belowAnother = false;
        for (fortran_integer i = 1; i <= np1; ++i)
            if (i != imax && hstar < h(i)) belowAnother = true;
        if (belowAnother) {
            replaceWorst(pstar, hstar);
        } else {
            // No better than any other vertex: contract towards the
            // centroid, from the reflection when it improved on the worst.
            if (hstar <= hmax) {
                replaceWorst(pstar, hstar);
                hmax = hstar;
            }
            for (fortran_integer i = 1; i <= nop; ++i)
                pstst(i) = CONTRACTION * g(imax, i) + (1.0 - CONTRACTION) * pbar(i);
            evaluate(pstst, &hstst);
            if (hstst <= hmax) {
                replaceWorst(pstst, hstst);
            } else {
                // Shrink every vertex halfway towards the best.
                for (fortran_integer i = 1; i <= np1; ++i) {
                    if (i == imin) continue;
                    for (fortran_integer j = 1; j <= nop; ++j) {
                        if (step(j) != ZERO) g(i, j) = (g(i, j) + g(imin, j)) * HALF;
                        p(j) = g(i, j);
                    }
                    evaluate(p, &h(i));
                }
            }
        }
    }

    // Stopping test every NLOOP cycles: the spread of the simplex values.
    if (loop < nloop) goto cycle;
    hmean = ZERO;
    for (fortran_integer i = 1; i <= np1; ++i) hmean = hmean + h(i);
    hmean = hmean / static_cast<double>(np1);
    hstd = ZERO;
    for (fortran_integer i = 1; i <= np1; ++i) hstd = hstd + (h(i) - hmean) * (h(i) - hmean);
    hstd = std::sqrt(hstd / static_cast<double>(np1));
    if (hstd > stopcr && neval <= maxEvaluations) {
        iflag = 0;
        loop = 0;
        goto cycle;
    }

    // The centroid of the whole simplex and its value.
    for (fortran_integer i = 1; i <= nop; ++i) {
        if (step(i) == ZERO) continue;
        p(i) = ZERO;
        for (fortran_integer j = 1; j <= np1; ++j) p(i) = p(i) + g(j, i);
        p(i) = p(i) / static_cast<double>(np1);
    }
    evaluate(p, func);

    if (neval > maxEvaluations) {
        *ifault = 1;
        if (iprint < 0) return 0;
        FormattedWrite(FORMAT_OVER_BUDGET) << maxEvaluations;
        FormattedWrite(FORMAT_RMS) << hstd;
        writeVector(FORMAT_CENTROID, p, nop);
        FormattedWrite(FORMAT_CENTROID_VALUE) << *func;
        return 0;
    }
    if (iprint >= 0) {
        { FormattedWrite evidence(FORMAT_EVIDENCE); }
        writeVector(FORMAT_CENTROID, p, nop);
        FormattedWrite(FORMAT_CENTROID_VALUE) << *func;
    }

    // Converged when two successive tests agree on the mean within STOPCR.
    if (iflag == 0) {
        iflag = 1;
        savemn = hmean;
        loop = 0;
        goto cycle;
    }
    if (std::fabs(savemn - hmean) >= stopcr) {
        savemn = hmean;
        loop = 0;
        goto cycle;
    }
    if (iprint >= 0) {
        FormattedWrite(FORMAT_MINIMUM_FOUND) << neval;
        writeVector(FORMAT_MINIMUM_AT, p, nop);
        FormattedWrite(FORMAT_MINIMUM_VALUE) << *func;
    }
    if (*iquad_ < 1) return 0;

    // Quadratic surface fit about P.
    if (iprint >= 0) FormattedWrite fitHeading(FORMAT_FIT_HEADING);
    hmin = *func;
    nmore = 0;

    // Expand each vertex away from P until its value differs from FUNC by
    // at least SIMP, so that rounding does not swamp the differences. A
    // vertex that has overflowed stops (a flat function would expand
    // forever).
    for (fortran_integer i = 1; i <= np1; ++i) {
        while (std::fabs(h(i) - *func) < *simp_) {
            for (fortran_integer j = 1; j <= nop; ++j) {
                if (step(j) != ZERO) g(i, j) = 2.0 * g(i, j) - p(j);
                pstst(j) = g(i, j);
            }
            functn(nop_, pstst.at(1), &h(i));
            nmore = nmore + 1;
            neval = neval + 1;
            if (h(i) < hmin) {
                hmin = h(i);
                if (iprint >= 0) writeProgress(neval, hmin, pstst, nop);
            }
            if (!allFinite(pstst, nop)) break;
        }
    }

    // Values at the midpoints of the edges from vertex 1 and between the
    // other vertices: half the second derivatives in BMAT, then half the
    // first derivatives in AVAL.
    for (fortran_integer i = 1; i <= nap; ++i) {
        i1 = i + 1;
        for (fortran_integer j = 1; j <= nop; ++j) pstar(j) = (g(1, j) + g(i1, j)) * HALF;
        functn(nop_, pstar.at(1), &aval(i));
        nmore = nmore + 1;
        neval = neval + 1;
    }
    a0 = h(1);
    for (fortran_integer i = 2; i <= nap; ++i) {
        for (fortran_integer j = 1; j < i; ++j) {
            for (fortran_integer k = 1; k <= nop; ++k) pstst(k) = (g(i + 1, k) + g(j + 1, k)) * HALF;
            functn(nop_, pstst.at(1), &hstst);
            nmore = nmore + 1;
            neval = neval + 1;
            bmat(packed(i, j)) = 2.0 * (hstst + a0 - aval(i) - aval(j));
        }
    }
    for (fortran_integer i = 1; i <= nap; ++i) bmat(packed(i, i)) = 2.0 * (h(i + 1) + a0 - 2.0 * aval(i));
    for (fortran_integer i = 1; i <= nap; ++i) aval(i) = 2.0 * aval(i) - (h(i + 1) + 3.0 * a0) * HALF;

    // PMIN := vertex 1; the rows of G become the directions Q.
    for (fortran_integer j = 1; j <= nop; ++j) pmin(j) = g(1, j);
    for (fortran_integer i = 1; i <= nap; ++i)
        for (fortran_integer j = 1; j <= nop; ++j) g(i, j) = g(i + 1, j) - pmin(j);

    syminv_(bmat.at(1), &nap, bmat.at(1), temp.at(1), &nullty, ifault, &rmax);
    if (*ifault != 0) {
        if (iprint >= 0) FormattedWrite notDefinite(FORMAT_NOT_POSITIVE_DEFINITE);
        *ifault = 2;
        if (neval > maxEvaluations) return 0;
        FormattedWrite restart(FORMAT_RESTART);
        for (fortran_integer i = 1; i <= nop; ++i) step(i) = HALF * step(i);
        goto initial_simplex;
    }
    irank = nap - nullty;

    // Minimum of the quadratic: PMIN - Q' B^-1 AVAL, value A0 - AVAL' B^-1 AVAL.
    for (fortran_integer i = 1; i <= nap; ++i) {
        h(i) = ZERO;
        for (fortran_integer j = 1; j <= nap; ++j) h(i) = h(i) + bmat(packed(i, j)) * aval(j);
    }
    ymin = ZERO;
    for (fortran_integer i = 1; i <= nap; ++i) ymin = ymin + h(i) * aval(i);
    ymin = a0 - ymin;
    for (fortran_integer i = 1; i <= nop; ++i) {
        pstst(i) = ZERO;
        for (fortran_integer j = 1; j <= nap; ++j) pstst(i) = pstst(i) + h(j) * g(j, i);
    }
    for (fortran_integer i = 1; i <= nop; ++i) pmin(i) = pmin(i) - pstst(i);
    if (iprint >= 0) {
        FormattedWrite out(FORMAT_QUADRATIC_MINIMUM);
        out << ymin;
        for (fortran_integer i = 1; i <= nop; ++i) out << pmin(i);
    }
    if (iprint >= 0) FormattedWrite warning(FORMAT_QUADRATIC_WARNING);

    // Inverse information matrix VC = Q' B^-1 Q / 2 over all parameters.
    for (fortran_integer i = 1; i <= nop; ++i) {
        for (fortran_integer j = 1; j <= nap; ++j) {
            h(j) = ZERO;
            for (fortran_integer k = 1; k <= nap; ++k) h(j) = h(j) + bmat(packed(j, k)) * g(k, i) * HALF;
        }
        for (fortran_integer l = i; l <= nop; ++l) {
            sum = ZERO;
            for (fortran_integer k = 1; k <= nap; ++k) sum = sum + h(k) * g(k, l);
            vc(packed(l, i)) = sum;
        }
    }
    for (fortran_integer i = 1; i <= nop; ++i) var(i) = vc(packed(i, i));
    if (iprint < 0) return 0;

    FormattedWrite(FORMAT_RANK) << irank;
    writePackedMatrix(vc, nop);
    { FormattedWrite note(FORMAT_COVARIANCE_NOTE); }
    syminv_(vc.at(1), &nap, bmat.at(1), temp.at(1), &nullty, ifault, &rmax);
    { FormattedWrite title(FORMAT_INFORMATION_MATRIX); }
    writePackedMatrix(bmat, nop);

    // Correlations: scale by the reciprocal standard deviations.
    for (fortran_integer i = 1; i <= nop; ++i) {
        const fortran_integer ii = packed(i, i);
        vc(ii) = vc(ii) > ZERO ? 1.0 / std::sqrt(vc(ii)) : ZERO;
    }
    for (fortran_integer i = 2; i <= nop; ++i)
        for (fortran_integer j = 1; j < i; ++j) {
            const fortran_integer ij = packed(i, j);
            vc(ij) = vc(ij) * vc(packed(i, i)) * vc(packed(j, j));
        }
    for (fortran_integer i = 1; i <= nop; ++i) {
        const fortran_integer ii = packed(i, i);
        if (vc(ii) != ZERO) vc(ii) = 1.0;
    }
    { FormattedWrite title(FORMAT_CORRELATION_MATRIX); }
    writePackedMatrix(vc, nop);
    FormattedWrite(FORMAT_FURTHER_EVALUATIONS) << nmore;
    return 0;
}
