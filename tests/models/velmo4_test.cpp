// Model unit A's equations evaluated on its record: widths, the pulse
// rule around its edges, the snapshot rule, zero crossings and names.
#include <cstring>
#include <gtest/gtest.h>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_events.h"
#include "tests/fixtures/velmo4_parameters.h"

namespace {

double& parameter(const char* name) { return globalData->parameters[velmo4ParameterIndex(name)]; }
double& algebraic(int index) { return globalData->algebraics[index]; }

// Positions within algebraics. An algebraic is at 3 + index in var_attr, and at 6 + index in
// initFixed, which also holds the derivatives.
constexpr int OMEGA_U = 0, MZ_Y = 2, MZ_T0 = 3, IA_Y = 4, IA_T0 = 5, MZ_T_WIDTH = 6, IA_T_WIDTH = 7;

class Velmo4 : public ::testing::Test {
protected:
    void SetUp() override {
        globalSimOptions = new SIM_OPTIONS();
        globalData = initializeDataStruc(DATA_ALL);
        ASSERT_EQ(initializeEventData(), 0);
        parameter("Ia.amplitude") = 2;
        parameter("Ia.offset") = 0.5;
        parameter("Ia.width") = 50;
        parameter("Ia.period") = 2;
        parameter("Ia.startTime") = 1;
        parameter("Mz.width") = 25;
        parameter("Mz.period") = 4;
        parameter("Mh.k") = 3;
        // With these factors the adder gives Omega.u = Mz.y - Mh.y, and Mh.y is 3 times Ia.y. The
        // gains of 1 pass Omega.u and Omega.y on unchanged as derivatives.
        parameter("add1.k1") = 1;
        parameter("add1.k2") = -1;
        parameter("Omega.k") = 1;
        parameter("Fi.k") = 1;
    }
    // reachedEvent is not reset here, so a test that sets it has to clear it before it ends.
    void TearDown() override {
        deinitializeEventData();
        deInitializeDataStruc(globalData, DATA_ALL);
        delete globalSimOptions;
    }
};

TEST_F(Velmo4, CountsTablesAndFlags) {
    EXPECT_EQ(globalData->nStates, 3);
    EXPECT_EQ(globalData->nAlgebraic, 13);
    EXPECT_EQ(globalData->nParameters, 19);
    EXPECT_EQ(globalData->nZeroCrossing, 2);
    EXPECT_EQ(globalData->nSamples, 4);
    EXPECT_EQ(globalData->nHelpVars, 2);
    EXPECT_STREQ(globalData->modelName, "Velmo4");
    EXPECT_STREQ(globalData->derivativeNames[0], "Fi.der(y)");
    EXPECT_EQ(hasInitializationFunction, 1);
    EXPECT_EQ(overDeterminedInitialization, 0);
    EXPECT_EQ(globalData->minValues[3 + 13 + velmo4ParameterIndex("Mz.width")], 1e-60);
    EXPECT_EQ(globalData->maxValues[3 + 13 + velmo4ParameterIndex("Ia.width")], 100);
    EXPECT_EQ(var_attr[3 + MZ_T0], 0x51);
    EXPECT_EQ(globalData->initFixed[6 + IA_T0], 0);
    EXPECT_EQ(globalData->initFixed[6 + 13 + 4], 1);
    EXPECT_EQ(globalData->discreteStateIndexes, nullptr);
    EXPECT_EQ(model_dir[0], '/');
}

TEST_F(Velmo4, WidthsFromPeriodAndPercentage) {
    bound_variables();
    // Both pulses come to a width of 1 from different settings: Ia 2 * 50 / 100 and Mz 4 * 25 /
    // 100.
    EXPECT_EQ(algebraic(IA_T_WIDTH), 1.0);
    EXPECT_EQ(algebraic(MZ_T_WIDTH), 1.0);
}

TEST_F(Velmo4, BoundParametersApplyStartBindingsOnlyWhenAsked) {
    parameter("Fi.y_start") = 7;
    parameter("Mz.startTime") = 0.25;
    bound_parameters(0);
    EXPECT_EQ(globalData->states[0], 0.0);
    bound_parameters(1);
    EXPECT_EQ(globalData->states[0], 7.0);
    EXPECT_EQ(algebraic(MZ_T0), 0.25);
    EXPECT_EQ(algebraic(IA_T0), 1.0);
    // With its binding off, the state keeps the 5 set by hand even though start bindings are asked
    // for.
    globalData->boundEquation[0] = 0;
    globalData->states[0] = 5;
    bound_parameters(1);
    EXPECT_EQ(globalData->states[0], 5.0);
    globalData->boundEquation[0] = 1;
}

// Ia: offset 0.5, amplitude 2, starting at 1 with a width of 1.
TEST_F(Velmo4, PulseAroundItsEdgesDuringEvents) {
    bound_variables();
    reachedEvent = 1;  // relations on current values
    // Mh.y has to follow each case at 3 times the pulse: 7.5 while it is on and 1.5 while it is
    // off. T0 is set by hand because an evaluation that is not discrete leaves it alone.
    struct Case {
        double time, T0, expected;
    } cases[] = {
        {0.5, 0.0, 0.5},   // before the start: offset whatever T0 says
        {1.0, 1.0, 2.5},   // at the start: a new period
        {1.5, 1.0, 2.5},   // inside the pulse
        {2.0, 1.0, 0.5},   // at its end (time >= T0 + width)
        {2.5, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        globalData->time = c.time;
        algebraic(IA_T0) = c.T0;
        functionODE();
        EXPECT_EQ(algebraic(IA_Y), c.expected) << "t = " << c.time;
        EXPECT_EQ(globalData->algebraics[1], 3 * c.expected);  // Mh.y
    }
    reachedEvent = 0;
}

TEST_F(Velmo4, SampleAtTheStartTimeBeginsAPeriodInADiscreteEvaluation) {
    bound_variables();
    globalData->time = 1.0;
    globalData->inInitialization = 1;
    reachedEvent = 1;
    // This flag lets the sample at time 1.0 move T0. The output in the same call already uses the
    // new T0 and rises to 0.5 + 2 = 2.5.
    globalData->discreteCall = 1;
    functionODE();
    globalData->discreteCall = 0;
    EXPECT_EQ(algebraic(IA_T0), 1.0);
    EXPECT_EQ(algebraic(IA_Y), 2.5);
    EXPECT_EQ(globalData->helpVars[1], 1.0);
    globalData->inInitialization = 0;
    reachedEvent = 0;
}

TEST_F(Velmo4, BetweenEventsThePulseKeepsItsLastEventValue) {
    bound_variables();
    algebraic(IA_T0) = 1.0;
    globalData->time = 1.5;
    // The snapshot holds the pulse switched on. With reachedEvent at 0 the evaluation at 2.7 takes
    // its relations from it, so the pulse stays at 2.5 although it ends at 2.0.
    storeLastEvent();
    double* statesBefore = globalData->states;
    globalData->time = 2.7;  // past the end of the pulse, no event yet
    functionODE();
    EXPECT_EQ(algebraic(IA_Y), 2.5);
    EXPECT_EQ(globalData->time, 2.7);
    // This compares the array's address, not its values: after consulting the snapshot the record
    // must point to its own states again.
    EXPECT_EQ(globalData->states, statesBefore);
    EXPECT_EQ(algebraic(OMEGA_U), algebraic(MZ_Y) - 3 * 2.5);
}

TEST_F(Velmo4, ZeroCrossingsAndTheirHysteresis) {
    bound_variables();
    algebraic(MZ_T0) = 0.0;
    algebraic(IA_T0) = 1.0;
    fortran_integer n = 3, ng = 2;
    double g[2];
    double t = 1.0;  // Mz ends exactly now (width 1); Ia at 2
    // The mode makes this call choose an offset per function, with a sign that pushes the value
    // away from zero on the side it is on. Mz is at its end, so 0 - 1e-10; Ia has 1 left, so 1 +
    // 1e-10.
    globalData->zeroCrossingEpsMode = 1;
    function_zeroCrossing(&n, &t, globalData->states, &ng, g, nullptr, nullptr);
    globalData->zeroCrossingEpsMode = 0;
    EXPECT_EQ(globalData->zeroCrossingEps[0], 1e-10);
    EXPECT_EQ(globalData->zeroCrossingEps[1], -1e-10);
    EXPECT_EQ(g[0], -1e-10);
    EXPECT_EQ(g[1], 1.0 + 1e-10);
    t = 1.25;
    const long evaluations = globalData->numberOfFunctionEvaluations;
    // The offsets chosen before are kept, as the mode is off: Mz gives 1 - 1.25 - 1e-10. Each call
    // counts as one function evaluation.
    function_zeroCrossing(&n, &t, globalData->states, &ng, g, nullptr, nullptr);
    EXPECT_EQ(globalData->numberOfFunctionEvaluations, evaluations + 1);
    EXPECT_DOUBLE_EQ(g[0], -0.25 - 1e-10);
    EXPECT_EQ(globalData->time, 0.0);  // restored
}

TEST_F(Velmo4, InitialFunctionAndResiduals) {
    parameter("Omega.y_start") = 2;
    parameter("Fi.y_start") = 3;
    algebraic(MZ_T0) = 9;
    initial_function();  // discreteCall 0: T0 untouched
    EXPECT_EQ(globalData->states[0], 3.0);
    EXPECT_EQ(globalData->states[1], 2.0);
    EXPECT_EQ(globalData->statesDerivatives[0], 2.0);  // Fi.k * Omega.y
    EXPECT_EQ(algebraic(MZ_T0), 9.0);
    // A residual is the state minus its start value. Moving Fi.y from 3 to 4 gives 1, while the
    // untouched Omega.y gives 0.
    globalData->states[0] = 4;
    initial_residual();
    EXPECT_EQ(globalData->initialResiduals[0], 1.0);
    EXPECT_EQ(globalData->initialResiduals[1], 0.0);
}

TEST_F(Velmo4, NamesByAddress) {
    // The lookup goes by address; indices 12 and 18 are the last algebraic and the last parameter,
    // which checks the ends of both ranges.
    EXPECT_STREQ(getName(&globalData->states[2]), "$dummy");
    EXPECT_STREQ(getName(&globalData->statesDerivatives[1]), "Omega.der(y)");
    EXPECT_STREQ(getName(&globalData->algebraics[12]), "Mh.u");
    EXPECT_STREQ(getName(&globalData->parameters[18]), "Ia.startTime");
    double elsewhere = 0;
    EXPECT_STREQ(getName(&elsewhere), "");
}

}  // namespace
