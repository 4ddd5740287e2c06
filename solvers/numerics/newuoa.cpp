// newuoa_: checks NPT and cuts the caller's workspace into the arrays of
// the main iteration newuob_.
//
// Workspace w, consecutive arrays (NP = N+1, NPTM = NPT-NP, NDIM = NPT+N):
//   XBASE (N)        origin shift; all points are displacements from it
//   XOPT (N)         best point so far
//   XNEW (N)         point of the current evaluation
//   XPT (NPT x N)    interpolation points, one per row
//   FVAL (NPT)       objective values at the interpolation points
//   GQ (N)           model gradient at XBASE
//   HQ (N*NP/2)      explicit model second derivatives, packed upper triangle
//   PQ (NPT)         parameters of the implicit second derivatives
//   BMAT (NDIM x N)  last N columns of the inverse interpolation matrix H
//   ZMAT (NPT x NPTM) factor of the leading NPT x NPT block of H
//   D (N)            trial step
//   VLAG (NDIM)      Lagrange function values at the new point, then B*d
//   W (11*NDIM)      scratch of the main iteration and its routines
#include "solvers/numerics/newuoa.h"

#include "solvers/numerics/minimizer_print.h"
#include "solvers/numerics/newuoa_steps.h"

namespace {

const char FORMAT_NPT_OUT_OF_RANGE[] =
    "(/4x,\002Return from NEWUOA because NPT is not in\002,\002 the required interval\002)";

}  // namespace

int newuoa_(fortran_integer* n, fortran_integer* npt, double* x, double* rhobeg, double* rhoend,
            fortran_integer* iprint, fortran_integer* maxfun, double* w, newuoa_objective calfun) {
    static fortran_integer np, nptm, ndim;
    static fortran_integer ixb, ixo, ixn, ixp, ifv, igq, ihq, ipq, ibmat, izmat, id, ivl, iw;

    np = *n + 1;
    nptm = *npt - np;
    if (*npt < *n + 2 || *npt > ((*n + 2) * np) / 2) {
        minimizer_print::FormattedWrite out(FORMAT_NPT_OUT_OF_RANGE);
        return 0;
    }
    ndim = *npt + *n;
    ixb = 1;
    ixo = ixb + *n;
    ixn = ixo + *n;
    ixp = ixn + *n;
    ifv = ixp + *n * *npt;
    igq = ifv + *npt;
    ihq = igq + *n;
    ipq = ihq + (*n * np) / 2;
    ibmat = ipq + *npt;
    izmat = ibmat + ndim * *n;
    id = izmat + *npt * nptm;
    ivl = id + *n;
    iw = ivl + ndim;

    auto part = [w](fortran_integer start) { return w + (start - 1); };
    newuob_(n, npt, x, rhobeg, rhoend, iprint, maxfun, part(ixb), part(ixo), part(ixn), part(ixp), part(ifv),
            part(igq), part(ihq), part(ipq), part(ibmat), part(izmat), &ndim, part(id), part(ivl), part(iw), calfun);
    return 0;
}
