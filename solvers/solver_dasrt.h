// The default solver "dassl": the model's ODE in residual form on the
// DASRT integrator with root finding.
#pragma once

#include "runtime/fortran_types.h"
#include "runtime/solver_interface.h"

class DASRTSolver : public SolverInterface {
public:
    DASRTSolver() = default;
    ~DASRTSolver() override;
    DASRTSolver(const DASRTSolver&) = delete;
    DASRTSolver& operator=(const DASRTSolver&) = delete;

    bool init(SIM_OPTIONS* options) override;
    void postInitialize() override {}
    int solve(const double& tout, SOLVERCALL call, const double& tstop) override;
    void getRootInfo(long* flags) override;
    // G0, the integrator's root-function values at the point its root
    // search has reached (the current time), taken with the model as it is now.
    void refreshRootValues() override;

    void storeSolverStat();
    // Whether the run may go on after the integrator returned *idid; may
    // turn a recoverable return into a continuation (IDID 1).
    bool continueWithDASSL(fortran_integer* idid);

    typedef int (*JacobianFn)(double* t, double* y, double* yprime, double* pd, double* cj, double* rpar,
                              fortran_integer* ipar);

private:
    SIM_OPTIONS* options = nullptr;
    fortran_integer info[15] = {};
    double* rtol = nullptr;
    double* atol = nullptr;
    fortran_integer ipar = 0;
    fortran_integer liw = 0;
    fortran_integer lrw = 0;
    fortran_integer* iwork = nullptr;
    double* rwork = nullptr;
    fortran_integer* jroot = nullptr;
    JacobianFn jac = nullptr;
    // The record's counts in the integrator's integer type.
    fortran_integer neq = 0;
    fortran_integer ng = 0;
};

int dummyJacobianDASSL(double* t, double* y, double* yprime, double* pd, double* cj, double* rpar,
                       fortran_integer* ipar);
int analyticJacobian(double* t, double* y, double* yprime, double* pd, double* cj, double* rpar,
                     fortran_integer* ipar);
int dasrtBandedPlacer(void* pd, int row, int col, double value);
