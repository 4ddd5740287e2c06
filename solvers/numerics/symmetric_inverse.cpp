// syminv_ and chola_: inverse and Cholesky factor of a packed symmetric
// positive semi-definite matrix (Applied Statistics algorithms AS 7 and
// AS 6), for the quadratic-surface fit of the simplex minimizer. Packed
// storage: the lower triangle row by row, element (i, j), j <= i, at
// position i*(i-1)/2 + j. A singular matrix gets a generalized inverse:
// the rows and columns of the zero pivots are zero.
#include <algorithm>
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/nelmead.h"

using minimizer_arrays::Vector1;

namespace {

constexpr double ZERO = 0.0;
constexpr double HALF = 0.5;
constexpr double ONE = 1.0;
constexpr double FIVE = 5.0;

// The unit roundoff of the arithmetic in use: the smallest power of two
// with 1 + eta > 1.
double unitRoundoff() {
    volatile double eta = HALF;
    while (ONE + eta * HALF > ONE) eta = eta * HALF;
    return eta;
}

}  // namespace

// Row by row of the factor (ICOL), element by element up to the diagonal
// (IROW): U(ICOL, IROW) = (A(ICOL, IROW) - sum_m U(ICOL, m) U(IROW, m)) /
// U(IROW, IROW). A diagonal within 5 times its rounding bound RSQ of zero
// is taken as zero (NULLTY counts them); R(ICOL) := RSQ / W for the others.
int chola_(double* a_, fortran_integer* n_, double* u_, fortran_integer* nullty, fortran_integer* ifault,
           double* rmax, double* r_) {
    static double eta, w, rsq;
    static fortran_integer j, k, l, m;

    const fortran_integer n = *n_;
    Vector1 a(a_), u(u_), r(r_);

    eta = unitRoundoff();
    *ifault = 1;
    if (n <= 0) return 0;
    *ifault = 2;
    *nullty = 0;
    *rmax = eta;
    r(1) = eta;
    j = 1;
    k = 0;
    for (fortran_integer icol = 1; icol <= n; ++icol) {
        l = 0;
        for (fortran_integer irow = 1; irow <= icol; ++irow) {
            k = k + 1;
            w = a(k);
            if (irow == icol) rsq = (w * eta) * (w * eta);
            m = j;
            for (fortran_integer i = 1; i < irow; ++i) {
                l = l + 1;
                w = w - u(l) * u(m);
                if (irow == icol) {
                    const double term = u(l) * u(l) * r(i);
                    rsq = rsq + term * term;
                }
                m = m + 1;
            }
            l = l + 1;
            if (irow == icol) break;
            if (u(l) != ZERO) {
                u(k) = w / u(l);
            } else {
                u(k) = ZERO;
                if (std::fabs(w) > std::fabs(*rmax * a(k))) return 0;
            }
        }
        // The diagonal element of row ICOL.
        rsq = std::sqrt(rsq);
        if (std::fabs(w) <= FIVE * rsq) {
            u(k) = ZERO;
            *nullty = *nullty + 1;
        } else {
            if (w < ZERO) return 0;
            u(k) = std::sqrt(w);
            r(icol) = rsq / w;
            *rmax = std::max(*rmax, r(icol));
        }
        j = j + icol;
    }
    *ifault = 0;
    return 0;
}

// From the factor U, the inverse U'^-1 U^-1 is formed in place, column by
// column from the last: W holds column IROW of U from the diagonal down,
// and each element of column IROW of the inverse at or below the diagonal
// follows from the later columns already done.
int syminv_(double* a, fortran_integer* n_, double* c_, double* w_, fortran_integer* nullty, fortran_integer* ifault,
            double* rmax) {
    static fortran_integer nn, irow, ndiag, icol, jcol, mdiag, k, l;
    static double x;

    const fortran_integer n = *n_;
    Vector1 c(c_), w(w_);

    *ifault = 1;
    if (n <= 0) return 0;
    *ifault = 0;
    chola_(a, n_, c_, nullty, ifault, rmax, w_);
    if (*ifault != 0) return 0;

    nn = (n * (n + 1)) / 2;
    ndiag = nn;
    for (irow = n; irow >= 1; --irow) {
        if (c(ndiag) == ZERO) {
            // Zero pivot: its column of the generalized inverse is zero.
            l = ndiag;
            for (fortran_integer j = irow; j <= n; ++j) {
                c(l) = ZERO;
                l = l + j;
            }
        } else {
            l = ndiag;
            for (fortran_integer i = irow; i <= n; ++i) {
                w(i) = c(l);
                l = l + i;
            }
            icol = n;
            jcol = nn;
            mdiag = nn;
            for (;;) {
                l = jcol;
                x = ZERO;
                if (icol == irow) x = ONE / w(irow);
                k = n;
                while (k != irow) {
                    x = x - w(k) * c(l);
                    k = k - 1;
                    l = l - 1;
                    if (l > mdiag) l = l - k + 1;
                }
                c(l) = x / w(irow);
                if (icol == irow) break;
                mdiag = mdiag - icol;
                icol = icol - 1;
                jcol = jcol - 1;
            }
        }
        ndiag = ndiag - irow;
    }
    return 0;
}
