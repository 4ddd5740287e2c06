// Model unit A ("Velmo4"): two pulse sources Mz and Ia, a gain on Ia, a
// weighted adder, and two integrators Omega and Fi, plus a constant state.
#include <cstdio>

#include "runtime/arrays/memory_pool.h"
#include "runtime/model_helpers.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/simulation_error_codes.h"
#include "runtime/simulation_events.h"

namespace {

// Record elements by name; read through localData at every use because
// evaluations repoint the record's arrays.
double& time_() { return localData->time; }
double& Fi_y() { return localData->states[0]; }
double& Omega_y() { return localData->states[1]; }
double& der_Fi_y() { return localData->statesDerivatives[0]; }
double& der_Omega_y() { return localData->statesDerivatives[1]; }
double& der_dummy() { return localData->statesDerivatives[2]; }
double& Omega_u() { return localData->algebraics[0]; }
double& Mh_y() { return localData->algebraics[1]; }
double& Mz_y() { return localData->algebraics[2]; }
double& Mz_T0() { return localData->algebraics[3]; }
double& Ia_y() { return localData->algebraics[4]; }
double& Ia_T0() { return localData->algebraics[5]; }
double& Mz_T_width() { return localData->algebraics[6]; }
double& Ia_T_width() { return localData->algebraics[7]; }
double& Fi_u() { return localData->algebraics[8]; }
double& add1_u1() { return localData->algebraics[9]; }
double& add1_u2() { return localData->algebraics[10]; }
double& add1_y() { return localData->algebraics[11]; }
double& Mh_u() { return localData->algebraics[12]; }
double& Fi_k() { return localData->parameters[0]; }
double& Fi_y_start() { return localData->parameters[2]; }
double& Omega_k() { return localData->parameters[3]; }
double& Omega_y_start() { return localData->parameters[5]; }
double& add1_k1() { return localData->parameters[6]; }
double& add1_k2() { return localData->parameters[7]; }
double& Mh_k() { return localData->parameters[8]; }
double& Mz_amplitude() { return localData->parameters[9]; }
double& Mz_width() { return localData->parameters[10]; }
double& Mz_period() { return localData->parameters[11]; }
double& Mz_offset() { return localData->parameters[12]; }
double& Mz_startTime() { return localData->parameters[13]; }
double& Ia_amplitude() { return localData->parameters[14]; }
double& Ia_width() { return localData->parameters[15]; }
double& Ia_period() { return localData->parameters[16]; }
double& Ia_offset() { return localData->parameters[17]; }
double& Ia_startTime() { return localData->parameters[18]; }
double& helpVar(int k) { return localData->helpVars[k]; }

// Entries of bound_equation (states, derivatives, algebraics, parameters).
constexpr int BOUND_FI_Y = 0;
constexpr int BOUND_OMEGA_Y = 1;
constexpr int BOUND_MZ_T0 = 9;
constexpr int BOUND_IA_T0 = 11;

constexpr int MZ_SAMPLE = 0;
constexpr int IA_SAMPLE = 1;

// A pulse's output: offset before its start and after the end of the
// current pulse (relation under the snapshot rule), else offset + amplitude.
// The pulse's T0 and T_width are template arguments so that every
// evaluation reads them directly.
template <double& (*T0)(), double& (*T_width)()>
double pulse(double& offset, double& amplitude, double& startTime) {
    const double beforeStart = lessThanTime(time_(), startTime) ? 1.0 : 0.0;
    const double pulseOver =
        snapshotRelation(greaterThanEqual, [] { return localData->time; }, [] { return T0() + T_width(); });
    return (beforeStart != 0.0 || pulseOver != 0.0) ? offset + 0.0 : offset + amplitude;
}

double iaPulse() { return pulse<Ia_T0, Ia_T_width>(Ia_offset(), Ia_amplitude(), Ia_startTime()); }
double mzPulse() { return pulse<Mz_T0, Mz_T_width>(Mz_offset(), Mz_amplitude(), Mz_startTime()); }

// A new period of a pulse starts at each instant of its sample clock.
void pulsePeriodStart(int sampleIndex, double& startTime, double& period, long clockNumber, double& T0) {
    if (localData->discreteCall != 1) return;
    helpVar(sampleIndex) = sample(startTime, period, clockNumber);
    if (edge(helpVar(sampleIndex))) T0 = time_();
}

void derivatives() {
    der_Omega_y() = Omega_k() * Omega_u();
    der_dummy() = 0.0;
    der_Fi_y() = Fi_k() * Omega_y();
}

}  // namespace

int functionODE() {
    const memory_state_s state = beginFunctionODE();
    pulsePeriodStart(IA_SAMPLE, Ia_startTime(), Ia_period(), 2, Ia_T0());
    Ia_y() = iaPulse();
    Mh_y() = Mh_k() * Ia_y();
    pulsePeriodStart(MZ_SAMPLE, Mz_startTime(), Mz_period(), 3, Mz_T0());
    Mz_y() = mzPulse();
    Omega_u() = add1_k1() * Mz_y() + add1_k2() * Mh_y();
    derivatives();
    endFunctionODE(state);
    return 0;
}

int functionDAE_output() {
    const memory_state_s state = get_memory_state();
    Fi_u() = Omega_y();
    add1_u1() = Mz_y();
    add1_y() = Omega_u();
    add1_u2() = Mh_y();
    Mh_u() = Ia_y();
    restore_memory_state(state);
    return 0;
}

int functionDAE_output2() {
    const memory_state_s state = get_memory_state();
    localData->discreteCall = 1;
    localData->discreteCall = 0;
    restore_memory_state(state);
    return 0;
}

int function_zeroCrossing(fortran_integer*, double* t, double* y, fortran_integer*, double* gout, double*,
                          fortran_integer*) {
    const zero_crossing_frame_s frame = beginZeroCrossings(t, y);
    gout[0] = timeBoundaryCrossing(0, Mz_T0() + Mz_T_width());
    gout[1] = timeBoundaryCrossing(1, Ia_T0() + Ia_T_width());
    endZeroCrossings(frame);
    return 0;
}

int bound_variables() {
    const memory_state_s state = get_memory_state();
    double iaProduct = Ia_period() * Ia_width();
    double hundred = 100.0;
    Ia_T_width() = division_wrapper(&iaProduct, "Ia.period * Ia.width", &hundred, "100.0");
    double mzProduct = Mz_period() * Mz_width();
    Mz_T_width() = division_wrapper(&mzProduct, "Mz.period * Mz.width", &hundred, "100.0");
    restore_memory_state(state);
    return 0;
}

int bound_parameters(int withStartBindings) {
    const memory_state_s state = get_memory_state();
    if (withStartBindings) {
        const char* bound = localData->boundEquation;
        if (bound[BOUND_FI_Y]) Fi_y() = Fi_y_start();
        if (bound[BOUND_OMEGA_Y]) Omega_y() = Omega_y_start();
        if (bound[BOUND_MZ_T0]) Mz_T0() = Mz_startTime();
        if (bound[BOUND_IA_T0]) Ia_T0() = Ia_startTime();
    }
    restore_memory_state(state);
    return 0;
}

int initial_function() {
    const memory_state_s state = get_memory_state();
    Omega_y() = Omega_y_start();
    Fi_y() = Fi_y_start();
    if (localData->discreteCall == 1) Ia_T0() = pre(Ia_T0());
    Ia_y() = iaPulse();
    Mh_y() = Mh_k() * Ia_y();
    if (localData->discreteCall == 1) Mz_T0() = pre(Mz_T0());
    Mz_y() = mzPulse();
    Omega_u() = add1_k1() * Mz_y() + add1_k2() * Mh_y();
    derivatives();
    restore_memory_state(state);
    return 0;
}

int initial_residual() {
    const memory_state_s state = get_memory_state();
    localData->initialResiduals[0] = Fi_y() - Fi_y_start();
    localData->initialResiduals[1] = Omega_y() - Omega_y_start();
    restore_memory_state(state);
    return 0;
}

void setSampleInfo() {
    localData->sampleTime[0] = localData->sampleTime[2] = Mz_period();
    localData->offsetTime[0] = localData->offsetTime[2] = Mz_startTime();
    localData->sampleTime[1] = localData->sampleTime[3] = Ia_period();
    localData->offsetTime[1] = localData->offsetTime[3] = Ia_startTime();
}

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

double division_error(double value, const char* equationText) {
    if (!encounteredDivisionByZero) {
        std::fprintf(stderr, "ERROR: Division by zero in partial equation: %s.\n", equationText);
        encounteredDivisionByZero = 1;
    }
    return value;
}
