// The solver contract the main loop drives, its call kinds and step
// results.
#pragma once

#include "runtime/options.h"

class SolverInterface {
public:
    enum SOLVERCALL { SOLVERCALL_CONTINUE = 1, SOLVERCALL_RESTART = 2 };

    virtual ~SolverInterface() = default;
    virtual bool init(SIM_OPTIONS* options) = 0;
    virtual void postInitialize() = 0;
    virtual int solve(const double& tout, SOLVERCALL call, const double& tstop) = 0;
    virtual void getRootInfo(long* flags) = 0;
    // Called before a continuation after an event that left the states
    // alone: a solver that keeps zero-crossing values from before the event
    // takes them anew at the current time, so that the jump of a relation at
    // the event is not found as a new crossing.
    virtual void refreshRootValues() {}

    // atol[i] = tol * |nominal value of state i|, 1 standing for a missing
    // or zero nominal value.
    void setUpAbsTolerance(double tol, double* atol);
};

constexpr int SOLVE_STEP_TAKEN = 1;
constexpr int SOLVE_TOUT_REACHED = 2;
constexpr int SOLVE_ROOT_FOUND = 3;
constexpr int SOLVE_FAILED = 4;
