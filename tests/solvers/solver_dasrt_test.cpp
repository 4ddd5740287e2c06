// The DASRT solver object: set-up, steps on a decaying state, and its
// reactions to every integrator return.
#include <cmath>
#include <gtest/gtest.h>
#include <string>

#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/simulation_error_codes.h"
#include "solvers/solver_dasrt.h"
#include "tests/fixtures/scripted_run.h"

namespace {

// x' = -x, x(0) = 1: one state, no zero crossings.
void decayUnit() {
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    state_names[0] = "x";
    derivative_names[0] = "der(x)";
    scripted_unit::ode = [] {
        localData->statesDerivatives[0] = -localData->states[0];
        return 0;
    };
}

// Returns what a print of the message queue writes to stderr. Comparing the whole string, as the
// case table below does, relies on a print leaving the queue empty. GoogleTest allows one stderr
// capture at a time, so call this only when no other is open.
std::string drainQueue() {
    testing::internal::CaptureStderr();
    ErrorMsgQueue::getInstance().print();
    return testing::internal::GetCapturedStderr();
}

// The unit is configured before the run is built on it. The solver is a plain member, constructed
// before SetUp and so before the run exists; its init receives the options in each test.
class DasrtSolver : public ::testing::Test {
protected:
    void SetUp() override {
        decayUnit();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        run->options.tolerance = 1e-8;
        // State and derivative satisfy x' = -x at the start, 1 and -1, because DASSL expects a
        // consistent starting pair.
        run->data->states[0] = 1.0;
        run->data->statesDerivatives[0] = -1.0;
        // Discards messages left by the set-up or an earlier test, so that later comparisons see
        // only the test's own.
        drainQueue();
    }
    std::unique_ptr<scripted_unit::ScriptedRun> run;
    DASRTSolver solver;
};

TEST_F(DasrtSolver, StepsToTheOutputPointsAndKeepsStepStatistics) {
    ASSERT_TRUE(solver.init(&run->options));
    auto call = SolverInterface::SOLVERCALL_RESTART;
    for (int k = 1; k <= 10; ++k) {
        const double tout = 0.1 * k;
        EXPECT_EQ(solver.solve(tout, call, 1.0), SOLVE_TOUT_REACHED) << k;
        EXPECT_DOUBLE_EQ(run->data->time, tout);
        EXPECT_NEAR(run->data->states[0], std::exp(-tout), 1e-6);
        // Only the first call restarts the integrator; the other nine continue from its stored
        // history.
        call = SolverInterface::SOLVERCALL_CONTINUE;
    }
    EXPECT_GT(run->data->maxStepSizeTaken, 0.0);
    EXPECT_LE(run->data->maxStepSizeTaken, 1.0);  // limited to tstop - time without a maximum
    EXPECT_LE(run->data->minStepSizeTaken, run->data->maxStepSizeTaken);
    // The 7 is a marker: a write through the pointer would replace it.
    long none = 7;
    solver.getRootInfo(&none);  // no zero-crossing functions: nothing copied
    EXPECT_EQ(none, 7);
}

TEST_F(DasrtSolver, AutomaticOutputReturnsAfterEveryInternalStep) {
    run->options.automaticOutput = 1;
    // The interval is set before init because the first step depends on it: 1e-6 * (1 - 0) = 1e-6.
    run->options.start = 0;
    run->options.stop = 1;
    ASSERT_TRUE(solver.init(&run->options));
    EXPECT_EQ(solver.solve(1.0, SolverInterface::SOLVERCALL_RESTART, 1.0), SOLVE_STEP_TAKEN);
    EXPECT_NEAR(run->data->time, 1e-6, 1e-15);  // the first step is 1e-6 of the interval
    // Counts the step already taken above. The loop ends at the first status other than
    // SOLVE_STEP_TAKEN, so the time check at the end is what tells arrival at 1.0 from a failure.
    int steps = 1;
    while (solver.solve(1.0, SolverInterface::SOLVERCALL_CONTINUE, 1.0) == SOLVE_STEP_TAKEN) ++steps;
    EXPECT_GT(steps, 10);
    EXPECT_DOUBLE_EQ(run->data->time, 1.0);
}

TEST_F(DasrtSolver, SensitivityParametersAreSwitchedOffWithAWarning) {
    run->data->nSensitivityParameters = 3;
    // The warning goes straight to stderr during init, so it is captured here and not drained from
    // the queue.
    testing::internal::CaptureStderr();
    solver.init(&run->options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning]: DASSL does not support sensitivity analysis, disabling sensitivity analysis for 3 "
              "parameters.\n");
    EXPECT_EQ(run->data->nSensitivityParameters, 0);
}

// One integrator return: the value passed in, whether integration may go on, the value left in the
// variable, and the complete queued text.
struct IdidCase {
    int idid;
    bool goesOn;
    int afterwards;
    const char* queued;
};

TEST_F(DasrtSolver, ReactionToEveryIntegratorReturn) {
    solver.init(&run->options);
    // An entry for -3 would use up one of the eleven recoveries that the budget test below counts
    // on, since that budget outlives the solver object.
    const IdidCase cases[] = {
        {1, true, 1, ""},
        {2, true, 2, ""},
        {3, true, 3, ""},
        {4, true, 4, ""},
        {-11, true, -11, ""},
        {-1, true, 1, ""},  // maxInternalSteps 0: continued without limit
        {-2, false, -2, "[error]: DASSL failed bacause the error tolerances are too stringent.\n"},
        {-6, false, -6, "[error]: DASSL had repeated error test failures on the last attempted step.\n"},
        {-7, false, -7, "[error]: DASSL fails because the corrector could not converge.\n"},
        {-8, false, -8, "[error]: DASSL failed because the matrix of partial derivatives is singular.\n"},
        {-9, false, -9,
         "[error]: DASSL failed because the corrector could not converge. There were repeated error test "
         "failures in this step.\n"},
        {-10, false, -10, "[error]: DASSL stopped due to error in model equations.\n"},
        {-12, false, -12, "[error]: DASSL failed to compute the initial derivatives.\n"},
        {-33, false, -33, "[error]: DASSL has encountered trouble from which it cannot recover. \n"},
        {0, false, 0, "[error]: Unknown DASSL error 0\n"},
        {-4, false, -4, "[error]: Unknown DASSL error -4\n"},
        {5, false, 5, "[error]: Unknown DASSL error 5\n"},
    };
    for (const IdidCase& c : cases) {
        // A fresh variable for each case, because the call may overwrite it, as it does when -1
        // becomes 1.
        fortran_integer idid = c.idid;
        EXPECT_EQ(solver.continueWithDASSL(&idid), c.goesOn) << c.idid;
        EXPECT_EQ(idid, c.afterwards) << c.idid;
        EXPECT_EQ(drainQueue(), c.queued) << c.idid;
    }
}

// DASSL returns -1 after about 500 steps. Two in a row make 1000 and stay within the limit; a
// third makes 1500 and is refused.
TEST_F(DasrtSolver, TooMuchWorkIsContinuedWithinTheInternalStepLimit) {
    run->options.maxInternalSteps = 1000;
    solver.init(&run->options);
    fortran_integer idid = -1;
    EXPECT_TRUE(solver.continueWithDASSL(&idid));
    // Set again because the accepted call has changed the variable to 1.
    idid = -1;
    EXPECT_TRUE(solver.continueWithDASSL(&idid));
    idid = 3;  // a success in between starts the count again
    EXPECT_TRUE(solver.continueWithDASSL(&idid));
    // Without the restart by the 3, the count would already stand at two and the first pass here
    // would be refused.
    for (int i = 0; i < 2; ++i) {
        idid = -1;
        EXPECT_TRUE(solver.continueWithDASSL(&idid));
    }
    idid = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(solver.continueWithDASSL(&idid));
    // This ends the capture, which has to happen before drainQueue opens its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: [DASSL] Too much work. The solver took more than 1000 steps without reaching tout.\n");
    EXPECT_EQ(drainQueue(), "");  // written at once, not queued
}

TEST_F(DasrtSolver, ZeroToleranceRecoveriesHaveOneBudgetOfEleven) {
    solver.init(&run->options);
    for (int i = 0; i < 11; ++i) {
        fortran_integer idid = -3;
        EXPECT_TRUE(solver.continueWithDASSL(&idid)) << i;
        EXPECT_EQ(idid, 1);
    }
    // A new, freshly initialized solver is refused at its first -3, the twelfth overall.
    DASRTSolver later;  // the budget outlives the solver object
    later.init(&run->options);
    fortran_integer idid = -3;
    EXPECT_FALSE(later.continueWithDASSL(&idid));
    EXPECT_NE(drainQueue().find("a pure relative error test is impossible for this component."), std::string::npos);
}

TEST_F(DasrtSolver, AFailedStepEndsTheRunWithTheRecordedModelError) {
    // Past 0.5 the derivative is not a number and the root function divides
    // by zero: the residual clears its own model errors, the root function's
    // stays set.
    scripted_unit::ode = [] {
        // Up to 0.5 the model is the plain decay, so integration starts normally and fails only
        // when it tries to pass that time.
        localData->statesDerivatives[0] = localData->time > 0.5 ? NAN : -localData->states[0];
        return 0;
    };
    // The old record is released before the layout gains a zero crossing, and a new one is built
    // afterwards to match it.
    run.reset();
    scripted_unit::layout.nZeroCrossing = 1;
    scripted_unit::zeroCrossings = [](double t, const double*, double* g) {
        // A constant 1 never changes sign, so no root is reported; the function matters only for
        // the error code it sets.
        g[0] = 1.0;
        if (t > 0.5) modelErrorCode = ERROR_DIVISION_BY_ZERO;
        return 0;
    };
    run = std::make_unique<scripted_unit::ScriptedRun>();
    run->options.tolerance = 1e-8;
    run->data->states[0] = 1.0;
    run->data->statesDerivatives[0] = -1.0;
    solver.init(&run->options);
    // An output point before 0.5 shows that the solver works before the failure is provoked.
    EXPECT_EQ(solver.solve(0.25, SolverInterface::SOLVERCALL_RESTART, 1.0), SOLVE_TOUT_REACHED);
    bool ended = false;
    try {
        // The bound of 100 calls ends the loop even if nothing is thrown; ended then stays false
        // and the test fails.
        for (int call = 0; call < 100; ++call) solver.solve(1.0, SolverInterface::SOLVERCALL_CONTINUE, 1.0);
    } catch (const TerminateSimulationException& e) {
        ended = true;
        EXPECT_EQ(e.message, "Division by zeror error");
        EXPECT_EQ(e.code, 22);
        EXPECT_GT(e.time, 0.25);
        const std::string queued = drainQueue();
        EXPECT_NE(queued, "");
    }
    EXPECT_TRUE(ended);
    // The error code is global, so it is cleared to keep it from reaching the next test.
    modelErrorCode = 0;
}

}  // namespace
