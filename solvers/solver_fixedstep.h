// The fixed-step solver behind the methods "explicit-euler",
// "heuns-method" and "rk4": one step of its state-update rule per call,
// with bisection onto the first sign change of a zero-crossing function.
#pragma once

#include "runtime/options.h"
#include "runtime/solver_interface.h"
#include "solvers/fixedstep_state_update.h"

class FixedStepSolver : public SolverInterface {
public:
    // Takes ownership of strategy.
    explicit FixedStepSolver(FixedStepStateUpdateFcn* strategy);
    ~FixedStepSolver() override;
    FixedStepSolver(const FixedStepSolver&) = delete;
    FixedStepSolver& operator=(const FixedStepSolver&) = delete;

    // Refuses automatic output; drops sensitivity parameters (no
    // sensitivity arrays exist with these methods).
    bool init(SIM_OPTIONS* options) override;
    void postInitialize() override {}
    // One step from the record's time to tout: SOLVE_TOUT_REACHED, or
    // SOLVE_ROOT_FOUND with time and states at the located crossing, or
    // SOLVE_FAILED. The call kind and tstop are not used.
    int solve(const double& tout, SOLVERCALL call, const double& tstop) override;
    // flags[i] = 1 for every function that changed sign in the last step.
    void getRootInfo(long* flags) override;

    // The right end of a bisection interval of width below
    // 100 * eventHystersisEps that holds the crossing in (tl, tr]; each
    // probe is a fresh step from the step start t0.
    double findZC(double t0, double tl, double tr);
    // Compares zcOld with zcNew into jroot; true when any function crossed
    // (a value of exactly 0 at either end counts).
    bool updateRootInfo();

private:
    void releaseArrays();
    void zeroCrossingsInto(double* values);
    void stepFromStart(double t, double t0);

    FixedStepStateUpdateFcn* strategy;
    SIM_OPTIONS* options = nullptr;
    double* zcOld;
    double* zcNew;
    int* jroot;
    double* x0;
    double* dx0;
    long nZeroCrossing = 0;
};
