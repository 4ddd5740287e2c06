// One step of explicit Euler, Heun and classical Runge-Kutta on the
// current model data record.
#include "solvers/fixedstep_state_update.h"

#include <algorithm>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"

// Computes the states at the end of one step from the start states and slopes handed in, writing
// intermediate states into the global record whenever a further slope is needed. Heun and
// Runge-Kutta run functionODE on them and read the slope from the record's derivatives. For these
// two, x0 and dx0 must therefore not be the record's own arrays, which are overwritten during the
// step. The default init has nothing to prepare and reports success.
bool FixedStepStateUpdateFcn::init(SIM_OPTIONS*) { return true; }

void ExplicitEulerStateUpdateFcn::calculateNewStates(const double&, const double& h, const double* x0,
                                                     const double* dx0) {
    sim_DATA* data = globalData;
    for (long i = 0; i < data->nStates; ++i) data->states[i] = x0[i] + h * dx0[i];
}

// For x' = x, x0 = 1 and h = 0.1 the predictor is 1.1, its slope 1.1, and the result 1 + 0.05 * (1
// + 1.1) = 1.105.
void HeunStateUpdateFcn::calculateNewStates(const double& t, const double& h, const double* x0,
                                            const double* dx0) {
    sim_DATA* data = globalData;
    for (long i = 0; i < data->nStates; ++i) data->states[i] = x0[i] + h * dx0[i];
    data->time = t;
    functionODE();
    for (long i = 0; i < data->nStates; ++i)
        data->states[i] = x0[i] + h / 2 * (dx0[i] + data->statesDerivatives[i]);
}

RK4StateUpdateFcn::RK4StateUpdateFcn()
    : k2(new double[globalData->nStates]()), k3(new double[globalData->nStates]()) {}

RK4StateUpdateFcn::~RK4StateUpdateFcn() {
    delete[] k2;
    delete[] k3;
}

void RK4StateUpdateFcn::calculateNewStates(const double& t, const double& h, const double* x0,
                                           const double* dx0) {
    sim_DATA* data = globalData;
    const long n = data->nStates;
    const double* k1 = dx0;

    for (long i = 0; i < n; ++i) data->states[i] = x0[i] + h / 2 * k1[i];
    // t is the end of the step: for t = 2 and h = 0.5 the midpoint is 1.75.
    data->time = t - h / 2;
    functionODE();
    // Copied because the next functionODE overwrites the record's derivatives.
    std::copy(data->statesDerivatives, data->statesDerivatives + n, k2);

    for (long i = 0; i < n; ++i) data->states[i] = x0[i] + h / 2 * k2[i];
    data->time = t - h / 2;
    functionODE();
    std::copy(data->statesDerivatives, data->statesDerivatives + n, k3);

    for (long i = 0; i < n; ++i) data->states[i] = x0[i] + h * k3[i];
    data->time = t;
    functionODE();
    // Needs no copy, as no evaluation follows. The record's derivatives stay those of the last
    // trial point, not of the final states.
    const double* k4 = data->statesDerivatives;

    for (long i = 0; i < n; ++i) data->states[i] = x0[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
}
