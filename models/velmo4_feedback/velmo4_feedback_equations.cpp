// Model unit B ("Velmo4" with a feedback loop): a step source step1 minus
// the gain gain1 of Omega's output, amplified by Ia, drives the gain Mh;
// one pulse source pulse1 feeds the adder's first input; the integrators
// Omega and Fi and the constant state as in unit A.
#include "models/velmo4_common/velmo4_common.h"
#include "runtime/arrays/memory_pool.h"
#include "runtime/model_helpers.h"
#include "runtime/simulation_events.h"

using namespace velmo4;

namespace {

// Evaluates unit B on the record behind localData. A step minus the fed-back Omega.y passes two
// gains and meets the pulse in the weighted adder, whose sum drives Omega and through it Fi. The
// feedback uses the state Omega.y rather than its derivative, so the equations can be computed
// straight through without solving a loop. The pulse width and period start must be stored before
// the adder runs, and functionDAE_output copies finished results afterwards.
double& Omega_u() { return localData->algebraics[0]; }
double& add1_u1() { return localData->algebraics[1]; }
double& Mh_y() { return localData->algebraics[2]; }
double& Ia_u() { return localData->algebraics[3]; }
double& Ia_y() { return localData->algebraics[4]; }
double& feedback1_u1() { return localData->algebraics[5]; }
double& feedback1_u2() { return localData->algebraics[6]; }
double& pulse1_T0() { return localData->algebraics[7]; }
double& pulse1_T_width() { return localData->algebraics[8]; }
double& Fi_u() { return localData->algebraics[9]; }
double& add1_u2() { return localData->algebraics[10]; }
double& add1_y() { return localData->algebraics[11]; }
double& Mh_u() { return localData->algebraics[12]; }
double& feedback1_y() { return localData->algebraics[13]; }
double& step1_y() { return localData->algebraics[14]; }
double& gain1_u() { return localData->algebraics[15]; }
double& gain1_y() { return localData->algebraics[16]; }
double& pulse1_y() { return localData->algebraics[17]; }
double& Ia_k() { return localData->parameters[9]; }
double& step1_offset() { return localData->parameters[10]; }
double& step1_startTime() { return localData->parameters[11]; }
double& step1_height() { return localData->parameters[12]; }
double& gain1_k() { return localData->parameters[13]; }
double& pulse1_amplitude() { return localData->parameters[14]; }
double& pulse1_width() { return localData->parameters[15]; }
double& pulse1_period() { return localData->parameters[16]; }
double& pulse1_offset() { return localData->parameters[17]; }
double& pulse1_startTime() { return localData->parameters[18]; }

// Entry of bound_equation (states, derivatives, algebraics, parameters).
constexpr int BOUND_PULSE1_T0 = 13;

constexpr int PULSE1_SAMPLE = 0;

// The step source: a time relation, so its switch is a time event.
double stepOutput() {
    // With offset 1, height 2 and start time 3 the output is 1 before time 3 and 3 from then on.
    return lessThanTime(time_(), step1_startTime()) ? step1_offset() + 0.0 : step1_offset() + step1_height();
}

double pulse1() {
    // The last two arguments are the accessors themselves, not their values; pulseOutput calls
    // them when it needs T0 and T_width.
    return pulseOutput(pulse1_offset(), pulse1_amplitude(), pulse1_startTime(), pulse1_T0, pulse1_T_width);
}

// The step minus the fed-back Omega.y, through Ia and Mh.
void feedbackLoop() {
    // Each line uses results of those before it, so the order is fixed. A step of 10, gain1.k of
    // 0.5 and Omega.y of 4 give a feedback of 2 and Ia.u = 8; Ia.k = 3 and Mh.k = 2 then give Ia.y
    // = 24 and Mh.y = 48.
    feedback1_u1() = stepOutput();
    feedback1_u2() = gain1_k() * Omega_y();
    Ia_u() = feedback1_u1() - feedback1_u2();
    Ia_y() = Ia_k() * Ia_u();
    Mh_y() = Mh_k() * Ia_y();
}

// Expects Mh.y from feedbackLoop and a current pulse1.T0. Run earlier, it would add values of the
// previous evaluation.
void adderAndDerivatives() {
    add1_u1() = pulse1();
    Omega_u() = add1_k1() * add1_u1() + add1_k2() * Mh_y();
    integratorDerivatives(Omega_u());
}

}  // namespace

int functionODE() {
    const memory_state_s state = beginFunctionODE();
    feedbackLoop();
    // May stand before or after feedbackLoop, which does not use the pulse, but must precede
    // adderAndDerivatives, so that a period beginning now already counts in the output.
    pulsePeriodStart(PULSE1_SAMPLE, pulse1_startTime(), pulse1_period(), 1, pulse1_T0());
    adderAndDerivatives();
    endFunctionODE(state);
    return 0;
}

// These algebraics equal others that the evaluation has already computed, so they are copied here
// and take no part in the derivatives. feedback1.y, for example, is the difference stored as Ia.u.
int functionDAE_output() {
    const memory_state_s state = get_memory_state();
    feedback1_y() = Ia_u();
    Mh_u() = Ia_y();
    add1_u2() = Mh_y();
    step1_y() = feedback1_u1();
    gain1_y() = feedback1_u2();
    add1_y() = Omega_u();
    Fi_u() = Omega_y();
    gain1_u() = Omega_y();
    pulse1_y() = add1_u1();
    restore_memory_state(state);
    return 0;
}

int function_zeroCrossing(fortran_integer*, double* t, double* y, fortran_integer*, double* gout, double*,
                          fortran_integer*) {
    const zero_crossing_frame_s frame = beginZeroCrossings(t, y);
    // Watches the end of the current pulse. The step has no entry here, because its switch comes
    // from the time relation in stepOutput.
    gout[0] = timeBoundaryCrossing(0, pulse1_T0() + pulse1_T_width());
    endZeroCrossings(frame);
    return 0;
}

int bound_variables() {
    const memory_state_s state = get_memory_state();
    // Must be repeated when the period or the width changes, since pulse and zero crossing read
    // the stored T_width.
    pulse1_T_width() = pulseWidth(pulse1_period(), pulse1_width(), "pulse1.period * pulse1.width");
    restore_memory_state(state);
    return 0;
}

int bound_parameters(int withStartBindings) {
    const memory_state_s state = get_memory_state();
    if (withStartBindings) {
        bindIntegratorStarts();
        // Entry 13 is 3 states + 3 derivatives + algebraic 7. Starting T0 at the start time makes
        // the first pulse end at startTime + T_width.
        if (localData->boundEquation[BOUND_PULSE1_T0]) pulse1_T0() = pulse1_startTime();
    }
    restore_memory_state(state);
    return 0;
}

int initial_function() {
    const memory_state_s state = get_memory_state();
    // Has to come first: feedbackLoop reads Omega.y right away through gain1, and the derivative
    // of Fi.y needs it too.
    setIntegratorStarts();
    feedbackLoop();
    // Takes the place of pulsePeriodStart in functionODE: no sample is evaluated here, and T0
    // comes from its pre value in a discrete call.
    if (localData->discreteCall == 1) pulse1_T0() = pre(pulse1_T0());
    adderAndDerivatives();
    restore_memory_state(state);
    return 0;
}

// Both clocks get the same period and offset from the single pulse, read from the parameters at
// the time of the call.
void setSampleInfo() {
    localData->sampleTime[0] = localData->sampleTime[1] = pulse1_period();
    localData->offsetTime[0] = localData->offsetTime[1] = pulse1_startTime();
}
