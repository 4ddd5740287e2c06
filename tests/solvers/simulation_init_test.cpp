// Model initialization on scripted units: the normal path and its settling
// of pre-values, history and snapshot; the least-squares path with NEWUOA
// and the simplex on residuals x - c, its reports and its log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/solver_loop.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "solvers/simulation_init.h"
#include "solvers/solver_fixedstep.h"
#include "tests/fixtures/scripted_run.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {

using scripted_unit::ScriptedRun;

// Flags of init_fixed: states x, y, z, their derivatives, the algebraic a,
// the parameters p and q.
constexpr int kFixedZ = 2, kFixedDerX = 3, kFixedA = 6, kFixedP = 7, kFixedQ = 8;

// Residuals x - 1, y + 2, p - 0.5 and z - 3; z and q are fixed (z at 3),
// so the unknowns are x, y and p. The flags of der(x) and of a are set to
// show that only the state and parameter flags count.
struct FitModel {
    // Runs before the test body, so layout, names and scripted functions are in place when the
    // body creates its ScriptedRun. A test that needs other behaviour replaces single functions or
    // flags afterwards.
    FitModel() {
        scripted_unit::reset();
        scripted_unit::layout.nStates = 3;
        scripted_unit::layout.nAlgebraic = 1;
        scripted_unit::layout.nParameters = 2;
        scripted_unit::layout.nInitialResiduals = 4;
        const char* states[] = {"x", "y", "z"};
        const char* derivatives[] = {"der(x)", "der(y)", "der(z)"};
        for (int i = 0; i < 3; ++i) {
            state_names[i] = states[i];
            derivative_names[i] = derivatives[i];
        }
        algvars_names[0] = "a";
        param_names[0] = "p";
        param_names[1] = "q";
        std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 0);
        // Leaves the flags 0, 1 and 7 clear, so three unknowns remain, handed to the minimizers in
        // the order x, y, p.
        init_fixed[kFixedZ] = init_fixed[kFixedDerX] = init_fixed[kFixedA] = init_fixed[kFixedQ] = 1;
        overDeterminedInitialization = 1;
        // z gets its fixed value here, not from the minimizer, which makes the fourth residual
        // zero.
        scripted_unit::initialFunction = [] {
            localData->states[2] = 3.0;
            return 0;
        };
        scripted_unit::ode = [] {
            for (int i = 0; i < 3; ++i) localData->statesDerivatives[i] = -localData->states[i];
            return 0;
        };
        // With x, y and p at 0 and z at 3 the squares add up to 1 + 4 + 0.25 + 0 = 5.25, the
        // figure the log tests expect.
        scripted_unit::initialResidual = [this] {
            ++residualEvaluations;
            double* r = localData->initialResiduals;
            r[0] = localData->states[0] - 1.0;
            r[1] = localData->states[1] + 2.0;
            r[2] = localData->parameters[0] - 0.5;
            r[3] = localData->states[2] - 3.0;
            return 0;
        };
    }
    // These are globals shared by the tests of the program, so what a test changed is put back,
    // the log selection included.
    ~FitModel() {
        overDeterminedInitialization = 0;
        std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 0);
        scripted_unit::reset();
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
    }
    // Counts for this process only; a forked child raises its own copy.
    long residualEvaluations = 0;
};

class Initialization : public ::testing::Test {
protected:
    FitModel model;
};

struct MinimizerCase {
    const char* method;
    double accuracy;
};

class LeastSquares : public Initialization, public ::testing::WithParamInterface<MinimizerCase> {};

TEST_P(LeastSquares, FreeStartValuesReachTheirTargets) {
    ScriptedRun run;
    run.data->parameters[1] = 7.0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialize(GetParam().method), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const double accuracy = GetParam().accuracy;
    EXPECT_NEAR(run.data->states[0], 1.0, accuracy);
    EXPECT_NEAR(run.data->states[1], -2.0, accuracy);
    EXPECT_NEAR(run.data->parameters[0], 0.5, accuracy);
    // Exact, as z is set by the initial function and is not among the unknowns.
    EXPECT_EQ(run.data->states[2], 3.0);
    EXPECT_EQ(run.data->parameters[1], 7.0);
    // The model holds the returned point: derivatives, pre-values, history
    // and snapshot belong to it.
    EXPECT_EQ(run.data->statesDerivatives[0], -run.data->states[0]);
    EXPECT_EQ(x_saved[1], run.data->states[1]);
    EXPECT_EQ(run.data->oldStates2[0], run.data->states[0]);
    EXPECT_EQ(run.data->lastEventStates[0], run.data->states[0]);
    EXPECT_EQ(acceptedStep, 1);
    EXPECT_EQ(run.data->discreteCall, 0);
}

// The empty method is held to the accuracy of newuoa; the simplex gets a wider one.
INSTANTIATE_TEST_SUITE_P(Methods, LeastSquares,
                         ::testing::Values(MinimizerCase{"newuoa", 1e-6}, MinimizerCase{"", 1e-6},
                                           MinimizerCase{"simplex", 1e-2}),
                         [](const ::testing::TestParamInfo<MinimizerCase>& info) {
                             // googletest rejects an empty parameter name, so the empty method
                             // needs a word of its own.
                             return std::string(*info.param.method ? info.param.method : "empty");
                         });

TEST_F(Initialization, ObjectiveWritesTheUnknownsInOrderAndSumsTheSquares) {
    ScriptedRun run;
    // -1 is neither state of the flag, so it also shows whether the ode ran at all.
    int acceptedDuringOde = -1;
    scripted_unit::ode = [&acceptedDuringOde] {
        acceptedDuringOde = acceptedStep;
        return 0;
    };
    // In the order x, y, p: free states first, then free parameters.
    double x[] = {2.0, 1.0, 0.0};
    double f = 0.0;
    fortran_integer n = 3;
    EXPECT_EQ(leastSquare(&n, x, &f), 0);
    EXPECT_EQ(run.data->states[0], 2.0);
    EXPECT_EQ(run.data->states[1], 1.0);
    EXPECT_EQ(run.data->parameters[0], 0.0);
    // The terms are (2 - 1)^2, (1 + 2)^2, (0 - 0.5)^2 and (0 - 3)^2; the last one is there because
    // the initial function, which sets z, has not run.
    EXPECT_EQ(f, 1.0 + 9.0 + 0.25 + 9.0);  // z is still 0 here
    EXPECT_EQ(acceptedDuringOde, 0);
    EXPECT_EQ(acceptedStep, 1);
}

TEST_F(Initialization, ResidualThatCannotVanishIsReportedAndTheRunGoesOn) {
    // x - 1 and x - 1.1 with only x free: the best x is 1.05, f = 0.005.
    for (int flag : {1, 2 * 3 + 1 + 0}) init_fixed[flag] = 1;
    scripted_unit::initialResidual = [] {
        double* r = localData->initialResiduals;
        r[0] = localData->states[0] - 1.0;
        r[1] = localData->states[0] - 1.1;
        r[2] = r[3] = 0.0;
        return 0;
    };
    ScriptedRun run;
    testing::internal::CaptureStderr();
    // An inconsistent system is reported but is no failure: the return value stays 0 and x keeps
    // the best compromise.
    EXPECT_EQ(initialize("newuoa"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: In initialization. System of initial equations are not consistent.\n"
              "(Least Square function value is 0.005)\n"
              "[error]: residual[0] = 0.05\n"
              "[error]: residual[1] = -0.05\n");
    EXPECT_NEAR(run.data->states[0], 1.05, 1e-6);
}

struct ReportCase {
    const char* name;
    double f;
    double r0, r1;
    const char* expected;
};

class ResidualReport : public Initialization, public ::testing::WithParamInterface<ReportCase> {};

// f comes as an argument and the residuals through the run's data, so a case can set them
// independently of each other.
TEST_P(ResidualReport, OnlyAboveTheLimits) {
    ScriptedRun run;
    run.data->initialResiduals[0] = GetParam().r0;
    run.data->initialResiduals[1] = GetParam().r1;
    testing::internal::CaptureStderr();
    // The value of f decides whether anything is printed: 1e-5 stays silent although a residual is
    // 3e-3, while 1.6e-5 = 0.004^2 is reported and lists the 4e-3 but not the 1e-7.
    EXPECT_EQ(reportResidualValue(GetParam().f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().expected);
}

// An ordering comparison with NaN is false, so a plain test for f above the limit would pass it in
// silence; this case requires a report.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ResidualReport,
    ::testing::Values(ReportCase{"Consistent", 1e-5, 3e-3, 0.0, ""},
                      ReportCase{"SmallResidualUnlisted", 1.6e-5, 4e-3, 1e-7,
                                 "[error]: In initialization. System of initial equations are not consistent.\n"
                                 "(Least Square function value is 1.6e-05)\n"
                                 "[error]: residual[0] = 0.004\n"},
                      ReportCase{"NotANumber", kNaN, kNaN, 0.0,
                                 "[error]: In initialization. System of initial equations are not consistent.\n"
                                 "(Least Square function value is nan)\n"
                                 "[error]: residual[0] = nan\n"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST_F(Initialization, AllStartValuesFixedNeedNoMinimizer) {
    for (int flag : {0, 1, kFixedP}) init_fixed[flag] = 1;
    ScriptedRun run;
    // With x, y and p fixed too, no unknown is left, and the call has to succeed without a single
    // residual evaluation.
    EXPECT_EQ(initializeOverDetermined("newuoa"), 0);
    EXPECT_EQ(model.residualEvaluations, 0);
}

TEST_F(Initialization, UnknownMethodIsRefused) {
    ScriptedRun run;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialize("powell"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: Unrecognized option -im powell\n[error]: current options are: simplex or newuoa\n");
}

TEST_F(Initialization, SimplexOverItsBudgetFails) {
    // A residual of noise: the simplex values never settle.
    uint64_t seed = 12345;
    // Each call advances a linear congruential generator whose product wraps modulo 2^64. The top
    // 53 bits divided by 2^53 give a number in [0, 1), so the first residual lies in [1, 2) and
    // its square never reaches zero.
    scripted_unit::initialResidual = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        localData->initialResiduals[0] = 1.0 + static_cast<double>(seed >> 11) / 9007199254740992.0;
        return 0;
    };
    ScriptedRun run;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initialize("simplex"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: In initialization. Solver iterated 500000 times without finding a solution\n");
}

// Output of one initialization in a child process (the minimizers print
// through their own buffered unit), with the given log selection.
std::string initializationOutput(const std::string& method, int level, int subsystems) {
    // The child's ordinary variables are lost when it ends, so the return value travels through
    // shared memory.
    SharedWithChild<int> result;
    const ChildRun child = runInChild([&] {
        ScriptedRun run;
        selectedDbgLevel = level;
        selectedDbgSubsys = subsystems;
        *result = initialize(method);
        // The child ends through _exit, which does not flush C++ streams; text still held by
        // std::cout would be missing from the capture.
        std::cout.flush();
    });
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // the text.
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(*result, 0);
    return child.out;
}

// Each of the lines, in this order, somewhere in the text.
void expectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        // The line break keeps "Initial residual: 0" from matching a longer number such as 0.5,
        // and the search resumes after each match, so a repeated line needs a second occurrence.
        const size_t found = text.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" after position " << at << " in\n" << text;
        at = found + line.size() + 1;
    }
}

TEST_F(Initialization, LogLinesOfTheLeastSquaresPath) {
    // 5.25 is the sum of squares at the start point. The derivative lines carry the negated
    // states, so they belong to the fitted point and not to the start.
    const std::string newuoa = initializationOutput("newuoa", LOG_NORMAL, SUBSYS_INIT);
    expectLinesInOrder(newuoa, {"[INIT]: Fixed attribute for states:", "[INIT]: x(fixed=false)",
                                "[INIT]: y(fixed=false)", "[INIT]: z(fixed=true)",
                                "[INIT]: number of non-fixed variables: 3", "[INIT]: Initial residual: 5.25",
                                "[INIT]: Initial residual for guessing values is 5.25", "[INIT]: Initial residual: 0",
                                "[INIT]: Initialized states to :", "[INIT]:  x = 1", "[INIT]:  der(x) = -1",
                                "[INIT]:  y = -2", "[INIT]:  der(y) = 2", "[INIT]:  z = 3", "[INIT]:  der(z) = -3"});
    // The log subsystem lets NEWUOA report at its print level 2.
    EXPECT_NE(newuoa.find("New RHO ="), std::string::npos) << newuoa;

    const std::string simplex = initializationOutput("simplex", LOG_NORMAL, SUBSYS_INIT);
    expectLinesInOrder(simplex, {"[INIT]: number of non-fixed variables: 3",
                                 "[INIT]: Initial residual for gessing values is 5.25"});
    EXPECT_NE(simplex.find("Progress Report every 100 function evaluations"), std::string::npos) << simplex;
}

TEST_F(Initialization, MinimizersPrintAtVerboseLevelAndOtherwiseStaySilent) {
    // Either the verbose level or the init subsystem lets a minimizer print, but only the
    // subsystem brings the [INIT] lines.
    const std::string verbose = initializationOutput("newuoa", LOG_VERBOSE, SUBSYS_NONE);
    EXPECT_EQ(verbose.find("[INIT]"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("New RHO ="), std::string::npos) << verbose;
    // Neither condition holds here, so not one character may appear.
    EXPECT_EQ(initializationOutput("newuoa", LOG_NORMAL, SUBSYS_NONE), "");
    EXPECT_EQ(initializationOutput("simplex", LOG_NORMAL, SUBSYS_NONE), "");
}

TEST_F(Initialization, FulfilledStartValuesNeedNoMinimization) {
    // Puts x, y, p and z at the roots of their residuals, so the sum of squares is 0 before a
    // minimizer starts.
    scripted_unit::initialFunction = [] {
        localData->states[0] = 1.0;
        localData->states[1] = -2.0;
        localData->states[2] = 3.0;
        localData->parameters[0] = 0.5;
        return 0;
    };
    expectLinesInOrder(initializationOutput("newuoa", LOG_NORMAL, SUBSYS_INIT),
                       {"[INIT]: Initial residual: 0",
                        "[INIT]: Initial equations fulfilled for guessing values, no initialization required"});
    expectLinesInOrder(initializationOutput("simplex", LOG_NORMAL, SUBSYS_INIT),
                       {"[INIT]: Initial residual: 0",
                        "[INIT]: Initial equations fulfilled for guessing values, no initialization required."});
    ScriptedRun run;
    EXPECT_EQ(initialize("newuoa"), 0);
    // One evaluation is enough to see that f is 0. The evaluations of the two children above
    // raised their own copies of the counter and do not show here.
    EXPECT_EQ(model.residualEvaluations, 1);
}

TEST_F(Initialization, AllFixedIsLogged) {
    for (int flag : {0, 1, kFixedP}) init_fixed[flag] = 1;
    expectLinesInOrder(initializationOutput("simplex", LOG_NORMAL, SUBSYS_INIT),
                       {"[INIT]: x(fixed=true)", "[INIT]: number of non-fixed variables: 0",
                        "[INIT]: No initial values to calculate."});
}

TEST_F(Initialization, NormalPathRunsTheInitialFunctionAndSettlesTheEventState) {
    // Selects the normal path, where the initial function alone supplies the values.
    overDeterminedInitialization = 0;
    long discreteCallSeen = -1;
    scripted_unit::initialFunction = [&discreteCallSeen] {
        discreteCallSeen = localData->discreteCall;
        localData->states[0] = 4.0;
        localData->statesDerivatives[0] = 0.5;
        return 0;
    };
    ScriptedRun run;
    testing::internal::CaptureStdout();
    selectedDbgLevel = LOG_NORMAL;
    selectedDbgSubsys = SUBSYS_INIT;
    EXPECT_EQ(initialize(""), 0);
    // der(x) stays 0.5 rather than the -4 the scripted ode would give, so the values of the
    // initial function are kept. z is 0 because the replacement function does not set it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INIT]: Initialized states to :\n[INIT]:  x = 4\n[INIT]:  der(x) = 0.5\n[INIT]:  y = 0\n"
              "[INIT]:  der(y) = 0\n[INIT]:  z = 0\n[INIT]:  der(z) = 0\n");
    // discreteCall has to be 1 while the initial function runs and 0 again afterwards.
    EXPECT_EQ(discreteCallSeen, 1);
    EXPECT_EQ(run.data->discreteCall, 0);
    EXPECT_EQ(model.residualEvaluations, 0);
    EXPECT_EQ(x_saved[0], 4.0);
    EXPECT_EQ(xd_saved[0], 0.5);
    // Both levels of the history hold the initialized values, also at a
    // start time equal to the fresh record's oldTime.
    EXPECT_EQ(run.data->oldStates[0], 4.0);
    EXPECT_EQ(run.data->oldStates2[0], 4.0);
    EXPECT_EQ(run.data->oldStatesDerivatives2[0], 0.5);
    EXPECT_EQ(run.data->lastEventStates[0], 4.0);

    selectedDbgLevel = 0;
    // A nonzero result of the initial function has to come back from initialize unchanged.
    scripted_unit::initialFunction = [] { return 3; };
    EXPECT_EQ(initialize("newuoa"), 3);
}

TEST_F(Initialization, MainLoopFitsBeforeIntegratingAndStopsOnAFailedFit) {
    // Zero derivatives hold the states where the fit left them, so y can still be compared with -2
    // at the end time.
    scripted_unit::ode = [] {
        for (int i = 0; i < 3; ++i) localData->statesDerivatives[i] = 0.0;
        return 0;
    };
    ScriptedRun run;
    resultFileName = nullptr;
    run.options.outputSteps = 4;
    run.options.initMethod = "newuoa";
    FixedStepSolver solver(new RK4StateUpdateFcn());
    EXPECT_EQ(solver_loop(0, nullptr, &run.options, &solver), 0);
    EXPECT_EQ(run.data->time, 1.0);
    EXPECT_NEAR(run.data->states[1], -2.0, 1e-6);

    run.options.initMethod = "powell";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(solver_loop(0, nullptr, &run.options, &solver), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[error]: Unrecognized option -im powell\n"),
              std::string::npos);
    // Position 0 means that nothing was printed on standard output before this message.
    EXPECT_EQ(out.find("Error in initialization. Storing results and exiting.\n"), 0u) << out;
}

}  // namespace
