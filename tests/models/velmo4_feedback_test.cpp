// Model unit B's equations evaluated on its record: its tables, the step
// rule as a time relation, the feedback loop, the pulse into the adder,
// its one zero crossing, its bindings and its names.
#include <gtest/gtest.h>
#include <string>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_events.h"
#include "runtime/time_event_queue.h"
#include "tests/fixtures/velmo4_parameters.h"

namespace {

// The reference points into the current record, so it is valid only between SetUp and TearDown.
double& parameter(const char* name) { return globalData->parameters[velmo4ParameterIndex(name)]; }
double& algebraic(int index) { return globalData->algebraics[index]; }

// Positions within algebraics. Other arrays need an offset: var_attr and the min/max values list
// states, algebraics and parameters, so an algebraic sits at NX + index there, while initFixed and
// boundEquation also hold the derivatives and need 2 * NX + index. PULSE1_T0 is thus entry 10 of
// var_attr and entry 13 of boundEquation.
constexpr int OMEGA_U = 0, ADD1_U1 = 1, MH_Y = 2, IA_U = 3, IA_Y = 4, FEEDBACK1_U1 = 5, FEEDBACK1_U2 = 6,
              PULSE1_T0 = 7, PULSE1_T_WIDTH = 8, FI_U = 9, ADD1_U2 = 10, ADD1_Y = 11, MH_U = 12, FEEDBACK1_Y = 13,
              STEP1_Y = 14, GAIN1_U = 15, GAIN1_Y = 16, PULSE1_Y = 17;
constexpr long NX = 3, NY = 18;

// The queue is global and not part of the record, so events left by one test would show up in the
// next. It is emptied on both sides of each test for that reason.
void drainTimeEvents() {
    while (!TimeEventQueueEmpty()) TimeEventQueuePop();
}

class Velmo4Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        globalSimOptions = new SIM_OPTIONS();
        globalData = initializeDataStruc(DATA_ALL);
        // The event data is set up once the record exists, and TearDown releases it before the
        // record goes. A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_EQ(initializeEventData(), 0);
        drainTimeEvents();
        parameter("Omega.k") = 2;
        parameter("add1.k1") = 0.5;
        parameter("add1.k2") = 3;
        parameter("Mh.k") = 5;
        parameter("Ia.k") = 7;
        parameter("Fi.k") = 1.5;
        parameter("gain1.k") = 0.25;
        parameter("step1.offset") = 1;
        parameter("step1.height") = 2;
        parameter("step1.startTime") = 0.5;
        parameter("pulse1.amplitude") = 4;
        parameter("pulse1.offset") = 0.125;
        parameter("pulse1.width") = 50;
        parameter("pulse1.period") = 2;
        parameter("pulse1.startTime") = 1;
    }
    void TearDown() override {
        // Tests set this global to 1 and leave it; BetweenEventsTheStepKeepsItsLastEventValue
        // relies on finding it cleared.
        reachedEvent = 0;
        drainTimeEvents();
        deinitializeEventData();
        deInitializeDataStruc(globalData, DATA_ALL);
        delete globalSimOptions;
    }
};

TEST_F(Velmo4Feedback, CountsTablesAndFlags) {
    EXPECT_EQ(globalData->nStates, NX);
    EXPECT_EQ(globalData->nAlgebraic, NY);
    EXPECT_EQ(globalData->nParameters, 19);
    EXPECT_EQ(globalData->nZeroCrossing, 1);
    EXPECT_EQ(globalData->nSamples, 2);
    EXPECT_EQ(globalData->nHelpVars, 1);
    EXPECT_EQ(globalData->nInitialResiduals, 2);
    EXPECT_EQ(globalData->nInputVars, 0);
    EXPECT_EQ(globalData->nOutputVars, 0);
    EXPECT_STREQ(globalData->modelName, "Velmo4");
    EXPECT_EQ(hasInitializationFunction, 1);
    EXPECT_EQ(hasAnalyticODEJacobian, 0);
    EXPECT_EQ(overDeterminedInitialization, 0);
    EXPECT_EQ(var_attr[NX + PULSE1_T0], 0x51);
    EXPECT_EQ(var_attr[NX + PULSE1_T_WIDTH], 0x01);
    EXPECT_EQ(var_attr[NX + NY + velmo4ParameterIndex("Fi.initType")], 0x30);
    EXPECT_EQ(var_attr[NX + NY + velmo4ParameterIndex("gain1.k")], 0x21);
    EXPECT_EQ(globalData->minValues[NX + NY + velmo4ParameterIndex("pulse1.width")], 1e-60);
    EXPECT_EQ(globalData->maxValues[NX + NY + velmo4ParameterIndex("pulse1.width")], 100);
    EXPECT_EQ(globalData->minValues[NX + NY + velmo4ParameterIndex("pulse1.period")], 1e-60);
    EXPECT_EQ(globalData->maxValues[NX + NY + velmo4ParameterIndex("pulse1.period")], 1e60);
    EXPECT_EQ(globalData->minValues[NX + NY + velmo4ParameterIndex("pulse1.offset")], -1e60);
    // The 43 entries are 3 states, 3 derivatives, 18 algebraics and 19 parameters. Entries 6 to
    // 23, the algebraics, are the ones not fixed at the start; every entry begins with its binding
    // active.
    for (long i = 0; i < 2 * NX + NY + 19; ++i) {
        const bool algebraic = i >= 2 * NX && i < 2 * NX + NY;
        EXPECT_EQ(globalData->initFixed[i], algebraic ? 0 : 1) << i;
        EXPECT_EQ(globalData->boundEquation[i], 1) << i;
    }
    const std::string directory = model_dir;
    EXPECT_EQ(directory.front(), '/');
    // Only the last path component is compared, so the test does not depend on where the source
    // tree lies.
    EXPECT_EQ(directory.substr(directory.rfind('/')), "/velmo4_feedback");
}

// The step switches at its start time, seen during events; the pulse is
// off before its start; with these gains every signal of the loop is known.
TEST_F(Velmo4Feedback, StepAndFeedbackLoopDuringEvents) {
    bound_variables();
    reachedEvent = 1;  // relations on current values
    globalData->states[1] = 0.8;  // Omega.y
    // The times lie before, at and after step1.startTime, and the start itself already counts as
    // switched. At 0.5 the step is 1 + 2 = 3 and the feedback 0.25 * 0.8 = 0.2, so Ia.u is 2.8,
    // Ia.y 19.6 and Mh.y 98; Omega.u is then 0.0625 + 294 = 294.0625.
    for (const double time : {0.25, 0.5, 0.75}) {
        globalData->time = time;
        functionODE();
        functionDAE_output();
        const double step = time < 0.5 ? 1.0 : 3.0;
        const double fedBack = 0.25 * 0.8;
        SCOPED_TRACE(time);
        EXPECT_EQ(algebraic(FEEDBACK1_U1), step);
        EXPECT_EQ(algebraic(FEEDBACK1_U2), fedBack);
        EXPECT_EQ(algebraic(IA_U), step - fedBack);
        EXPECT_EQ(algebraic(IA_Y), 7 * (step - fedBack));
        // The comparison is exact, so the expected value multiplies in the same grouping as the
        // chain of blocks. Folding the gains into 35 could round differently and fail the test.
        EXPECT_EQ(algebraic(MH_Y), 5 * (7 * (step - fedBack)));
        EXPECT_EQ(algebraic(ADD1_U1), 0.125);  // pulse1.offset before its start
        EXPECT_EQ(algebraic(OMEGA_U), 0.5 * 0.125 + 3 * algebraic(MH_Y));
        EXPECT_EQ(globalData->statesDerivatives[1], 2 * algebraic(OMEGA_U));
        EXPECT_EQ(globalData->statesDerivatives[0], 1.5 * 0.8);
        EXPECT_EQ(globalData->statesDerivatives[2], 0.0);
        // Aliases of functionDAE_output.
        EXPECT_EQ(algebraic(FEEDBACK1_Y), algebraic(IA_U));
        EXPECT_EQ(algebraic(MH_U), algebraic(IA_Y));
        EXPECT_EQ(algebraic(ADD1_U2), algebraic(MH_Y));
        EXPECT_EQ(algebraic(STEP1_Y), step);
        EXPECT_EQ(algebraic(GAIN1_Y), fedBack);
        EXPECT_EQ(algebraic(ADD1_Y), algebraic(OMEGA_U));
        EXPECT_EQ(algebraic(FI_U), 0.8);
        EXPECT_EQ(algebraic(GAIN1_U), 0.8);
        EXPECT_EQ(algebraic(PULSE1_Y), 0.125);
    }
}

TEST_F(Velmo4Feedback, WithoutFeedbackGainMhIsTheScaledStep) {
    parameter("gain1.k") = 0;
    reachedEvent = 1;
    // With a gain of 0 even this large state must not reach the loop: Mh.y is 5 * 7 * 3 = 105.
    // functionODE alone has to deliver it, as functionDAE_output is not called.
    globalData->states[1] = 123;
    globalData->time = 1.5;
    functionODE();
    EXPECT_EQ(algebraic(MH_Y), 5 * (7 * 3.0));
}

// During an event the step's start time and the pulse's start time are
// queued as time events; the step has no zero-crossing function.
TEST_F(Velmo4Feedback, StepStartIsQueuedAsATimeEvent) {
    bound_variables();
    reachedEvent = 1;
    globalData->time = 0.0;
    // At time 0 both start times still lie ahead, so this one evaluation queues both. They come
    // out earliest first, 0.5 for the step and then 1.0 for the pulse.
    functionODE();
    ASSERT_FALSE(TimeEventQueueEmpty());
    EXPECT_EQ(TimeEventQueueTop(), 0.5);
    TimeEventQueuePop();
    ASSERT_FALSE(TimeEventQueueEmpty());
    EXPECT_EQ(TimeEventQueueTop(), 1.0);
    TimeEventQueuePop();
    EXPECT_TRUE(TimeEventQueueEmpty());
}

// Between events the step keeps the value it had at the last event, until
// the time event lets the loop see the switch.
TEST_F(Velmo4Feedback, BetweenEventsTheStepKeepsItsLastEventValue) {
    globalData->time = 0.25;
    // The snapshot is taken at 0.25, before the step. As reachedEvent stays 0, the evaluation at
    // 0.75 decides the relation on the snapshot and gives 1.0, where current values would give
    // 3.0. The time must read 0.75 again afterwards.
    storeLastEvent();
    globalData->time = 0.75;
    functionODE();
    EXPECT_EQ(algebraic(FEEDBACK1_U1), 1.0);
    EXPECT_EQ(globalData->time, 0.75);
}

TEST_F(Velmo4Feedback, PulseRuleFeedsTheAdder) {
    bound_variables();
    // The width is period * percentage / 100, here 2 * 50 / 100. It comes from bound_variables,
    // which therefore has to run before the pulse rule is evaluated.
    EXPECT_EQ(algebraic(PULSE1_T_WIDTH), 1.0);
    reachedEvent = 1;
    // The pulse adds its amplitude to the offset, 0.125 + 4 = 4.125, from T0 up to but not
    // including T0 + width. With T0 = 1 and width 1 it is therefore off again at exactly 2.0.
    struct Case {
        double time, T0, expected;
    } cases[] = {
        {0.5, 0.0, 0.125},   // before the start
        {1.5, 1.0, 4.125},   // inside the pulse
        {2.0, 1.0, 0.125},   // at its end
    };
    for (const Case& c : cases) {
        globalData->time = c.time;
        // No discrete evaluation is running, so functionODE leaves T0 as it is and each case can
        // place its own period start.
        algebraic(PULSE1_T0) = c.T0;
        functionODE();
        functionDAE_output();
        EXPECT_EQ(algebraic(ADD1_U1), c.expected) << "t = " << c.time;
        EXPECT_EQ(algebraic(PULSE1_Y), c.expected) << "t = " << c.time;
    }
}

TEST_F(Velmo4Feedback, SampleAtTheStartTimeBeginsAPeriodInADiscreteEvaluation) {
    bound_variables();
    globalData->time = 1.0;
    globalData->inInitialization = 1;
    reachedEvent = 1;
    // Only a discrete evaluation may move T0. Time 1.0 is the pulse's first sample, so the same
    // call marks helpVars[0], sets T0 to 1 and already returns the raised output 4.125.
    globalData->discreteCall = 1;
    functionODE();
    globalData->discreteCall = 0;
    globalData->inInitialization = 0;
    EXPECT_EQ(algebraic(PULSE1_T0), 1.0);
    EXPECT_EQ(algebraic(ADD1_U1), 4.125);
    EXPECT_EQ(globalData->helpVars[0], 1.0);
}

TEST_F(Velmo4Feedback, OneZeroCrossingWithItsHysteresis) {
    bound_variables();
    algebraic(PULSE1_T0) = 1.0;
    fortran_integer n = 3, ng = 1;
    double g[2] = {0.0, 42.0};
    double t = 2.0;  // the pulse ends exactly now
    // In this mode the call chooses the hysteresis offset and stores it; later calls with the mode
    // off reuse it. The function is T0 + width - t - eps, so at t = 2 it gives 0 - 1e-10 instead
    // of an ambiguous zero, and at t = 1.25 it gives 0.75 - 1e-10.
    globalData->zeroCrossingEpsMode = 1;
    function_zeroCrossing(&n, &t, globalData->states, &ng, g, nullptr, nullptr);
    globalData->zeroCrossingEpsMode = 0;
    EXPECT_EQ(globalData->zeroCrossingEps[0], 1e-10);
    EXPECT_EQ(g[0], -1e-10);
    EXPECT_EQ(g[1], 42.0);  // only one function
    t = 1.25;
    function_zeroCrossing(&n, &t, globalData->states, &ng, g, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(g[0], 0.75 - 1e-10);
    // The function is evaluated at the t passed in, yet the record's own time must be unchanged
    // afterwards.
    EXPECT_EQ(globalData->time, 0.0);
}

TEST_F(Velmo4Feedback, BoundParametersApplyTheirThreeStartBindings) {
    parameter("Fi.y_start") = 7;
    parameter("Omega.y_start") = 8;
    // With 0 the start bindings are skipped, so the changed start values have no effect until the
    // call with 1.
    bound_parameters(0);
    EXPECT_EQ(globalData->states[0], 0.0);
    EXPECT_EQ(algebraic(PULSE1_T0), 0.0);
    bound_parameters(1);
    EXPECT_EQ(globalData->states[0], 7.0);
    EXPECT_EQ(globalData->states[1], 8.0);
    EXPECT_EQ(algebraic(PULSE1_T0), 1.0);
    // Clearing an entry switches off that one binding, so a value set by hand survives the next
    // call. Entry 13 is T0, past 3 states and 3 derivatives; entry 1 is the state Omega.y.
    globalData->boundEquation[2 * NX + PULSE1_T0] = 0;
    globalData->boundEquation[1] = 0;
    algebraic(PULSE1_T0) = 9;
    globalData->states[1] = 5;
    bound_parameters(1);
    EXPECT_EQ(algebraic(PULSE1_T0), 9.0);
    EXPECT_EQ(globalData->states[1], 5.0);
}

TEST_F(Velmo4Feedback, InitialFunctionSetsStatesAndKeepsThePulseUnlessDiscrete) {
    bound_variables();
    parameter("Omega.y_start") = 2;
    parameter("Fi.y_start") = 3;
    algebraic(PULSE1_T0) = 9;
    globalData->time = 0.75;
    globalData->inInitialization = 1;
    reachedEvent = 1;
    // The states are set first and the equations then use them. At 0.75 the step is 3 and the
    // feedback 0.25 * 2 = 0.5, so Ia.u is 2.5, Mh.y 87.5 and Omega.u 262.5625, which doubles to
    // the derivative 525.125. The pulse has not started and gives its offset.
    initial_function();
    EXPECT_EQ(globalData->states[0], 3.0);
    EXPECT_EQ(globalData->states[1], 2.0);
    EXPECT_EQ(algebraic(PULSE1_T0), 9.0);
    EXPECT_EQ(algebraic(FEEDBACK1_U1), 3.0);
    EXPECT_EQ(algebraic(IA_U), 3.0 - 0.25 * 2);
    EXPECT_EQ(globalData->statesDerivatives[1], 2 * (0.5 * 0.125 + 3 * (5 * (7 * 2.5))));
    EXPECT_EQ(globalData->statesDerivatives[0], 1.5 * 2);
    globalData->discreteCall = 1;
    // Time 0.75 is no sample of the pulse, so this discrete evaluation replaces the 9 by the
    // stored previous value 0.
    initial_function();  // T0 from its pre value
    globalData->discreteCall = 0;
    globalData->inInitialization = 0;
    EXPECT_EQ(algebraic(PULSE1_T0), 0.0);
    EXPECT_EQ(globalData->numberOfFunctionEvaluations, 0);
}

TEST_F(Velmo4Feedback, SampleInfoAndNames) {
    // Both samples belong to pulse1 and take its period 2 and start time 1, so the parameters must
    // be set before this call.
    setSampleInfo();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(globalData->sampleTime[k], 2.0);
        EXPECT_EQ(globalData->offsetTime[k], 1.0);
    }
    // Names are found by the address of the variable, not by its value. An address outside the
    // record gives an empty string rather than null.
    EXPECT_STREQ(getName(&globalData->states[1]), "Omega.y");
    EXPECT_STREQ(getName(&globalData->statesDerivatives[2]), "der($dummy)");
    EXPECT_STREQ(getName(&globalData->algebraics[PULSE1_T_WIDTH]), "pulse1.T_width");
    EXPECT_STREQ(getName(&globalData->algebraics[PULSE1_Y]), "pulse1.y");
    EXPECT_STREQ(getName(&globalData->parameters[9]), "Ia.k");
    EXPECT_STREQ(getName(&globalData->parameters[18]), "pulse1.startTime");
    double elsewhere = 0;
    EXPECT_STREQ(getName(&elsewhere), "");
}

}  // namespace
