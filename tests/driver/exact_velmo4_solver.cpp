// Exact steps of model unit A with analytic root location.
#include "tests/driver/exact_velmo4_solver.h"

#include <algorithm>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"

// Steps the model in closed form, stopping at the earliest root. solve takes derivatives and
// zero-crossing values at the current time, shortens the step if needed, then moves both states.
// init must run first, as it sizes the rootFlags that solve fills and getRootInfo copies.
bool ExactVelmo4Solver::init(SIM_OPTIONS*) {
    rootFlags.assign(globalData->nZeroCrossing, 0);
    return true;
}

int ExactVelmo4Solver::solve(const double& tout, SOLVERCALL call, const double&) {
    ++solveCalls;
    if (call == SOLVERCALL_RESTART) ++restarts;
    if (beforeStep && !beforeStep()) return SOLVE_FAILED;
    sim_DATA* data = globalData;
    const double t0 = data->time;
    functionODE();

    // gout(t) = boundary - t - eps: a positive value at t0 reaches 0 at
    // t0 + gout(t0).
    std::vector<double> g(data->nZeroCrossing);
    fortran_integer n = static_cast<fortran_integer>(data->nStates);
    fortran_integer ng = static_cast<fortran_integer>(data->nZeroCrossing);
    double t = t0;
    function_zeroCrossing(&n, &t, data->states, &ng, g.data(), nullptr, nullptr);
    double tEnd = tout;
    std::fill(rootFlags.begin(), rootFlags.end(), 0);
    // With t0 = 0, tout = 0.8 and g = {0.5, 0.3, -1}, tEnd goes from 0.8 to 0.5 to 0.3; the
    // negative value is ignored.
    for (long i = 0; i < ng; ++i)
        if (g[i] > 0 && t0 + g[i] <= tEnd) tEnd = t0 + g[i];
    bool root = false;
    // Needs the final tEnd, hence a second pass. Repeating the same sum makes the exact comparison
    // hold, and coinciding roots are all flagged.
    for (long i = 0; i < ng; ++i)
        if (g[i] > 0 && t0 + g[i] == tEnd) {
            rootFlags[i] = 1;
            root = true;
        }

    const double h = tEnd - t0;
    const double omega0 = data->states[1];
    const double omegaSlope = data->statesDerivatives[1];
    const double fiGain = data->parameters[0];
    data->states[0] += fiGain * (omega0 * h + 0.5 * omegaSlope * h * h);
    data->states[1] = omega0 + omegaSlope * h;
    data->time = tEnd;
    functionODE();
    return root ? SOLVE_ROOT_FOUND : SOLVE_TOUT_REACHED;
}

void ExactVelmo4Solver::getRootInfo(long* flags) { std::copy(rootFlags.begin(), rootFlags.end(), flags); }
