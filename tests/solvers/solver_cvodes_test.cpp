// The CVODES solver object on scripted models: steps and restarts, roots,
// the reactions to every CVODES return, the band Jacobian, and the
// sensitivities with their start rows.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sunmatrix/sunmatrix_band.h>
#include <vector>

#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/simulation_error_codes.h"
#include "solvers/cvodes_adapters.h"
#include "solvers/solver_cvodes.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using Call = SolverInterface::SOLVERCALL;
// In these tests a restart returns after its first internal step, while a continuation runs on to
// tout, a root or the step limit. Most tests therefore make one call with kRestart and go on with
// kContinue.
constexpr Call kRestart = SolverInterface::SOLVERCALL_RESTART;
constexpr Call kContinue = SolverInterface::SOLVERCALL_CONTINUE;

// Prints the queued messages into a stderr capture and returns their text, which also empties the
// queue for the next check. googletest allows one stderr capture at a time, so this must not be
// called while a test holds one open.
std::string drainQueue() {
    testing::internal::CaptureStderr();
    ErrorMsgQueue::getInstance().print();
    return testing::internal::GetCapturedStderr();
}

// x' = -x, x(0) = 1 unless a test sets other equations before the run.
void decayUnit() {
    // The reset comes first because it would undo the settings that follow. Tests change layout
    // and functions after this, but before startRun builds the record from them.
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    state_names[0] = "x";
    derivative_names[0] = "der(x)";
    scripted_unit::ode = [] {
        localData->statesDerivatives[0] = -localData->states[0];
        return 0;
    };
}

class CvodesSolver : public ::testing::Test {
protected:
    void SetUp() override {
        decayUnit();
        // Messages left by an earlier test would otherwise appear in the first text this one
        // compares.
        drainQueue();
    }
    void TearDown() override {
        // The solver works on the run's record, so it goes first. The model error code is a global
        // and would carry over into the next test.
        solver.reset();
        run.reset();
        modelErrorCode = 0;
    }

    // The record of the unit as the test configured it, at time 0 with
    // states x0 and the given tolerance.
    void startRun(std::vector<double> x0 = {1.0}, double tolerance = 1e-8) {
        solver.reset();
        run.reset();  // the globals belong to one run at a time
        run = std::make_unique<scripted_unit::ScriptedRun>();
        run->options.tolerance = tolerance;
        run->options.start = 0.0;
        run->options.stop = 10.0;
        for (size_t i = 0; i < x0.size(); ++i) run->data->states[i] = x0[i];
        // The solver is created but not initialized, so a test can still change the options
        // between startRun and init.
        solver = std::make_unique<CVODESSolver>();
    }

    sim_DATA* data() { return run->data; }

    std::unique_ptr<scripted_unit::ScriptedRun> run;
    std::unique_ptr<CVODESSolver> solver;
};

TEST_F(CvodesSolver, ARestartTakesOneInternalStepAndAContinuationReachesTout) {
    startRun();
    ASSERT_TRUE(solver->init(&run->options));
    // tout is 0.5, but the restart comes back after one small step, before 0.01.
    EXPECT_EQ(solver->solve(0.5, kRestart, 10.0), SOLVE_STEP_TAKEN);
    const double firstStep = data()->time;
    EXPECT_GT(firstStep, 0.0);
    EXPECT_LT(firstStep, 0.01);
    EXPECT_EQ(solver->integratorSteps(), 1);
    EXPECT_EQ(solver->solve(0.5, kContinue, 10.0), SOLVE_TOUT_REACHED);
    EXPECT_DOUBLE_EQ(data()->time, 0.5);
    EXPECT_NEAR(data()->states[0], std::exp(-0.5), 1e-6);
    for (int k = 2; k <= 10; ++k) {
        const double tout = 0.5 * k;
        EXPECT_EQ(solver->solve(tout, kContinue, 10.0), SOLVE_TOUT_REACHED) << k;
        EXPECT_NEAR(data()->states[0], std::exp(-tout), 1e-6) << k;
    }
    // The first step after a start is the smallest here; the later ones grow, so the minimum must
    // still be that step.
    EXPECT_EQ(data()->minStepSizeTaken, firstStep);
    EXPECT_GT(data()->maxStepSizeTaken, firstStep);
    // The 7 is a marker: if getRootInfo wrote anything without root functions, it would be gone.
    long none = 7;
    solver->getRootInfo(&none);  // no zero-crossing functions: nothing copied
    EXPECT_EQ(none, 7);

    // A restart in the middle starts afresh from the record's states; the
    // step count goes on over it.
    const long steps = solver->integratorSteps();
    EXPECT_GT(steps, 10);
    // The record stands at t = 5. Setting the state to 2 there and restarting must give 2e^-1 at t
    // = 6, whereas the old course would give e^-6. The tolerance doubles along with the state.
    data()->states[0] = 2.0;
    EXPECT_EQ(solver->solve(6.0, kRestart, 10.0), SOLVE_STEP_TAKEN);
    EXPECT_EQ(solver->integratorSteps(), steps + 1);
    EXPECT_EQ(solver->solve(6.0, kContinue, 10.0), SOLVE_TOUT_REACHED);
    EXPECT_NEAR(data()->states[0], 2.0 * std::exp(-1.0), 2e-6);
}

TEST_F(CvodesSolver, AutomaticOutputReturnsAfterEveryInternalStep) {
    startRun();
    run->options.automaticOutput = 1;
    ASSERT_TRUE(solver->init(&run->options));
    EXPECT_EQ(solver->solve(1.0, kRestart, 1.0), SOLVE_STEP_TAKEN);
    // Starts at 1 because the restart has already taken a step.
    int steps = 1;
    double previous = data()->time;
    int result;
    // With automatic output a continuation also returns after a single internal step, so the loop
    // sees each of them until tout is reached. Time must advance at every return.
    while ((result = solver->solve(1.0, kContinue, 1.0)) == SOLVE_STEP_TAKEN) {
        EXPECT_GT(data()->time, previous);
        previous = data()->time;
        ++steps;
    }
    EXPECT_EQ(result, SOLVE_TOUT_REACHED);
    EXPECT_GT(steps, 10);
    EXPECT_DOUBLE_EQ(data()->time, 1.0);
}

TEST_F(CvodesSolver, StepSizeLimits) {
    struct Case {
        double maxStepSize, limit;
    };
    // A constant state lets the steps grow to the limit. Without a maximum
    // each call allows a quarter of the way to tstop.
    scripted_unit::ode = [] {
        localData->statesDerivatives[0] = 0.0;
        return 0;
    };
    // A maximum of 0 stands for none: with tstop = 8 the limit is then 0.25 * 8 = 2. The second
    // case sets 0.05 itself.
    for (const Case& c : {Case{0.0, 0.25 * 8.0}, Case{0.05, 0.05}}) {
        startRun();
        run->options.maxStepSize = c.maxStepSize;
        ASSERT_TRUE(solver->init(&run->options));
        EXPECT_EQ(solver->solve(0.1, kRestart, 8.0), SOLVE_STEP_TAKEN);
        EXPECT_EQ(solver->solve(0.1, kContinue, 8.0), SOLVE_TOUT_REACHED);
        EXPECT_EQ(solver->solve(8.0, kContinue, 8.0), SOLVE_TOUT_REACHED);
        EXPECT_LE(data()->maxStepSizeTaken, c.limit * (1 + 1e-12)) << c.maxStepSize;
        // The upper bound alone would also hold for needlessly small steps, so the largest step
        // must pass half the limit as well.
        EXPECT_GT(data()->maxStepSizeTaken, 0.5 * c.limit) << c.maxStepSize;
    }
}

TEST_F(CvodesSolver, RootInfoMarksExactlyTheFunctionsWithARoot) {
    scripted_unit::layout.nZeroCrossing = 3;
    scripted_unit::zeroCrossings = [](double t, const double*, double* g) {
        g[0] = 1.0;
        g[1] = 0.3 - t;  // falls through zero at 0.3
        g[2] = t - 0.7;  // rises through zero at 0.7
        return 0;
    };
    startRun();
    ASSERT_TRUE(solver->init(&run->options));
    EXPECT_EQ(solver->solve(1.0, kRestart, 1.0), SOLVE_STEP_TAKEN);
    EXPECT_EQ(solver->solve(1.0, kContinue, 1.0), SOLVE_ROOT_FOUND);
    EXPECT_NEAR(data()->time, 0.3, 1e-12);
    EXPECT_NEAR(data()->states[0], std::exp(-0.3), 1e-7);
    // The marker 7 shows that all three flags are written, the zeros included.
    long flags[3] = {7, 7, 7};
    solver->getRootInfo(flags);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);  // CVODES reports the direction -1
    EXPECT_EQ(flags[2], 0);
    // Continuing from a root must not report it again: the next return is the root of the third
    // function at 0.7, and the flag of the second goes back to 0.
    EXPECT_EQ(solver->solve(1.0, kContinue, 1.0), SOLVE_ROOT_FOUND);
    EXPECT_NEAR(data()->time, 0.7, 1e-12);
    solver->getRootInfo(flags);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(solver->solve(1.0, kContinue, 1.0), SOLVE_TOUT_REACHED);
}

TEST_F(CvodesSolver, RootValuesAreTakenAnewAfterAnEventThatLeftTheStatesAlone) {
    // The boundary moves at the time event 0.2 from 0.3 to 0.1: the root
    // function jumps through zero there without any crossing in time.
    static double boundary;
    // The scripted functions capture nothing, so what they share with a test lives in statics.
    // These outlast the test body and are set anew before use.
    boundary = 0.3;
    scripted_unit::layout.nZeroCrossing = 1;
    scripted_unit::zeroCrossings = [](double t, const double*, double* g) {
        g[0] = boundary - t;
        return 0;
    };
    for (bool refresh : {true, false}) {
        boundary = 0.3;
        startRun();
        ASSERT_TRUE(solver->init(&run->options));
        EXPECT_EQ(solver->solve(0.2, kRestart, 0.2), SOLVE_STEP_TAKEN);
        EXPECT_EQ(solver->solve(0.2, kContinue, 0.2), SOLVE_TOUT_REACHED);
        // At t = 0.2 the function was 0.3 - 0.2 = 0.1 and is now 0.1 - 0.2 = -0.1. The sign
        // changes although neither time nor state has moved.
        boundary = 0.1;
        if (refresh) solver->refreshRootValues();
        const int result = solver->solve(0.5, kContinue, 0.5);
        // After the refresh, -0.1 is the value to compare with, and the function stays negative up
        // to 0.5, so no root is found. Without it the old 0.1 is still the reference.
        if (refresh) {
            EXPECT_EQ(result, SOLVE_TOUT_REACHED);
            EXPECT_NEAR(data()->states[0], std::exp(-0.5), 1e-6);
        } else {
            EXPECT_EQ(result, SOLVE_ROOT_FOUND);  // the jump taken for a crossing
            EXPECT_NEAR(data()->time, 0.2, 1e-9);
        }
    }
}

TEST_F(CvodesSolver, ReactionToEveryCvodesReturn) {
    startRun();
    ASSERT_TRUE(solver->init(&run->options));
    struct Case {
        // flag is the CVODES return handed in, goesOn the expected answer, afterwards the value
        // left in the flag, and queued the full text expected in the message queue.
        int flag;
        bool goesOn;
        int afterwards;
        const char* queued;
    };
    // The messages are compared letter by letter, so they must repeat the solver's strings exactly
    // as they stand. Codes without a text of their own, here -13, -20 and 99, share the last one.
    const Case cases[] = {
        {0, true, 0, ""},
        {1, true, 1, ""},
        {2, true, 2, ""},
        {-1, true, 0, ""},  // maxInternalSteps 0: continued as a success
        {-2, false, -2, "[error]: [CVODES] Failed to satisfy accuracy demand.\n"},
        {-3, false, -3, "[error]: [CVODES] Too many test failures.\n"},
        {-4, false, -4, "[error]: [CVODES] Failed to converge.\n"},
        {-5, false, -5, "[error]: [CVODES] Linear solver initialization failed.\n"},
        {-6, false, -6, "[error]: [CVODES] Liner solver setup failed.\n"},
        {-7, false, -7, "[error]: [CVODES] Linear solver failed.\n"},
        {-8, false, -8, "[error]: [CVODES] Right-hand side function failed in an unrecoverable manner.\n"},
        {-9, false, -9, "[error]: [CVODES] Right-hand side funtion failed at first call in an unrecoverable manner.\n"},
        {-10, false, -10, "[error]: [CVODES] Right-hand side function failed repeatedly in a recoverbal manner.\n"},
        {-11, false, -11,
         "[error]: [CVODES] Right-hand side function failed repeatedly in a recoverbale manner, but no recovery was "
         "possible.\n"},
        {-12, false, -12, "[error]: [CVODES] Rootfinding function failed.\n"},
        {-21, false, -21, "[error]: [CVODES] Workspace is NULL.\n"},
        {-22, false, -22, "[error]: [CVODES] Illegal input.\n"},
        {-23, false, -23, "[error]: [CVODES] No workspace allocated.\n"},
        {-27, false, -27, "[error]: [CVODES] Too small step size.\n"},
        {-13, false, -13, "[error]: [CVODES] Unknown error\n"},
        {-20, false, -20, "[error]: [CVODES] Unknown error\n"},
        {99, false, 99, "[error]: [CVODES] Unknown error\n"},
    };
    for (const Case& c : cases) {
        // continueWithCVODES may change its argument, as it does for -1, so it gets a copy and the
        // table stays constant.
        int flag = c.flag;
        EXPECT_EQ(solver->continueWithCVODES(flag), c.goesOn) << c.flag;
        EXPECT_EQ(flag, c.afterwards) << c.flag;
        // Draining inside the loop ties each message to its own flag; a success or a root must
        // leave the queue empty.
        EXPECT_EQ(drainQueue(), c.queued) << c.flag;
    }
}

TEST_F(CvodesSolver, TooMuchWorkWithAStepLimitIsWrittenAtOnceAndEndsTheRun) {
    startRun();
    // Turns the same return, -1, from a success into an end of the run. The message quotes this
    // number and goes straight to stderr, which is why the queue must be empty afterwards.
    run->options.maxInternalSteps = 200;
    ASSERT_TRUE(solver->init(&run->options));
    int flag = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(solver->continueWithCVODES(flag));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: [CVODES] Too much work. The solver took more than 200 steps without reaching tout.\n");
    EXPECT_EQ(drainQueue(), "");
}

// x' = cos(200 t): far more than CVODES's 500 steps per call to t = 10.
void oscillatingUnit() {
    // The solution from 0 is sin(200 t)/200. Up to t = 10 it passes through 2000/(2 pi), about 318
    // periods, and each takes several steps.
    scripted_unit::ode = [] {
        localData->statesDerivatives[0] = std::cos(200.0 * localData->time);
        return 0;
    };
}

TEST_F(CvodesSolver, TooMuchWorkWithoutAStepLimitGoesOn) {
    oscillatingUnit();
    startRun({0.0});
    ASSERT_TRUE(solver->init(&run->options));
    EXPECT_EQ(solver->solve(10.0, kRestart, 10.0), SOLVE_STEP_TAKEN);
    int shortCalls = 0, result;
    testing::internal::CaptureStderr();  // CVODES reports every return
    // When CVODES stops at its own step limit, solve reports a step taken and the caller just
    // calls again. The state is kept between calls, so the run still arrives at tout.
    while ((result = solver->solve(10.0, kContinue, 10.0)) == SOLVE_STEP_TAKEN) {
        EXPECT_LT(data()->time, 10.0);
        // Ends the loop if the solver stops making progress; the check of the result below then
        // fails.
        if (++shortCalls == 1000) break;
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mxstep steps taken before reaching tout"),
              std::string::npos);
    EXPECT_EQ(result, SOLVE_TOUT_REACHED);
    // Without at least one short call the test would not have met the step limit at all.
    EXPECT_GT(shortCalls, 0);
    EXPECT_NEAR(data()->states[0], std::sin(2000.0) / 200.0, 1e-5);
}

TEST_F(CvodesSolver, TooMuchWorkWithAStepLimitEndsTheSolve) {
    oscillatingUnit();
    startRun({0.0});
    run->options.maxInternalSteps = 50;
    ASSERT_TRUE(solver->init(&run->options));
    solver->solve(10.0, kRestart, 10.0);
    testing::internal::CaptureStderr();
    // The exception carries no message because the text has already been written. Its time lies
    // strictly inside the interval: the run stopped on the way.
    try {
        solver->solve(10.0, kContinue, 10.0);
        ADD_FAILURE() << "the solve went on";
    } catch (const TerminateSimulationException& e) {
        EXPECT_EQ(e.message, "");
        EXPECT_EQ(e.code, TERMINATE_ERROR);
        EXPECT_GT(e.time, 0.0);
        EXPECT_LT(e.time, 10.0);
    }
    // Searched for rather than compared whole, because CVODES writes its own report to the same
    // stream.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[error]: [CVODES] Too much work. The solver took more than 50 steps without reaching tout.\n"),
              std::string::npos);
}

TEST_F(CvodesSolver, ModelErrorsInTheRightHandSideAreRecoverable) {
    // One division by zero is retried away; when every evaluation fails,
    // the run ends with CVODES's text in the queue, the record's code
    // cleared.
    static int failuresLeft;
    static bool failAlways;
    // A failing evaluation still fills in the derivative and returns 0; the model error code alone
    // tells the solver that the values must not be used.
    scripted_unit::ode = [] {
        if (failAlways || failuresLeft > 0) {
            if (failuresLeft > 0) --failuresLeft;
            modelErrorCode = ERROR_DIVISION_BY_ZERO;
        }
        localData->statesDerivatives[0] = -localData->states[0];
        return 0;
    };
    failuresLeft = 0;
    failAlways = false;
    startRun();
    ASSERT_TRUE(solver->init(&run->options));
    // The start runs without failures, so the single failure set next falls into a continuation.
    solver->solve(0.25, kRestart, 1.0);
    failuresLeft = 1;
    EXPECT_EQ(solver->solve(0.25, kContinue, 1.0), SOLVE_TOUT_REACHED);
    // Shows that the failure really happened; otherwise the good result would say nothing about
    // the retry.
    EXPECT_EQ(failuresLeft, 0);
    EXPECT_EQ(modelErrorCode, 0);
    EXPECT_NEAR(data()->states[0], std::exp(-0.25), 1e-7);

    failAlways = true;
    testing::internal::CaptureStderr();  // CVODES's own report
    try {
        solver->solve(1.0, kContinue, 1.0);
        ADD_FAILURE() << "the solve went on";
    } catch (const TerminateSimulationException& e) {
        EXPECT_EQ(e.message, "");
        EXPECT_EQ(e.code, TERMINATE_ERROR);
    }
    testing::internal::GetCapturedStderr();
    // The right-hand side clears the code when it passes the failure on to CVODES. The end is
    // therefore a solver error with an empty message, unlike in the next test.
    EXPECT_EQ(modelErrorCode, 0);
    EXPECT_EQ(drainQueue(),
              "[error]: [CVODES] Right-hand side function failed repeatedly in a recoverbal manner.\n");
}

TEST_F(CvodesSolver, AModelErrorStillSetAfterTheStepDecidesTheEnd) {
    // The Jacobian, unlike the right-hand side, leaves a model error set.
    static int jacobianCalls;
    jacobianCalls = 0;
    scripted_unit::jacobian = [](void* matrix, int (*placer)(void*, int, int, double), int) {
        placer(matrix, 1, 1, -1.0);
        // The first matrix is good, so the integration gets under way. From the second on, the
        // setup of the linear solver fails for good through the -1, with the model error still
        // set.
        if (++jacobianCalls > 1) {
            modelErrorCode = ERROR_DIVISION_BY_ZERO;
            return -1;
        }
        return 0;
    };
    hasAnalyticODEJacobian = 1;
    startRun();
    ASSERT_TRUE(solver->init(&run->options));
    testing::internal::CaptureStderr();  // CVODES's own report
    bool ended = false;
    try {
        // CVODES renews the Jacobian only now and then, so the second call may come late. The loop
        // gives it time and is bounded in case it never comes.
        for (int call = 0; call < 1000; ++call) solver->solve(100.0, call == 0 ? kRestart : kContinue, 100.0);
    } catch (const TerminateSimulationException& e) {
        ended = true;
        // The model error takes precedence over the CVODES failure: message and exit code both
        // derive from it. The CVODES text is queued all the same, as the last check shows.
        EXPECT_EQ(e.message, modelErrorCodeToStr(ERROR_DIVISION_BY_ZERO));
        EXPECT_EQ(e.code, modelErrorCodeToExitCode(ERROR_DIVISION_BY_ZERO));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_EQ(drainQueue(), "[error]: [CVODES] Liner solver setup failed.\n");
}

TEST_F(CvodesSolver, ANegativeToleranceIsRefused) {
    startRun({1.0}, -1e-6);
    testing::internal::CaptureStderr();
    // The refusal is a return value of false, not an exception, and the message goes directly to
    // stderr next to whatever CVODES reports.
    EXPECT_FALSE(solver->init(&run->options));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[error]: Failed to allocate CVODES workspace.\n"),
              std::string::npos);
}

TEST_F(CvodesSolver, BandPlacerStoresInsideTheBandOnly) {
    SUNContext context;
    ASSERT_EQ(SUNContext_Create(nullptr, &context), 0);
    // Size 4 with one diagonal above the main one and two below: an element in row i and column j
    // is stored when j - i <= 1 and i - j <= 2.
    SUNMatrix band = SUNBandMatrix(4, 1, 2, context);
    SUNMatZero(band);
    // The placer counts rows and columns from 1 while SM_ELEMENT_B counts from 0, so (1, 2) is
    // element (0, 1) below. An ignored element also returns 0.
    EXPECT_EQ(bandMatPlacer(band, 1, 2, 5.0), 0);   // upper diagonal
    EXPECT_EQ(bandMatPlacer(band, 4, 2, 7.0), 0);   // second lower diagonal
    EXPECT_EQ(bandMatPlacer(band, 3, 3, 9.0), 0);   // diagonal
    EXPECT_EQ(bandMatPlacer(band, 1, 3, -1.0), 0);  // above the band: ignored
    EXPECT_EQ(bandMatPlacer(band, 4, 1, -1.0), 0);  // below the band: ignored
    EXPECT_EQ(bandMatPlacer(band, 0, 1, -1.0), 0);  // outside the matrix: ignored
    EXPECT_EQ(bandMatPlacer(band, 5, 4, -1.0), 0);
    // Visits just the elements inside the band, since others have no storage of their own. An
    // ignored -1 written to a wrong place would show up as an unexpected value here.
    for (int i = 0; i < 4; ++i)
        for (int j = std::max(0, i - 2); j <= std::min(3, i + 1); ++j) {
            const double expected = (i == 0 && j == 1) ? 5.0 : (i == 3 && j == 1) ? 7.0 : (i == 2 && j == 2) ? 9.0 : 0.0;
            EXPECT_EQ(SM_ELEMENT_B(band, i, j), expected) << i << "," << j;
        }
    SUNMatDestroy(band);
    SUNContext_Free(&context);
}

TEST_F(CvodesSolver, AnalyticJacobianThroughTheBandSolver) {
    // x0' = -x0, x1' = x0 - x1, x2' = -2 x2: x1 = t e^-t, x2 = e^-2t.
    scripted_unit::layout.nStates = 3;
    // One diagonal on each side is enough: besides the main diagonal, the equations have a single
    // coupling, x1 to x0 in row 2, column 1.
    scripted_unit::layout.upperBandwidth = 1;
    scripted_unit::layout.lowerBandwidth = 1;
    scripted_unit::ode = [] {
        const double* x = localData->states;
        double* dx = localData->statesDerivatives;
        dx[0] = -x[0];
        dx[1] = x[0] - x[1];
        dx[2] = -2.0 * x[2];
        return 0;
    };
    static int jacobianCalls;
    jacobianCalls = 0;
    scripted_unit::jacobian = [](void* matrix, int (*placer)(void*, int, int, double), int selector) {
        EXPECT_EQ(selector, 10);
        ++jacobianCalls;
        placer(matrix, 1, 1, -1.0);
        placer(matrix, 2, 1, 1.0);
        placer(matrix, 2, 2, -1.0);
        placer(matrix, 3, 3, -2.0);
        // Row 3, column 1 lies two below the diagonal, one more than the lower bandwidth. If it
        // were stored, it would couple x2 to x0 or overwrite another element.
        placer(matrix, 3, 1, 100.0);  // outside the band: must not reach the matrix
        return 0;
    };
    hasAnalyticODEJacobian = 1;
    startRun({1.0, 0.0, 1.0});
    ASSERT_TRUE(solver->init(&run->options));
    solver->solve(2.0, kRestart, 2.0);
    EXPECT_EQ(solver->solve(2.0, kContinue, 2.0), SOLVE_TOUT_REACHED);
    // The results could also be right with a Jacobian from difference quotients, so the scripted
    // one must have been called.
    EXPECT_GT(jacobianCalls, 0);
    EXPECT_NEAR(data()->states[0], std::exp(-2.0), 1e-6);
    EXPECT_NEAR(data()->states[1], 2.0 * std::exp(-2.0), 1e-6);
    EXPECT_NEAR(data()->states[2], std::exp(-4.0), 1e-6);
}

// Two states and three parameters p0, p1, p2: x0(0) = 3 p0, x1(0) = p0^2 +
// p1; x0' = -p2 x0, x1' = -p0 x1.
class CvodesSensitivities : public CvodesSolver {
protected:
    void SetUp() override {
        // The base set-up resets the unit, so it has to run before the larger layout and the new
        // functions are set.
        CvodesSolver::SetUp();
        scripted_unit::layout.nStates = 2;
        scripted_unit::layout.nAlgebraic = 1;
        scripted_unit::layout.nParameters = 3;
        scripted_unit::layout.nHelpVars = 1;
        state_names[1] = "y";
        derivative_names[1] = "der(y)";
        algvars_names[0] = "a";
        param_names[0] = "p0";
        param_names[1] = "p1";
        param_names[2] = "p2";
        scripted_unit::initialFunction = [] {
            double* x = localData->states;
            const double* p = localData->parameters;
            x[0] = 3.0 * p[0];
            x[1] = p[0] * p[0] + p[1];
            localData->algebraics[0] = x[0] + x[1];
            localData->helpVars[0] = p[1];
            return 0;
        };
        scripted_unit::ode = [] {
            const double* x = localData->states;
            const double* p = localData->parameters;
            localData->statesDerivatives[0] = -p[2] * x[0];
            localData->statesDerivatives[1] = -p[0] * x[1];
            return 0;
        };
        // The record must exist before its parameters can be filled in. The zeros are
        // placeholders: the initial function called at the end replaces them with x0 = 6 and x1 =
        // 4.
        startRun({0.0, 0.0});
        double* p = data()->parameters;
        p[0] = 2.0;
        p[1] = 0.0;  // no relative step possible
        p[2] = 0.5;
        // One flag for each of the three parameters. p0 and p1 are selected and p2 is not, so the
        // count below has to be 2.
        data()->saFlags = static_cast<char*>(std::calloc(3, 1));
        data()->saFlags[0] = data()->saFlags[1] = 1;
        data()->nSensitivityParameters = 2;
        scripted_unit::initialFunction();
        // The derivatives must match the new states, -0.5 * 6 = -3 and -2 * 4 = -8, since the
        // tests later compare them after a restore.
        scripted_unit::ode();
    }
};

TEST_F(CvodesSensitivities, StartRowsAreForwardDifferencesAndEverythingIsRestored) {
    ASSERT_TRUE(solver->init(&run->options));
    ASSERT_NE(data()->sensitivities, nullptr);
    // Row i of the sensitivities belongs to the parameter with this index; here rows and
    // parameters happen to agree because the unselected one is last.
    EXPECT_EQ(data()->sensitivityParameterIndexes[0], 0);
    EXPECT_EQ(data()->sensitivityParameterIndexes[1], 1);

    const std::vector<double> states(data()->states, data()->states + 2);
    const std::vector<double> derivatives(data()->statesDerivatives, data()->statesDerivatives + 2);
    const double algebraic = data()->algebraics[0], help = data()->helpVars[0];
    const std::vector<double> parameters(data()->parameters, data()->parameters + 3);
    // Takes the event copies from the unperturbed record, so that the checks further down can tell
    // whether a perturbed state was stored over them.
    storeLastEvent();
    saveall();
    // postInitialize is expected to leave this flag at 0, so it starts from 1 to make the change
    // visible.
    data()->inInitialization = 1;
    solver->postInitialize();

    // d x0/d p0 = 3, d x1/d p0 = 2 p0; d x0/d p1 = 0, d x1/d p1 = 1.
    EXPECT_NEAR(data()->sensitivities[0][0], 3.0, 1e-7);
    // For x1 = p0^2 + p1 the forward difference with step h gives 2 p0 + h = 4 + h, so the
    // tolerance also keeps the step below about 1e-7.
    EXPECT_NEAR(data()->sensitivities[0][1], 4.0, 1e-7);
    // Exact, because x0 does not depend on p1: both initializations give the same value and the
    // difference is 0.
    EXPECT_EQ(data()->sensitivities[1][0], 0.0);
    EXPECT_NEAR(data()->sensitivities[1][1], 1.0, 1e-7);

    EXPECT_EQ(std::vector<double>(data()->states, data()->states + 2), states);
    EXPECT_EQ(std::vector<double>(data()->statesDerivatives, data()->statesDerivatives + 2), derivatives);
    EXPECT_EQ(data()->algebraics[0], algebraic);
    EXPECT_EQ(data()->helpVars[0], help);
    EXPECT_EQ(std::vector<double>(data()->parameters, data()->parameters + 3), parameters);
    // The working copies are in the order of the rows and must hold the original values again, not
    // the perturbed ones.
    EXPECT_EQ(data()->sensitivityParameterValues[0], parameters[0]);
    EXPECT_EQ(data()->sensitivityParameterValues[1], parameters[1]);
    // The perturbed initializations leave no trace in the event copies.
    EXPECT_EQ(std::vector<double>(data()->lastEventStates, data()->lastEventStates + 2), states);
    EXPECT_EQ(std::vector<double>(x_saved, x_saved + 2), states);
    EXPECT_EQ(data()->inInitialization, 0);
}

TEST_F(CvodesSensitivities, RowsFollowTheIntegrationAndParametersKeepTheirValues) {
    ASSERT_TRUE(solver->init(&run->options));
    solver->postInitialize();
    const std::vector<double> parameters(data()->parameters, data()->parameters + 3);
    ASSERT_EQ(solver->solve(1.0, kRestart, 2.0), SOLVE_STEP_TAKEN);
    int result = SOLVE_STEP_TAKEN;
    for (double tout : {1.0, 2.0}) {
        // A call may come back early with a step taken, so it is repeated until something else
        // happens; the check after the loop demands that this is tout.
        while ((result = solver->solve(tout, kContinue, 2.0)) == SOLVE_STEP_TAKEN) {
        }
        ASSERT_EQ(result, SOLVE_TOUT_REACHED);
        // The difference quotients perturb p0 inside CVODES only.
        EXPECT_EQ(std::vector<double>(data()->parameters, data()->parameters + 3), parameters);
        const double t = tout;
        // x0 = 3 p0 e^(-p2 t), x1 = (p0^2 + p1) e^(-p0 t).
        EXPECT_NEAR(data()->sensitivities[0][0], 3.0 * std::exp(-0.5 * t), 1e-5);
        // The derivative of (p0^2 + p1)e^(-p0 t) by p0 is (2 p0 - t(p0^2 + p1))e^(-p0 t). With p0
        // = 2 and p1 = 0 this is 0 at t = 1 and -4e^-4 at t = 2.
        EXPECT_NEAR(data()->sensitivities[0][1], (4.0 - 4.0 * t) * std::exp(-2.0 * t), 1e-5);
        // p1 enters neither the start value of x0 nor its equation, so this row element stays 0
        // throughout.
        EXPECT_NEAR(data()->sensitivities[1][0], 0.0, 1e-5);
        EXPECT_NEAR(data()->sensitivities[1][1], std::exp(-2.0 * t), 1e-5);
    }
}

// A continued run starts from given values that do not move with the
// parameters: rows of 0, no initialization, and the rows of the continued
// problem, d x1 / d p0 = -t x1(0) e^(-p0 t) and 0 for the others.
TEST_F(CvodesSensitivities, AContinuedRunStartsFromRowsOfZeroWithoutInitializing) {
    run->options.ContinueSimulation = 1;
    ASSERT_TRUE(solver->init(&run->options));
    static int initializations;
    initializations = 0;
    // A call would be seen twice, in the counter and in the 99 written over the first state.
    scripted_unit::initialFunction = [] {
        ++initializations;
        localData->states[0] = 99.0;
        return 0;
    };
    // With nonzero values left in the rows, the zeros checked below can only come from
    // postInitialize.
    data()->sensitivities[0][1] = data()->sensitivities[1][1] = 5.0;  // left from an earlier pass
    const std::vector<double> states(data()->states, data()->states + 2);
    solver->postInitialize();
    EXPECT_EQ(initializations, 0);
    EXPECT_EQ(std::vector<double>(data()->states, data()->states + 2), states);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::vector<double>(data()->sensitivities[i], data()->sensitivities[i] + 2),
                  std::vector<double>(2, 0.0))
            << i;

    // x1 starts at 2^2 + 0 = 4, so at t = 1 the row must hold -4e^-2, about -0.541. In the
    // previous test the same element is 0 at that time, because there the start value moves with
    // p0 as well.
    const double x1Start = states[1];
    ASSERT_EQ(solver->solve(1.0, kRestart, 1.0), SOLVE_STEP_TAKEN);
    while (solver->solve(1.0, kContinue, 1.0) == SOLVE_STEP_TAKEN) {
    }
    EXPECT_NEAR(data()->sensitivities[0][0], 0.0, 1e-6);
    EXPECT_NEAR(data()->sensitivities[0][1], -x1Start * std::exp(-2.0), 1e-6);
    EXPECT_NEAR(data()->sensitivities[1][0], 0.0, 1e-6);
    EXPECT_NEAR(data()->sensitivities[1][1], 0.0, 1e-6);
}

TEST_F(CvodesSensitivities, AFailedInitializationEndsTheStartWithTheRecordRestored) {
    ASSERT_TRUE(solver->init(&run->options));
    const std::vector<double> states(data()->states, data()->states + 2);
    // Changes the state before it reports the failure, so a restore that happens only after a
    // success would leave the 99 behind.
    scripted_unit::initialFunction = [] {
        localData->states[0] = 99.0;
        return 1;
    };
    try {
        solver->postInitialize();
        ADD_FAILURE() << "the start went on";
    } catch (const TerminateSimulationException& e) {
        EXPECT_EQ(e.message, "Error in initialization. Storing results and exiting.\n");
        EXPECT_EQ(e.code, TERMINATE_ERROR);
    }
    EXPECT_EQ(std::vector<double>(data()->states, data()->states + 2), states);
    // p0 is the first parameter to be perturbed, and it must be back at its exact value although
    // the initialization failed.
    EXPECT_EQ(data()->parameters[0], 2.0);
}

TEST_F(CvodesSensitivities, CommitsMoveWorkingValuesIntoTheParameters) {
    ASSERT_TRUE(solver->init(&run->options));
    static int boundCalls;
    boundCalls = 0;
    scripted_unit::boundVariables = [] {
        ++boundCalls;
        return 0;
    };
    // The value is changed in the working copies alone; the commit copies it into the parameters
    // and calls the bound variables once, so that quantities depending on parameters follow.
    data()->sensitivityParameterValues[1] = 0.25;
    commitSensitivityParameters();
    EXPECT_EQ(data()->parameters[1], 0.25);
    EXPECT_EQ(boundCalls, 1);
    // The opposite direction: a change in the parameters is taken over into the working copies.
    // The second one stays 0.25 because the commit has already put that value into the parameters.
    data()->parameters[0] = 1.5;
    updateSensitivityParameters();
    EXPECT_EQ(data()->sensitivityParameterValues[0], 1.5);
    EXPECT_EQ(data()->sensitivityParameterValues[1], 0.25);
}

}  // namespace
