// The residual routine of the DASRT integrator, shared by every model
// unit: the explicit system written as f(t, y) - y'.
#include <vector>

#include "runtime/model_unit.h"
#include "runtime/simulation_error_codes.h"

namespace {

// The derivatives computed at (t, y); one array kept from call to call
// (the routine runs once per iteration of every step).
std::vector<double> computed;

}  // namespace

int functionDAE_res(double* t, double* y, double*, double* delta, fortran_integer* ires, double*,
                    fortran_integer*) {
    sim_DATA* data = localData;
    const long n = data->nStates;
    double* const savedStates = data->states;
    double* const entryDerivatives = data->statesDerivatives;
    const double savedTime = data->time;

    if (computed.size() != static_cast<size_t>(n > 0 ? n : 0)) computed.resize(n > 0 ? static_cast<size_t>(n) : 0);
    data->states = y;
    for (long i = 0; i < n; ++i) computed[i] = entryDerivatives[i];
    data->statesDerivatives = computed.data();
    data->time = *t;

    functionODE();

    // The integrator passes the record's own derivative array as yprime.
    for (long i = 0; i < n; ++i) delta[i] = computed[i] - entryDerivatives[i];

    data->states = savedStates;
    data->statesDerivatives = entryDerivatives;
    data->time = savedTime;

    if (modelErrorCode != 0) {
        if (ires != nullptr) *ires = -1;
        modelErrorCode = 0;
    }
    return 0;
}
