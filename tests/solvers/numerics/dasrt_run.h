// A ddasrt_ problem with its work arrays, run like the published
// demonstration program: continue after every return, record the roots.
#pragma once

#include <vector>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddasrt.h"

// Holds everything one ddasrt_ integration needs between calls. The caller sets t, y, yprime, the
// tolerances and any INFO options, then uses call or runTo. Each call writes the new state back
// into the same members, so the next one continues from there; runTo also collects the roots met
// on the way.
struct DasrtStatistics {
    fortran_integer steps, residuals, jacobians, errorTestFailures, convergenceFailures, rootCalls;
};

// A snapshot by value, since the next call overwrites y, yprime and jroot.
struct DasrtRoot {
    double t;
    std::vector<fortran_integer> jroot;
    std::vector<double> y, yprime;
};

class DasrtRun {
public:
    DasrtRun(fortran_integer neq, fortran_integer ng, DasslResidualFn res, DasrtRootFn g,
             DasslJacobianFn jac = nullptr)
        : neq(neq), ng(ng), res(res), g(g), jac(jac), y(neq), yprime(neq), rtol(neq), atol(neq), info(15, 0),
          lrw(50 + 9 * neq + neq * neq + 3 * (ng > 0 ? ng : 0) + 2 * (neq + 1)), liw(20 + neq), rwork(lrw, 0.0),
          iwork(liw, 0), jroot(ng > 0 ? ng : 1, 0) {}

    // One call towards TOUT.
    fortran_integer call(double out) {
        tout = out;
        ddasrt_(res, &neq, &t, y.data(), yprime.data(), &tout, info.data(), rtol.data(), atol.data(), &idid,
                rwork.data(), &lrw, iwork.data(), &liw, rpar.data(), ipar.data(), jac, g, &ng, jroot.data());
        return idid;
    }

    // Calls towards TOUT, continuing through roots; the last IDID.
    fortran_integer runTo(double out) {
        for (;;) {
            // IDID 4 reports a root before TOUT, so the same TOUT is tried again; any other value,
            // failures included, ends the loop.
            if (call(out) != 4) return idid;
            roots.push_back({t, std::vector<fortran_integer>(jroot.begin(), jroot.begin() + ng), y, yprime});
        }
    }

    DasrtStatistics statistics() const {
        using namespace dassl_slot;
        return {iwork[kSteps - 1],
                iwork[kResidualCalls - 1],
                iwork[kJacobianCalls - 1],
                iwork[kErrorTestFailures - 1],
                iwork[kConvergenceFailures - 1],
                iwork[kRootFunctionCalls - 1]};
    }

    // Slots are numbered from 1 as in Fortran, hence the shift by one in these accessors.
    fortran_integer& infoAt(fortran_integer slot) { return info[slot - 1]; }
    fortran_integer& iworkAt(fortran_integer slot) { return iwork[slot - 1]; }
    double& rworkAt(fortran_integer slot) { return rwork[slot - 1]; }

    // Members are initialized in the order declared here, so neq and ng must precede the vectors,
    // and lrw and liw must precede rwork and iwork, whose sizes they give. For neq = ng = 1, lrw
    // is 50 + 9 + 1 + 3 + 4 = 67.
    fortran_integer neq, ng;
    DasslResidualFn res;
    DasrtRootFn g;
    DasslJacobianFn jac;
    double t = 0.0, tout = 0.0;
    fortran_integer idid = 0;
    std::vector<double> y, yprime, rtol, atol;
    std::vector<fortran_integer> info;
    fortran_integer lrw, liw;
    std::vector<double> rwork;
    std::vector<fortran_integer> iwork, jroot;
    std::vector<double> rpar = std::vector<double>(1, 0.0);
    std::vector<fortran_integer> ipar = std::vector<fortran_integer>(1, 0);
    std::vector<DasrtRoot> roots;
};
