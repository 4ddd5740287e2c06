// Gaussian elimination with partial pivoting for dense and band matrices,
// on the reference BLAS level-1 routines (see dlinpk.h for the layouts).
#include "solvers/numerics/dlinpk.h"

#include <algorithm>

#include "solvers/numerics/blas_lapack.h"
#include "solvers/numerics/one_based.h"

namespace {
// Each factorization overwrites the matrix with its triangular factors and records the row
// exchanges, and the matching solve replays them on the right-hand side. A solve therefore needs
// the factored matrix, the pivots and the same dimensions unchanged, but can be repeated for many
// right-hand sides. Elimination and substitution run down columns, so the BLAS calls work on
// contiguous elements with unit stride.
const fortran_integer kUnitStride = 1;
}

int dgefa_(double* a, fortran_integer* lda, fortran_integer* n, fortran_integer* ipvt, fortran_integer* info) {
    static fortran_integer j, k, l, length;
    static double t;
    const OneBasedMatrix A(a, *lda);
    const OneBased<fortran_integer> pivot(ipvt);

    *info = 0;
    for (k = 1; k <= *n - 1; ++k) {
        length = *n - k + 1;
        // idamax_ counts from 1 at the diagonal, so k - 1 turns its result into a row: at k = 3, a
        // result of 2 means row 4.
        l = idamax_(&length, A.at(k, k), &kUnitStride) + k - 1;
        pivot(k) = l;
        if (A(l, k) == 0.0) {
            // Already triangular from the diagonal down.
            *info = k;
            continue;
        }
        if (l != k) {
            t = A(l, k);
            A(l, k) = A(k, k);
            A(k, k) = t;
        }
        // Negated multipliers let elimination add: with pivot 4 and 2 below it, the stored value
        // is -0.5 and 2 - 0.5*4 = 0.
        t = -1.0 / A(k, k);
        length = *n - k;
        dscal_(&length, &t, A.at(k + 1, k), &kUnitStride);
        for (j = k + 1; j <= *n; ++j) {
            // Only columns from k on are exchanged; multipliers of earlier steps stay in place,
            // which is why dgesl_ must interleave exchanges with elimination.
            t = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = t;
            }
            daxpy_(&length, &t, A.at(k + 1, k), &kUnitStride, A.at(k + 1, j), &kUnitStride);
        }
    }
    pivot(*n) = *n;
    if (A(*n, *n) == 0.0) *info = *n;
    return 0;
}

int dgesl_(double* a, fortran_integer* lda, fortran_integer* n, fortran_integer* ipvt, double* b,
           fortran_integer* job) {
    static fortran_integer k, l, length;
    static double t;
    const OneBasedMatrix A(a, *lda);
    const OneBased<fortran_integer> pivot(ipvt);
    const OneBased<double> B(b);

    if (*job == 0) {
        // L*y = b, then U*x = y.
        for (k = 1; k <= *n - 1; ++k) {
            l = pivot(k);
            t = B(l);
            if (l != k) {
                B(l) = B(k);
                B(k) = t;
            }
            length = *n - k;
            daxpy_(&length, &t, A.at(k + 1, k), &kUnitStride, B.at(k + 1), &kUnitStride);
        }
        for (k = *n; k >= 1; --k) {
            B(k) = B(k) / A(k, k);
            t = -B(k);
            length = k - 1;
            daxpy_(&length, &t, A.at(1, k), &kUnitStride, B.at(1), &kUnitStride);
        }
        return 0;
    }
    // trans(U)*y = b, then trans(L)*x = y.
    for (k = 1; k <= *n; ++k) {
        length = k - 1;
        t = ddot_(&length, A.at(1, k), &kUnitStride, B.at(1), &kUnitStride);
        B(k) = (B(k) - t) / A(k, k);
    }
    // The steps of L are undone in reverse, so here the exchange comes after the dot product.
    for (k = *n - 1; k >= 1; --k) {
        length = *n - k;
        B(k) = B(k) + ddot_(&length, A.at(k + 1, k), &kUnitStride, B.at(k + 1), &kUnitStride);
        l = pivot(k);
        if (l != k) {
            t = B(l);
            B(l) = B(k);
            B(k) = t;
        }
    }
    return 0;
}

int dgbfa_(double* abd, fortran_integer* lda, fortran_integer* n, fortran_integer* ml, fortran_integer* mu,
           fortran_integer* ipvt, fortran_integer* info) {
    static fortran_integer i, j, k, l, m, mm, jz, ju, lm, lastInitialFill;
    static double t;
    const OneBasedMatrix ABD(abd, *lda);
    const OneBased<fortran_integer> pivot(ipvt);

    m = *ml + *mu + 1;
    *info = 0;

    // Clear the fill-in room of the first columns.
    lastInitialFill = std::min(*n, m) - 1;
    // Columns up to mu + 1 have no fill-in room inside the matrix. With ml = 2, mu = 1 and n >= 4,
    // only ABD(2, 3), the place of A(1, 3), is cleared here.
    for (jz = *mu + 2; jz <= lastInitialFill; ++jz) {
        for (i = m + 1 - jz; i <= *ml; ++i) ABD(i, jz) = 0.0;
    }
    jz = lastInitialFill;
    ju = 0;

    for (k = 1; k <= *n - 1; ++k) {
        // Clear the next fill-in column.
        ++jz;
        // Step k can reach no further than column k + m - 1, so clearing one column per step stays
        // just ahead of the elimination.
        if (jz <= *n && *ml >= 1) {
            for (i = 1; i <= *ml; ++i) ABD(i, jz) = 0.0;
        }
        lm = std::min(*ml, *n - k);
        const fortran_integer searchLength = lm + 1;
        l = idamax_(&searchLength, ABD.at(m, k), &kUnitStride) + m - 1;
        // l is a storage row, but the pivot is kept as a matrix row: m = 4, k = 3, l = 5 gives 4.
        pivot(k) = l + k - m;
        if (ABD(l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) {
            t = ABD(l, k);
            ABD(l, k) = ABD(m, k);
            ABD(m, k) = t;
        }
        t = -1.0 / ABD(m, k);
        dscal_(&lm, &t, ABD.at(m + 1, k), &kUnitStride);

        // Row elimination, indexing by columns.
        ju = std::min(std::max(ju, *mu + pivot(k)), *n);
        mm = m;
        for (j = k + 1; j <= ju; ++j) {
            // One column to the right, the same matrix row lies one storage row higher.
            --l;
            --mm;
            t = ABD(l, j);
            if (l != mm) {
                ABD(l, j) = ABD(mm, j);
                ABD(mm, j) = t;
            }
            daxpy_(&lm, &t, ABD.at(m + 1, k), &kUnitStride, ABD.at(mm + 1, j), &kUnitStride);
        }
    }
    pivot(*n) = *n;
    if (ABD(m, *n) == 0.0) *info = *n;
    return 0;
}

int dgbsl_(double* abd, fortran_integer* lda, fortran_integer* n, fortran_integer* ml, fortran_integer* mu,
           fortran_integer* ipvt, double* b, fortran_integer* job) {
    static fortran_integer k, l, m, lm, la, lb;
    static double t;
    const OneBasedMatrix ABD(abd, *lda);
    const OneBased<fortran_integer> pivot(ipvt);
    const OneBased<double> B(b);

    m = *mu + *ml + 1;
    if (*job == 0) {
        // With ml = 0 there are no multipliers and no exchanges, so L is the identity.
        if (*ml != 0) {
            for (k = 1; k <= *n - 1; ++k) {
                lm = std::min(*ml, *n - k);
                l = pivot(k);
                t = B(l);
                if (l != k) {
                    B(l) = B(k);
                    B(k) = t;
                }
                daxpy_(&lm, &t, ABD.at(m + 1, k), &kUnitStride, B.at(k + 1), &kUnitStride);
            }
        }
        for (k = *n; k >= 1; --k) {
            B(k) = B(k) / ABD(m, k);
            // After exchanges U can have ml + mu diagonals above the main one, hence m rather than
            // mu. For m = 4, k = 6: lm = 3, la = 1, lb = 3, pairing ABD(1..3, 6) with B(3..5).
            lm = std::min(k, m) - 1;
            la = m - lm;
            lb = k - lm;
            t = -B(k);
            daxpy_(&lm, &t, ABD.at(la, k), &kUnitStride, B.at(lb), &kUnitStride);
        }
        return 0;
    }
    for (k = 1; k <= *n; ++k) {
        lm = std::min(k, m) - 1;
        la = m - lm;
        lb = k - lm;
        t = ddot_(&lm, ABD.at(la, k), &kUnitStride, B.at(lb), &kUnitStride);
        B(k) = (B(k) - t) / ABD(m, k);
    }
    if (*ml != 0) {
        for (k = *n - 1; k >= 1; --k) {
            lm = std::min(*ml, *n - k);
            B(k) = B(k) + ddot_(&lm, ABD.at(m + 1, k), &kUnitStride, B.at(k + 1), &kUnitStride);
            l = pivot(k);
            if (l != k) {
                t = B(l);
                B(l) = B(k);
                B(k) = t;
            }
        }
    }
    return 0;
}
