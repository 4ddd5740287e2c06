// The fixed-step solver on scripted models: the step rules against their
// closed-form growth factors, root location by bisection, and the
// refusals and failures of the solver.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "runtime/simulation_events.h"
#include "solvers/solver_fixedstep.h"
#include "tests/fixtures/fixed_step_methods.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using scripted_unit::ScriptedRun;

// der(x) = x, optionally with zero-crossing functions.
void useGrowthModel(long nZeroCrossing = 0) {
    // The names, layout and equation are set after the reset, and the tests build their
    // ScriptedRun only once this has returned, so the run sees the finished model.
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    scripted_unit::layout.nZeroCrossing = nZeroCrossing;
    state_names[0] = "x";
    derivative_names[0] = "der(x)";
    // The equation reads the state from localData, not from an argument, so a rule with several
    // stages must store each trial state there before it asks for a slope.
    scripted_unit::ode = [] {
        localData->statesDerivatives[0] = localData->states[0];
        return 0;
    };
}

using Method = FixedStepMethod;

class FixedStep : public ::testing::Test {
protected:
    // The hooks are globals, and some hold lambdas that capture locals of a test body by
    // reference, so they must not outlive the test that set them.
    void TearDown() override { scripted_unit::reset(); }
};

struct GrowthCase {
    Method method;
    // For a step h the factor is the Taylor series of exp(h) cut at the order of the rule: 1.1 for
    // Euler, 1 + 0.1 + 0.005 = 1.105 for Heun, about 1.1051708 for RK4.
    double factor;  // one step of 0.1 on der(x) = x
};

class GrowthFactors : public FixedStep, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(GrowthFactors, EveryStepMultipliesByTheRulesPolynomial) {
    useGrowthModel();
    ScriptedRun run;
    // The strategy is handed over to the solver: nothing in these tests deletes it, and every
    // solver gets a new one.
    FixedStepSolver solver(newStrategy(GetParam().method));
    ASSERT_TRUE(solver.init(&run.options));
    run.data->states[0] = 1.0;
    double expected = 1.0;
    for (int k = 1; k <= 10; ++k) {
        // Multiplying instead of summing keeps the target free of accumulated rounding. The time
        // is later compared with it exactly, so the solver has to end on tout itself, not merely
        // near it.
        const double tout = 0.1 * k;
        ASSERT_EQ(solver.solve(tout, SolverInterface::SOLVERCALL_CONTINUE, tout), SOLVE_TOUT_REACHED);
        expected *= GetParam().factor;
        // The bound is relative because the solution grows, for Euler to 1.1^10 = 2.59 after the
        // ten steps.
        EXPECT_NEAR(run.data->states[0], expected, 1e-13 * expected) << "step " << k;
        EXPECT_EQ(run.data->time, tout);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, GrowthFactors,
                         ::testing::Values(GrowthCase{Method::Euler, 1.1}, GrowthCase{Method::Heun, 1.105},
                                           GrowthCase{Method::RK4, 1.0 + 0.1 + 0.01 / 2 + 0.001 / 6 +
                                                                       0.0001 / 24}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                             return methodName(info.param.method);
                         });

TEST_F(FixedStep, CrossingOfTimeIsLocatedJustAfterItAndStatesAreAFreshStepFromTheStart) {
    useGrowthModel(2);
    int evaluations = 0;
    scripted_unit::zeroCrossings = [&evaluations](double t, const double*, double* g) {
        ++evaluations;
        // Falls from 0.05 at the step start 0.3 to -0.05 at the step end 0.4, so the sign changes
        // once, at 0.35.
        g[0] = 0.35 - t;
        g[1] = 1.0;  // never crosses
        return 0;
    };
    ScriptedRun run;
    // The bisection stops below 100 times this value, here 1e-8. Halving 0.1 gives 1.19e-8 after
    // 23 rounds and 5.96e-9 after 24, which fixes the evaluation count checked at the end.
    run.options.eventHystersisEps = 1e-10;
    FixedStepSolver solver(new ExplicitEulerStateUpdateFcn());
    ASSERT_TRUE(solver.init(&run.options));
    run.data->time = 0.3;
    run.data->states[0] = 2.0;
    ASSERT_EQ(solver.solve(0.4, SolverInterface::SOLVERCALL_CONTINUE, 0.4), SOLVE_ROOT_FOUND);
    const double t = run.data->time;
    // The reported time is the end of the last interval that lies past the crossing, so it may be
    // late by the interval width but not early.
    EXPECT_GE(t, 0.35);
    EXPECT_LE(t - 0.35, 1e-8);
    // One Euler step of length t - 0.3 from x = 2 gives about 2.1. States left over from a
    // bisection trial or from the full step to 0.4 (2.2) would miss this bound.
    EXPECT_NEAR(run.data->states[0], 2.0 * (1.0 + (t - 0.3)), 1e-15);
    EXPECT_EQ(run.data->statesDerivatives[0], run.data->states[0]);  // model evaluated there
    // Filled with -1 so that the 0 expected for the second function proves that getRootInfo writes
    // entries without a root too.
    long flags[2] = {-1, -1};
    solver.getRootInfo(flags);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    // Both ends of the step, 24 halvings of 0.1 to below 1e-8, and the
    // located point.
    EXPECT_EQ(evaluations, 2 + 24 + 1);
}

TEST_F(FixedStep, CrossingOfAStateLiesOnTheRulesOwnTrajectory) {
    // Heun from x = 1: x(s) = 1 + s + s^2/2 reaches 1.2 at s = sqrt(1.4) - 1,
    // not at ln(1.2) where the exact solution does.
    useGrowthModel(1);
    scripted_unit::zeroCrossings = [](double, const double* x, double* g) {
        // Rises from -0.2 at x = 1 to 0.145 after a full Heun step of 0.3, so this covers the
        // upward direction.
        g[0] = x[0] - 1.2;
        return 0;
    };
    ScriptedRun run;
    FixedStepSolver solver(new HeunStateUpdateFcn());
    ASSERT_TRUE(solver.init(&run.options));
    run.data->states[0] = 1.0;
    ASSERT_EQ(solver.solve(0.3, SolverInterface::SOLVERCALL_CONTINUE, 0.3), SOLVE_ROOT_FOUND);
    // About 0.183216, against ln(1.2) = 0.182322. The gap of 9e-4 is far wider than the 1e-8
    // allowed below, so the two trajectories cannot be confused.
    const double root = std::sqrt(1.4) - 1.0;
    EXPECT_GE(run.data->time, root);
    EXPECT_LE(run.data->time - root, 1e-8);
    EXPECT_GE(run.data->states[0], 1.2);
}

TEST_F(FixedStep, GeneratedCrossingIsFoundWithinTheHysteresisWindowAfterTheEdge) {
    useGrowthModel(1);
    scripted_unit::zeroCrossingBoundary = [](long) { return 0.35; };
    ScriptedRun run;
    const double eps = run.options.eventHystersisEps;
    FixedStepSolver solver(new RK4StateUpdateFcn());
    ASSERT_TRUE(solver.init(&run.options));
    run.data->time = 0.3;
    run.data->states[0] = 1.0;
    updateZeroCrossingEps();
    ASSERT_EQ(solver.solve(0.4, SolverInterface::SOLVERCALL_CONTINUE, 0.4), SOLVE_ROOT_FOUND);
    // The hysteresis moves the detected edge from 0.35 to 0.35 + eps, and the bisection may stop
    // up to 100 eps after that.
    EXPECT_GE(run.data->time, 0.35 + eps);
    EXPECT_LE(run.data->time, 0.35 + eps + 100 * eps);
}

struct BisectionCase {
    const char* name;
    double t0, tout, eps;
    double earliest, latest;  // where the located time must lie
    // An upper limit on calls of the zero-crossing function, counting both step ends and the final
    // evaluation at the located point.
    int maxEvaluations;
};

class BisectionLimits : public FixedStep, public ::testing::WithParamInterface<BisectionCase> {};

TEST_P(BisectionLimits, LocatedTimeAndEffort) {
    const BisectionCase& c = GetParam();
    useGrowthModel(1);
    int evaluations = 0;
    scripted_unit::zeroCrossings = [&evaluations](double t, const double*, double* g) {
        ++evaluations;
        g[0] = 0.35 - t;
        return 0;
    };
    ScriptedRun run;
    run.options.eventHystersisEps = c.eps;
    FixedStepSolver solver(new ExplicitEulerStateUpdateFcn());
    ASSERT_TRUE(solver.init(&run.options));
    run.data->time = c.t0;
    run.data->states[0] = 1.0;
    ASSERT_EQ(solver.solve(c.tout, SolverInterface::SOLVERCALL_CONTINUE, c.tout), SOLVE_ROOT_FOUND);
    // For ShortStep earliest and latest are equal, so the two bounds together demand the exact
    // step end.
    EXPECT_GE(run.data->time, c.earliest);
    EXPECT_LE(run.data->time, c.latest);
    // ZeroAtTheStart needs about 24 halvings plus 3 calls. NoHysteresis halves 0.1 down to the
    // spacing of doubles near 0.35, about 5.6e-17, which takes some 51 rounds and stays under 60.
    EXPECT_LE(evaluations, c.maxEvaluations);
    long flag = 0;
    solver.getRootInfo(&flag);
    EXPECT_EQ(flag, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BisectionLimits,
    ::testing::Values(
        // A value of exactly 0 at the step start counts: the bisection runs
        // down to the start.
        BisectionCase{"ZeroAtTheStart", 0.35, 0.45, 1e-10, 0.35, 0.35 + 1e-8, 40},
        // Narrower than 100 hystereses: placed at the step end at once.
        BisectionCase{"ShortStep", 0.35 - 4e-9, 0.35 + 4e-9, 1e-10, 0.35 + 4e-9, 0.35 + 4e-9, 3},
        // Without hysteresis the bisection ends when the interval cannot
        // be halved any more.
        BisectionCase{"NoHysteresis", 0.3, 0.4, 0.0, 0.35, std::nextafter(std::nextafter(0.35, 1.0), 1.0), 60}),
    [](const ::testing::TestParamInfo<BisectionCase>& info) { return std::string(info.param.name); });

TEST_F(FixedStep, AutomaticOutputIsRefusedWithItsText) {
    useGrowthModel();
    ScriptedRun run;
    run.options.automaticOutput = 1;
    FixedStepSolver solver(new ExplicitEulerStateUpdateFcn());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(solver.init(&run.options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: Fixed step solvers does not support automatic number of interpolation points.");
}

TEST_F(FixedStep, SensitivityParametersAreDroppedWithAWarning) {
    useGrowthModel();
    ScriptedRun run;
    run.data->nSensitivityParameters = 2;
    FixedStepSolver solver(new HeunStateUpdateFcn());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(solver.init(&run.options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning]: Fixed step solvers does not support sensitivity analysis, disabling sensitivity analysis "
              "for 2 parameters.\n");
    // The count is cleared in the run's own data, so code that reads it after init sees no
    // parameters either.
    EXPECT_EQ(run.data->nSensitivityParameters, 0);
}

// Throws before it touches time or states, which leaves the solver to turn the exception into a
// return status.
class FailingUpdate : public FixedStepStateUpdateFcn {
public:
    void calculateNewStates(const double&, const double&, const double*, const double*) override {
        throw UpdateFcnError();
    }
};

TEST_F(FixedStep, FailedUpdatesBecomeAFailedStep) {
    EXPECT_STREQ(UpdateFcnError().what(), "UpdateFcnError");
    useGrowthModel(1);
    scripted_unit::zeroCrossings = [](double t, const double*, double* g) {
        // Crosses at 0.05, inside the step to 0.1, so the second solver below has a root to
        // locate.
        g[0] = 0.05 - t;
        return 0;
    };
    ScriptedRun run;
    {
        // The inner scope destroys this solver before the next one is set up on the same run.
        FixedStepSolver solver(new FailingUpdate());
        ASSERT_TRUE(solver.init(&run.options));
        EXPECT_EQ(solver.solve(0.1, SolverInterface::SOLVERCALL_RESTART, 0.1), SOLVE_FAILED);
    }
    // A failure inside a model evaluation of the bisection fails the step too.
    FixedStepSolver solver(new RK4StateUpdateFcn());
    ASSERT_TRUE(solver.init(&run.options));
    // Installed after init, which therefore still runs on the plain model. It throws only strictly
    // between 0.02 and 0.09, so evaluations at either end of the step succeed.
    scripted_unit::ode = [] {
        if (localData->time > 0.02 && localData->time < 0.09) throw UpdateFcnError();
        return 0;
    };
    EXPECT_EQ(solver.solve(0.1, SolverInterface::SOLVERCALL_CONTINUE, 0.1), SOLVE_FAILED);
}

}  // namespace
