// update_: revises the inverse H of the NEWUOA interpolation system when
// interpolation point KNEW moves. H is held as BMAT (NDIM x N, its last N
// columns) and as ZMAT diag(s) ZMAT' (ZMAT: NPT x (NPT-N-1)) for its
// leading NPT x NPT block, s(j) = -1 for the columns j < IDZ and +1 for
// the others. Rotations within each sign group first leave row KNEW of
// ZMAT nonzero in column 1 and at most one more column; then the update
// formula with VLAG (H times Wcheck plus the KOPT-th unit vector; element
// KNEW is reduced by 1 here) and BETA is applied, and IDZ and the column
// order are kept consistent with the signs. W (NDIM) is scratch: the
// KNEW-th column of H.
#include <cmath>

#include "solvers/numerics/minimizer_arrays.h"
#include "solvers/numerics/newuoa_steps.h"

using minimizer_arrays::Matrix1;
using minimizer_arrays::Vector1;

namespace {

constexpr double ONE = 1.0;
constexpr double ZERO = 0.0;

}  // namespace

int update_(fortran_integer* n_, fortran_integer* npt_, double* bmat_, double* zmat_, fortran_integer* idz,
            fortran_integer* ndim_, double* vlag_, double* beta_, fortran_integer* knew_, double* w_) {
    static fortran_integer nptm, jl, ja, jb, jp, iflag;
    static double temp, tempa, tempb, alpha, tau, tausq, denom, scala, scalb;

    const fortran_integer n = *n_;
    const fortran_integer npt = *npt_;
    const fortran_integer knew = *knew_;
    const double beta = *beta_;
    Vector1 vlag(vlag_), w(w_);
    Matrix1 bmat(bmat_, *ndim_), zmat(zmat_, npt);

    nptm = npt - n - 1;

    // Rotations that gather row KNEW into column 1 (the -1 group, or the
    // only group) and column JL (the first column of the +1 group).
    jl = 1;
    for (fortran_integer j = 2; j <= nptm; ++j) {
        if (j == *idz) {
            jl = *idz;
        } else if (zmat(knew, j) != ZERO) {
            temp = std::sqrt(zmat(knew, jl) * zmat(knew, jl) + zmat(knew, j) * zmat(knew, j));
            tempa = zmat(knew, jl) / temp;
            tempb = zmat(knew, j) / temp;
            for (fortran_integer i = 1; i <= npt; ++i) {
                temp = tempa * zmat(i, jl) + tempb * zmat(i, j);
                zmat(i, j) = tempa * zmat(i, j) - tempb * zmat(i, jl);
                zmat(i, jl) = temp;
            }
            zmat(knew, j) = ZERO;
        }
    }

    // W: the KNEW-th column of the leading block of H.
    tempa = zmat(knew, 1);
    if (*idz >= 2) tempa = -tempa;
    if (jl > 1) tempb = zmat(knew, jl);
    for (fortran_integer i = 1; i <= npt; ++i) {
        w(i) = tempa * zmat(i, 1);
        if (jl > 1) w(i) = w(i) + tempb * zmat(i, jl);
    }
    alpha = w(knew);
    tau = vlag(knew);
    tausq = tau * tau;
    denom = alpha * beta + tausq;
    vlag(knew) = vlag(knew) - ONE;

    // The update of ZMAT.
    iflag = 0;
    if (jl == 1) {
        // The block's term s z z' becomes (s/DENOM) u u' with
        // u = TAU z - ZMAT(KNEW,1) (VLAG - e_KNEW): the new column is
        // u/sqrt(|DENOM|) and changes its group exactly when DENOM < 0.
        // (The published form scales VLAG by the signed TEMPA of W, wrong
        // for a column of the -1 group, and tests the square root, which
        // is never negative, so that the sign could never change.)
        temp = std::sqrt(std::fabs(denom));
        tempb = zmat(knew, 1) / temp;
        tempa = tau / temp;
        for (fortran_integer i = 1; i <= npt; ++i) zmat(i, 1) = tempa * zmat(i, 1) - tempb * vlag(i);
        if (*idz == 1 && denom < ZERO) {
            *idz = 2;
        } else if (*idz >= 2 && denom < ZERO) {
            iflag = 1;
        }
    } else {
        ja = 1;
        if (beta >= ZERO) ja = jl;
        jb = jl + 1 - ja;
        temp = zmat(knew, jb) / denom;
        tempa = temp * beta;
        tempb = temp * tau;
        temp = zmat(knew, ja);
        scala = ONE / std::sqrt(std::fabs(beta) * temp * temp + tausq);
        scalb = scala * std::sqrt(std::fabs(denom));
        for (fortran_integer i = 1; i <= npt; ++i) {
            zmat(i, ja) = scala * (tau * zmat(i, ja) - temp * vlag(i));
            zmat(i, jb) = scalb * (zmat(i, jb) - tempa * w(i) - tempb * vlag(i));
        }
        if (denom <= ZERO) {
            if (beta < ZERO) *idz = *idz + 1;
            if (beta >= ZERO) iflag = 1;
        }
    }

    // Column 1 has moved to the +1 group: swap it with the last column of
    // the -1 group.
    if (iflag == 1) {
        *idz = *idz - 1;
        for (fortran_integer i = 1; i <= npt; ++i) {
            temp = zmat(i, 1);
            zmat(i, 1) = zmat(i, *idz);
            zmat(i, *idz) = temp;
        }
    }

    // The update of BMAT, keeping its lower N x N block symmetric.
    for (fortran_integer j = 1; j <= n; ++j) {
        jp = npt + j;
        w(jp) = bmat(knew, j);
        tempa = (alpha * vlag(jp) - tau * w(jp)) / denom;
        tempb = (-beta * w(jp) - tau * vlag(jp)) / denom;
        for (fortran_integer i = 1; i <= jp; ++i) {
            bmat(i, j) = bmat(i, j) + tempa * vlag(i) + tempb * w(i);
            if (i > npt) bmat(jp, i - npt) = bmat(i, j);
        }
    }
    return 0;
}
