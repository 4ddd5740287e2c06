// A test solver for model unit A that integrates exactly: between events
// the unit's inputs are constant, so Omega.y is linear and Fi.y quadratic
// in time, and every zero-crossing function falls with slope -1.
#pragma once

#include <functional>
#include <vector>

#include "runtime/solver_interface.h"

class ExactVelmo4Solver : public SolverInterface {
public:
    bool init(SIM_OPTIONS*) override;
    void postInitialize() override {}
    int solve(const double& tout, SOLVERCALL call, const double& tstop) override;
    void getRootInfo(long* flags) override;

    int solveCalls = 0;
    int restarts = 0;
    // Called at the start of every step; returning false fails the step.
    std::function<bool()> beforeStep;

private:
    std::vector<long> rootFlags;
};
