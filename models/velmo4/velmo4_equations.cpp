// Model unit A ("Velmo4"): two pulse sources Mz and Ia, a gain on Ia, a
// weighted adder, and two integrators Omega and Fi, plus a constant state.
#include "models/velmo4_common/velmo4_common.h"
#include "runtime/arrays/memory_pool.h"
#include "runtime/model_helpers.h"
#include "runtime/simulation_events.h"

using namespace velmo4;

namespace {

// Evaluates unit A on the record behind localData: two pulses are formed, one passes a gain, the
// weighted sum drives Omega, and Omega drives Fi. The pulse widths from bound_variables and the
// period starts must be in the record before a pulse is evaluated. functionODE and
// initial_function compute the same chain but obtain the period starts differently.
// functionDAE_output afterwards copies the results into the algebraics that merely repeat them.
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

// Entries of bound_equation (states, derivatives, algebraics, parameters).
constexpr int BOUND_MZ_T0 = 9;
// Three states and three derivatives come first, so algebraic i has entry 6 + i: Mz.T0 is
// algebraic 3 and gives 9, Ia.T0 is algebraic 5 and gives 11.
constexpr int BOUND_IA_T0 = 11;

constexpr int MZ_SAMPLE = 0;
constexpr int IA_SAMPLE = 1;

double iaPulse() { return pulseOutput(Ia_offset(), Ia_amplitude(), Ia_startTime(), Ia_T0, Ia_T_width); }
double mzPulse() { return pulseOutput(Mz_offset(), Mz_amplitude(), Mz_startTime(), Mz_T0, Mz_T_width); }

}  // namespace

int functionODE() {
    const memory_state_s state = beginFunctionODE();
    // The period start must be updated before the pulse is computed. With start 0, period 1 and
    // T_width 0.5, T0 moves from 0 to 1 at time 1 and the pulse end from 0.5 to 1.5; the old T0
    // would still describe the pulse that is over.
    pulsePeriodStart(IA_SAMPLE, Ia_startTime(), Ia_period(), 2, Ia_T0());
    Ia_y() = iaPulse();
    Mh_y() = Mh_k() * Ia_y();
    pulsePeriodStart(MZ_SAMPLE, Mz_startTime(), Mz_period(), 3, Mz_T0());
    Mz_y() = mzPulse();
    Omega_u() = add1_k1() * Mz_y() + add1_k2() * Mh_y();
    integratorDerivatives(Omega_u());
    endFunctionODE(state);
    return 0;
}

// Copies only, so the values are those of the last functionODE or initial_function; nothing is
// recomputed from the current states except the copy of Omega.y.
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

int function_zeroCrossing(fortran_integer*, double* t, double* y, fortran_integer*, double* gout, double*,
                          fortran_integer*) {
    const zero_crossing_frame_s frame = beginZeroCrossings(t, y);
    // The crossings watch the ends of the pulses. The beginnings of periods come through sample()
    // in pulsePeriodStart instead.
    gout[0] = timeBoundaryCrossing(0, Mz_T0() + Mz_T_width());
    gout[1] = timeBoundaryCrossing(1, Ia_T0() + Ia_T_width());
    endZeroCrossings(frame);
    return 0;
}

int bound_variables() {
    const memory_state_s state = get_memory_state();
    Ia_T_width() = pulseWidth(Ia_period(), Ia_width(), "Ia.period * Ia.width");
    Mz_T_width() = pulseWidth(Mz_period(), Mz_width(), "Mz.period * Mz.width");
    restore_memory_state(state);
    return 0;
}

int bound_parameters(int withStartBindings) {
    const memory_state_s state = get_memory_state();
    if (withStartBindings) {
        bindIntegratorStarts();
        const char* bound = localData->boundEquation;
        // With T0 at the start time, the first pulse ends at startTime + T_width. A cleared
        // bound_equation entry leaves T0 as it is.
        if (bound[BOUND_MZ_T0]) Mz_T0() = Mz_startTime();
        if (bound[BOUND_IA_T0]) Ia_T0() = Ia_startTime();
    }
    restore_memory_state(state);
    return 0;
}

int initial_function() {
    const memory_state_s state = get_memory_state();
    // Comes first because integratorDerivatives reads Omega.y for the derivative of Fi.y.
    setIntegratorStarts();
    // No sample is evaluated during initialization; a discrete call takes T0 from its pre value,
    // and it must do so before iaPulse reads T0.
    if (localData->discreteCall == 1) Ia_T0() = pre(Ia_T0());
    Ia_y() = iaPulse();
    Mh_y() = Mh_k() * Ia_y();
    if (localData->discreteCall == 1) Mz_T0() = pre(Mz_T0());
    Mz_y() = mzPulse();
    Omega_u() = add1_k1() * Mz_y() + add1_k2() * Mh_y();
    integratorDerivatives(Omega_u());
    restore_memory_state(state);
    return 0;
}

// Each pulse fills two of the four clocks, which is the sample count in unitCounts. The values are
// copied from the parameters, so a later change of a period or start time needs another call.
void setSampleInfo() {
    localData->sampleTime[0] = localData->sampleTime[2] = Mz_period();
    localData->offsetTime[0] = localData->offsetTime[2] = Mz_startTime();
    localData->sampleTime[1] = localData->sampleTime[3] = Ia_period();
    localData->offsetTime[1] = localData->offsetTime[3] = Ia_startTime();
}
