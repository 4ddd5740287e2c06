// Equations and entry points that both "Velmo4" units share: the pulse
// rule, the integrators, the initial residuals, the names by address and
// the entry points without equations.
#include <cstdio>

#include "models/velmo4_common/velmo4_common.h"
#include "runtime/arrays/memory_pool.h"
#include "runtime/model_helpers.h"
#include "runtime/relations.h"
#include "runtime/simulation_error_codes.h"
#include "runtime/simulation_events.h"

namespace velmo4 {

// Supplies the arithmetic that the units' entry points call for their integrators and pulses, and
// the entry points that are the same for both. Everything works on the record behind localData, so
// that pointer must be set first. For a pulse, the width and the period start have to be stored
// before its output is computed. Start values are written in two ways: subject to the
// bound_equation flags when binding, unconditionally when initializing.
void bindIntegratorStarts() {
    const char* bound = localData->boundEquation;
    if (bound[BOUND_FI_Y]) Fi_y() = Fi_y_start();
    if (bound[BOUND_OMEGA_Y]) Omega_y() = Omega_y_start();
}

void setIntegratorStarts() {
    Omega_y() = Omega_y_start();
    Fi_y() = Fi_y_start();
}

void integratorDerivatives(double omegaU) {
    double* derivatives = localData->statesDerivatives;
    derivatives[1] = Omega_k() * omegaU;
    derivatives[2] = 0.0;
    // Uses the state Omega.y, not the derivative set above, so the order of these assignments does
    // not matter.
    derivatives[0] = Fi_k() * Omega_y();
}

double pulseOutput(double offset, double amplitude, double startTime, double& (*T0)(), double& (*T_width)()) {
    const double beforeStart = lessThanTime(time_(), startTime) ? 1.0 : 0.0;
    // Both sides are passed as functions, so T0 and T_width are fetched from the record when the
    // relation evaluates them, not fixed beforehand.
    const double pulseOver =
        snapshotRelation(greaterThanEqual, [] { return localData->time; }, [T0, T_width] { return T0() + T_width(); });
    // With offset 1, amplitude 4, startTime and T0 of 2 and T_width 0.5, the output is 1 before
    // time 2, 5 from 2 on, and 1 again once the relation finds time 2.5 reached.
    return (beforeStart != 0.0 || pulseOver != 0.0) ? offset + 0.0 : offset + amplitude;
}

void pulsePeriodStart(int helpVar, double startTime, double period, long clockNumber, double& T0) {
    // Outside a discrete evaluation T0 keeps its value, so a period cannot restart in the middle
    // of a continuous step.
    if (localData->discreteCall != 1) return;
    localData->helpVars[helpVar] = sample(startTime, period, clockNumber);
    if (edge(localData->helpVars[helpVar])) T0 = time_();
}

double pulseWidth(double period, double width, const char* productText) {
    // division_wrapper takes addresses, hence the local variables. A period of 0.2 with a width of
    // 30 percent gives 6 / 100 = 0.06.
    double product = period * width;
    double hundred = 100.0;
    return division_wrapper(&product, productText, &hundred, "100.0");
}

}  // namespace velmo4

using namespace velmo4;

// Has no equations to evaluate, but leaves discreteCall at 0 whatever it was before.
int functionDAE_output2() {
    const memory_state_s state = get_memory_state();
    localData->discreteCall = 1;
    localData->discreteCall = 0;
    restore_memory_state(state);
    return 0;
}

// Both residuals are 0 right after setIntegratorStarts. Their number must agree with the 2 initial
// residuals in unitLayout.
int initial_residual() {
    const memory_state_s state = get_memory_state();
    localData->initialResiduals[0] = Fi_y() - Fi_y_start();
    localData->initialResiduals[1] = Omega_y() - Omega_y_start();
    restore_memory_state(state);
    return 0;
}

// Finds a variable by comparing the address with that of each element, group by group. The address
// must point into the record's current arrays; any other address gives an empty string.
const char* getName(double* address) {
    const sim_DATA* data = localData;
    struct Group {
        const double* values;
        long count;
        const char** names;
    } groups[] = {
        {data->states, data->nStates, state_names},
        {data->statesDerivatives, data->nStates, derivative_names},
        {data->algebraics, data->nAlgebraic, algvars_names},
        {data->parameters, data->nParameters, param_names},
    };
    for (const Group& group : groups) {
        // An array that is not allocated is skipped, so a null address cannot match its first
        // element.
        if (group.values == nullptr) continue;
        for (long i = 0; i < group.count; ++i)
            if (address == group.values + i) return group.names[i];
    }
    return "";
}

int checkForStepEvents() {
    restore_memory_state(get_memory_state());
    return 0;
}

int handleZeroCrossing(long) {
    restore_memory_state(get_memory_state());
    return 0;
}

int function_when(int) {
    restore_memory_state(get_memory_state());
    return 0;
}

int input_function() { return 0; }
int output_function() { return 0; }
int jacODE(void*, int (*)(void*, int, int, double), int) { return 0; }
int checkForDiscreteVarChanges() { return 0; }

// Prints while encounteredDivisionByZero is still 0 and then sets it, so further divisions by zero
// stay silent until the flag is cleared. The caller gets its value back unchanged.
double division_error(double value, const char* equationText) {
    if (!encounteredDivisionByZero) {
        std::fprintf(stderr, "ERROR: Division by zero in partial equation: %s.\n", equationText);
        encounteredDivisionByZero = 1;
    }
    return value;
}
