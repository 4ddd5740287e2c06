// The shared pieces of generated code: the DASRT residual, the zero-crossing
// frame with its hysteresis rule, the functionODE prologue and epilogue, and
// relations under the snapshot rule.
#include <gtest/gtest.h>

#include "runtime/arrays/memory_pool.h"
#include "runtime/model_helpers.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/simulation_error_codes.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using scripted_unit::ScriptedRun;

// Gives each test a scripted unit with two states, two algebraics and two zero crossings. SetUp
// writes the counts before the test body builds its ScriptedRun, and TearDown resets the unit
// again because some tests install lambdas that capture their own locals by reference.
class ModelHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        scripted_unit::reset();
        scripted_unit::layout.nStates = 2;
        scripted_unit::layout.nAlgebraic = 2;
        scripted_unit::layout.nZeroCrossing = 2;
        clear_current_state();
        modelErrorCode = 0;
    }
    void TearDown() override {
        scripted_unit::reset();
        clear_current_state();
        modelErrorCode = 0;
    }
};

// The scripted model reads only localData, so the residual must make time and states refer to t
// and y for the evaluation and put the record back afterwards. With t = 2 and y = {3, 4} the
// derivatives are 8 and -3; subtracting 0.5 and -1 leaves 7.5 and -2.
TEST_F(ModelHelpers, ResidualIsTheDerivativeAtTYMinusTheEntryDerivatives) {
    // x0' = t * x1, x1' = -x0
    scripted_unit::ode = [] {
        double* x = localData->states;
        double* dx = localData->statesDerivatives;
        dx[0] = localData->time * x[1];
        dx[1] = -x[0];
        real_alloc(7);  // a temporary that the epilogue releases
        return 0;
    };
    ScriptedRun run;
    sim_DATA* data = run.data;
    double* ownStates = data->states;
    double* ownDerivatives = data->statesDerivatives;
    // Differs from t on purpose: a residual that used the record's time would give 5 * 4 - 0.5 =
    // 19.5 in delta[0] instead of 7.5.
    data->time = 5.0;
    ownDerivatives[0] = 0.5;
    ownDerivatives[1] = -1.0;

    double t = 2.0;
    double y[2] = {3.0, 4.0};
    double delta[2] = {0.0, 0.0};
    fortran_integer ires = 0;
    // The record's own derivative array is passed as the entry derivatives, so the evaluation has
    // to write its results somewhere else. Writing them in place would make each difference zero
    // and destroy the caller's values.
    EXPECT_EQ(functionDAE_res(&t, y, ownDerivatives, delta, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(delta[0], 2.0 * 4.0 - 0.5);
    EXPECT_EQ(delta[1], -3.0 - -1.0);
    EXPECT_EQ(ires, 0);
    EXPECT_EQ(data->states, ownStates);
    EXPECT_EQ(data->statesDerivatives, ownDerivatives);
    EXPECT_EQ(data->time, 5.0);
    EXPECT_EQ(ownDerivatives[0], 0.5);  // the record's derivatives are untouched
    EXPECT_EQ(data->numberOfFunctionEvaluations, 1);
    EXPECT_EQ(current_state.real_buffer_ptr, 0);
}

// The zero denominator raises a model error during the evaluation. The residual passes it on
// through ires = -1 while still returning 0, and clears modelErrorCode so that the next evaluation
// does not start with an old error.
TEST_F(ModelHelpers, ResidualTurnsAModelErrorIntoAFailedEvaluation) {
    scripted_unit::ode = [] {
        double num = 1.0, den = 0.0;
        localData->statesDerivatives[0] = division_wrapper(&num, "1.0", &den, "Omega.k");
        return 0;
    };
    ScriptedRun run;
    double t = 0.0;
    double y[2] = {0.0, 0.0};
    double delta[2];
    fortran_integer ires = 0;
    // Both streams are captured only to keep the division message out of the test log; their text
    // is not compared.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(functionDAE_res(&t, y, run.data->statesDerivatives, delta, &ires, nullptr, nullptr), 0);
    EXPECT_EQ(ires, -1);
    EXPECT_EQ(modelErrorCode, 0);

    // ires may be null. The failure then cannot be reported through it, but the error code must be
    // cleared all the same.
    EXPECT_EQ(functionDAE_res(&t, y, run.data->statesDerivatives, delta, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(modelErrorCode, 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(ModelHelpers, ZeroCrossingsFixTheHysteresisSignOnlyInEpsMode) {
    // Crossing 0: time >= 1.0; crossing 1: time >= algebraics[0], which
    // functionODE sets from the state it sees.
    scripted_unit::ode = [] {
        localData->algebraics[0] = localData->states[0];
        real_alloc(3);
        return 0;
    };
    scripted_unit::zeroCrossingBoundary = [](long i) { return i == 0 ? 1.0 : localData->algebraics[0]; };
    ScriptedRun run;
    sim_DATA* data = run.data;
    const double h = run.options.eventHystersisEps;
    double* ownStates = data->states;
    data->time = 7.0;

    double t = 1.0;  // exactly on boundary 0
    double y[2] = {1.5, 0.0};
    double g[2];
    data->zeroCrossingEpsMode = 1;
    data->algebraics[0] = 1.5;  // eps mode does not evaluate the model
    // Each g is boundary - time - eps. Crossing 0 holds at 1.0 >= 1.0 and gets +h, so g is -h
    // rather than an ambiguous zero; crossing 1 does not hold and gets -h, so g is 0.5 + h. Either
    // sign pushes g further from zero on the side where the relation already is.
    function_zeroCrossing(nullptr, &t, y, nullptr, g, nullptr, nullptr);
    EXPECT_EQ(data->zeroCrossingEps[0], h);
    EXPECT_EQ(g[0], -h);
    EXPECT_EQ(data->zeroCrossingEps[1], -h);  // 1.0 < 1.5
    EXPECT_EQ(g[1], 1.5 - 1.0 + h);
    EXPECT_EQ(data->numberOfFunctionEvaluations, 0);

    data->zeroCrossingEpsMode = 0;
    t = 2.0;
    y[0] = 3.0;
    // Outside eps mode the model is evaluated first, so algebraics[0] becomes y[0] = 3.0. With the
    // old boundary of 1.5, g[1] would be -0.5 + h instead of 1.0 + h.
    function_zeroCrossing(nullptr, &t, y, nullptr, g, nullptr, nullptr);
    EXPECT_EQ(data->numberOfFunctionEvaluations, 1);
    EXPECT_EQ(data->zeroCrossingEps[0], h);  // kept outside eps mode
    EXPECT_EQ(g[0], 1.0 - 2.0 - h);
    EXPECT_EQ(g[1], 3.0 - 2.0 + h);  // the boundary saw the state y
    EXPECT_EQ(data->states, ownStates);
    EXPECT_EQ(data->time, 7.0);
    EXPECT_EQ(current_state.real_buffer_ptr, 0);
}

// The model function records inUpdate as it runs: 1 in a normal evaluation, 0 during
// initialization. The flag must be back at 0 once functionODE returns, and both calls count as
// evaluations.
TEST_F(ModelHelpers, FunctionODEPrologueSetsInUpdateOutsideInitialization) {
    int seen = -1;
    scripted_unit::ode = [&seen] {
        seen = inUpdate;
        return 0;
    };
    ScriptedRun run;
    functionODE();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(inUpdate, 0);
    run.data->inInitialization = 1;
    functionODE();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(run.data->numberOfFunctionEvaluations, 2);
}

TEST_F(ModelHelpers, RelationsBetweenEventsUseTheLastEventSnapshot) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    double* ownAlgebraics = data->algebraics;
    double* ownStates = data->states;
    data->time = 0.7;
    data->algebraics[0] = 0.5;  // current: time >= a0 holds
    data->lastEventTime = 0.4;
    data->lastEventAlgebraics[0] = 0.5;  // at the last event it did not

    // The operands are passed as callables, not as values, so that snapshotRelation can evaluate
    // them after it has chosen between the live data and the last-event data.
    auto relation = [] {
        return snapshotRelation(greaterThanEqual, [] { return localData->time; },
                                [] { return localData->algebraics[0]; });
    };
    // On the snapshot 0.4 >= 0.5 is false, although the live values 0.7 >= 0.5 would make it true.
    // The checks below confirm that time and the array pointers are the live ones again
    // afterwards.
    EXPECT_EQ(relation(), 0.0);
    EXPECT_EQ(data->time, 0.7);
    EXPECT_EQ(data->algebraics, ownAlgebraics);
    EXPECT_EQ(data->states, ownStates);

    // An event or initialization is enough by itself to switch the relation to the live values, so
    // each flag is tried with the other one off.
    reachedEvent = 1;
    EXPECT_EQ(relation(), 1.0);
    reachedEvent = 0;
    data->inInitialization = 1;
    EXPECT_EQ(relation(), 1.0);
}

}  // namespace
