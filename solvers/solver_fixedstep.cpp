// Fixed-step integration with zero-crossing location by bisection.
#include "solvers/solver_fixedstep.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/solver_loop_helpers.h"

namespace {
constexpr double kBisectionWidthInHystereses = 100.0;
}

FixedStepSolver::FixedStepSolver(FixedStepStateUpdateFcn* strategy)
    : strategy(strategy), zcOld(nullptr), zcNew(nullptr), jroot(nullptr), x0(nullptr), dx0(nullptr) {}

FixedStepSolver::~FixedStepSolver() {
    delete strategy;
    releaseArrays();
}

// Nulling matters when init runs again and there are no zero crossings: it then allocates just x0
// and dx0, and the other three must not keep deleted addresses.
void FixedStepSolver::releaseArrays() {
    delete[] zcOld;
    delete[] zcNew;
    delete[] jroot;
    delete[] x0;
    delete[] dx0;
    zcOld = zcNew = x0 = dx0 = nullptr;
    jroot = nullptr;
}

bool FixedStepSolver::init(SIM_OPTIONS* runOptions) {
    options = runOptions;
    if (options->automaticOutput) {
        sim_error() << "Fixed step solvers does not support automatic number of interpolation points.";
        return false;
    }
    sim_DATA* data = globalData;
    dropSensitivityParameters("Fixed step solvers");
    releaseArrays();
    x0 = new double[data->nStates]();
    dx0 = new double[data->nStates]();
    nZeroCrossing = data->nZeroCrossing;
    if (nZeroCrossing > 0) {
        zcOld = new double[nZeroCrossing]();
        zcNew = new double[nZeroCrossing]();
        jroot = new int[nZeroCrossing]();
    }
    return strategy->init(options);
}

void FixedStepSolver::zeroCrossingsInto(double* values) {
    sim_DATA* data = globalData;
    function_zeroCrossing(nullptr, &data->time, data->states, nullptr, values, nullptr, nullptr);
}

// States at t by one step of the rule from the step start, and the model
// evaluated there.
void FixedStepSolver::stepFromStart(double t, double t0) {
    strategy->calculateNewStates(t, t - t0, x0, dx0);
    globalData->time = t;
    functionODE();
}

// Takes the whole step to tout first and compares signs at both ends; bisection starts when a sign
// has changed, so a step without a crossing costs one state update. A failing update, in the step
// or in a probe, ends as SOLVE_FAILED.
int FixedStepSolver::solve(const double& tout, SOLVERCALL, const double&) {
    sim_DATA* data = globalData;
    try {
        const double t0 = data->time;
        const double h = tout - t0;
        // Refreshes the derivatives for the current states, so that dx0 matches x0; every probe of
        // the bisection restarts from this pair.
        functionODE();
        std::copy(data->states, data->states + data->nStates, x0);
        std::copy(data->statesDerivatives, data->statesDerivatives + data->nStates, dx0);
        if (nZeroCrossing > 0) zeroCrossingsInto(zcOld);

        strategy->calculateNewStates(tout, h, x0, dx0);
        data->time = tout;
        functionODE();

        if (nZeroCrossing > 0) {
            zeroCrossingsInto(zcNew);
            if (updateRootInfo()) {
                data->time = findZC(t0, t0, tout);
                // The last probe may have been a midpoint without a crossing, which leaves states,
                // zcNew and jroot short of the root. One more step to the returned time makes them
                // fit, so getRootInfo reports the functions that crossed there.
                stepFromStart(data->time, t0);
                zeroCrossingsInto(zcNew);
                updateRootInfo();
                return SOLVE_ROOT_FOUND;
            }
        }
    } catch (const UpdateFcnError&) {
        return SOLVE_FAILED;
    }
    data->time = tout;
    return SOLVE_TOUT_REACHED;
}

void FixedStepSolver::getRootInfo(long* flags) {
    for (long i = 0; i < nZeroCrossing; ++i) flags[i] = jroot[i];
}

bool FixedStepSolver::updateRootInfo() {
    bool crossed = false;
    for (long i = 0; i < nZeroCrossing; ++i) {
        // From -0.2 to 0.1 counts, from 0.3 to 0.1 does not. A value of 0 at the start counts for
        // either sign at the end.
        const bool changed = (zcOld[i] <= 0 && zcNew[i] >= 0) || (zcOld[i] >= 0 && zcNew[i] <= 0);
        jroot[i] = changed ? 1 : 0;
        crossed = crossed || changed;
    }
    return crossed;
}

// Halves (tl, tr] until it is narrow enough or cannot be halved any more
// (the midpoint is not strictly inside, so a zero hysteresis ends too),
// keeping the half whose right end still shows a crossing against the
// values at the step start.
double FixedStepSolver::findZC(double t0, double tl, double tr) {
    // With a hysteresis of 1e-10 the target width is 1e-8, so a step of 0.01 takes 20 halvings.
    const double minimumWidth = kBisectionWidthInHystereses * options->eventHystersisEps;
    while (!(minimumWidth > std::fabs(tr - tl))) {
        const double mid = tl + 0.5 * (tr - tl);
        if (!(mid > tl && mid < tr)) break;
        stepFromStart(mid, t0);
        zeroCrossingsInto(zcNew);
        // Signs are compared with the step start, not with tl, so whenever the earlier half shows
        // a crossing at its end the search stays in that half.
        if (updateRootInfo())
            tr = mid;
        else
            tl = mid;
    }
    return tr;
}
