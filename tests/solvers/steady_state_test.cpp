// The steady-state modes on scripted units: a nonsingular linear system
// x' = A x + b reaches -A^-1 b = (1, 1) in both modes; an inconsistent
// singular one fails with its texts and still stores its last iterate as
// the one result row; the end-of-run handler's statuses and streams.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "runtime/error_msg_queue.h"
#include "runtime/simulation_debug.h"
#include "solvers/solver_kinsol.h"
#include "solvers/solver_steadystate.h"
#include "solvers/steady_state_run.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using scripted_unit::ScriptedRun;
using Matrix = std::array<std::array<double, 2>, 2>;

// x' = A x + b with the states x and y.
void useLinearModel(const Matrix& a, const std::array<double, 2>& b) {
    scripted_unit::reset();
    scripted_unit::layout.nStates = 2;
    state_names[0] = "x";
    state_names[1] = "y";
    derivative_names[0] = "der(x)";
    derivative_names[1] = "der(y)";
    // Matrix and vector are captured by value, because the function is called long after the
    // references passed in have ended. For A = ((-2, 1), (1, -3)) and b = (1, 2), the point (1, 1)
    // gives -2 + 1 + 1 = 0 and 1 - 3 + 2 = 0.
    scripted_unit::ode = [a, b] {
        const double* s = localData->states;
        for (int i = 0; i < 2; ++i) localData->statesDerivatives[i] = a[i][0] * s[0] + a[i][1] * s[1] + b[i];
        return 0;
    };
}

// Gives each test its own directory and cleans up the global state that a run touches: the result
// file name, the message queue and the scripted unit.
class SteadyState : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override {
        std::free(resultFileName);
        // Nulled after the free, so that the free in the next run gets a null pointer, which does
        // nothing, and not a stale one.
        resultFileName = nullptr;
        ErrorMsgQueue::getInstance().clear();
        scripted_unit::reset();
        std::system(("rm -rf " + directory).c_str());
    }
    // Runs a mode with a result file; the record stays for inspection.
    int run(ScriptedRun& r, int (*mode)(int, char**, SIM_OPTIONS*)) {
        // A test may call this more than once, so the name from the previous call is released
        // first. The new copy comes from strdup and belongs to the global until the next run or
        // TearDown frees it.
        std::free(resultFileName);
        resultFileName = strdup((directory + "/result.mat").c_str());
        r.options.tolerance = 1e-10;
        // The start time reappears as the time of the single result row and in the termination
        // line.
        r.options.start = 0.5;
        return mode(0, nullptr, &r.options);
    }
    std::string directory;
};

using Mode = int (*)(int, char**, SIM_OPTIONS*);

TEST_F(SteadyState, BothModesReachTheSolutionOfANonsingularSystem) {
    for (Mode mode : {kinsol_main, steadystate_main}) {
        // Model and record are built anew for each mode, so the second does not start from the
        // solution the first one found.
        useLinearModel({{{-2, 1}, {1, -3}}}, {1, 2});
        ScriptedRun r;
        testing::internal::CaptureStdout();
        const int status = run(r, mode);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(r.data->states[0], 1.0, 1e-8);
        EXPECT_NEAR(r.data->states[1], 1.0, 1e-8);
        const ResultFileContents result = readResultFile(directory + "/result.mat");
        // Both modes write to the same path; one row after the second pass shows that the file was
        // replaced, not extended.
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.value(0, "Time"), 0.5);
        // Compared exactly: the row must hold the very values left in the record, not merely
        // values close to the solution.
        EXPECT_EQ(result.value(0, "x"), r.data->states[0]);
        EXPECT_EQ(result.value(0, "y"), r.data->states[1]);
    }
}

// x' = x + y + 1 and y' = x + y cannot both vanish.
void useInconsistentModel() { useLinearModel({{{1, 1}, {1, 1}}}, {1, 0}); }

TEST_F(SteadyState, KinsolReportsItsFailureAndStoresTheLastIterate) {
    useInconsistentModel();
    ScriptedRun r;
    testing::internal::CaptureStderr();
    const int status = run(r, kinsol_main);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -1);
    // Only the prefix of the flag name is checked, which leaves open which KINSOL failure ends the
    // run.
    EXPECT_NE(err.find("[error]: KINSOL solver failed with error code KIN_"), std::string::npos) << err;
    const ResultFileContents result = readResultFile(directory + "/result.mat");
    ASSERT_EQ(result.rows.size(), 1u);
    // Even after a failure the row must match the record, so the last iterate is kept for
    // inspection.
    EXPECT_EQ(result.value(0, "x"), r.data->states[0]);
    EXPECT_EQ(result.value(0, "y"), r.data->states[1]);
}

TEST_F(SteadyState, HybrdRetriesWithSmallerFactorsAndReportsNoConvergence) {
    useInconsistentModel();
    ScriptedRun r;
    // Both streams are captured because the pass reports go to stdout and the final error goes to
    // stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run(r, steadystate_main);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -1);
    EXPECT_NE(err.find("[error]: No steady state found: hybrd ended with INFO "), std::string::npos) << err;
    // Every pass prints its INFO and evaluation count, each retry its factor:
    // no progress four times, so three retries with 10, 1 and 0.1.
    std::string passes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Drops the evaluation count, so the comparison does not depend on how many evaluations a
        // pass needs. The next line then keeps this shortened form along with the Info and factor
        // lines and skips all other output.
        if (line.rfind("nfev: ", 0) == 0) line = "nfev";
        if (line.rfind("Info: ", 0) == 0 || line.rfind("factor: ", 0) == 0 || line == "nfev") passes += line + "|";
    }
    // Four passes with three retries between them, each factor a tenth of the one before. The last
    // Info is followed by no factor, which shows that the retries stop after 0.1.
    EXPECT_EQ(passes, "Info: 5|nfev|factor: 10|Info: 5|nfev|factor: 1|Info: 5|nfev|factor: 0.1|Info: 5|nfev|");
    const ResultFileContents result = readResultFile(directory + "/result.mat");
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.value(0, "x"), r.data->states[0]);
}

TEST_F(SteadyState, InitializationFailureEndsWithTheModesTextAndStatusOne) {
    struct Case {
        Mode mode;
        const char* text;
    };
    for (const Case& c : {Case{kinsol_main, "Initialization failed.\n"},
                          Case{steadystate_main, "Error in initialization. Storing results and exiting.\n"}}) {
        // Configuring resets the unit, so the failing initial function has to be installed after
        // it.
        useLinearModel({{{-1, 0}, {0, -1}}}, {0, 0});
        scripted_unit::initialFunction = [] { return 1; };
        hasInitializationFunction = 1;
        ScriptedRun r;
        testing::internal::CaptureStdout();
        const int status = run(r, c.mode);
        const std::string out = testing::internal::GetCapturedStdout();
        // This flag is a global set by hand, so it is put back as soon as the mode has returned.
        hasInitializationFunction = 0;
        EXPECT_EQ(status, 1);
        // The mode's text ends in a newline and a second one follows, so a blank line separates it
        // from the termination line. The 0.5 is the start time set in run.
        EXPECT_NE(out.find(std::string(c.text) + "\nSimulation terminated at time 0.5\n"), std::string::npos) << out;
    }
}

TEST(SteadyStateEndOfRun, EachCodeHasItsStatusAndStream) {
    struct Case {
        int code;
        int status;
        const char* out;
        const char* err;
    };
    // The status is not always the code: 0 and 21 both give 1, while 2, 3, 4 and 1000 are returned
    // as they are. Codes 2 and 3 send the message to stderr with a prefix, and 4 prints no message
    // at all.
    const Case cases[] = {
        {0, 1, "Simulation interrupted\n", ""},
        {1, 1, "Simulation interrupted\n", ""},
        {2, 2, "", "[assert]: Simulation interrupted\n"},
        {3, 3, "", "[terminate]: Simulation interrupted\n"},
        {4, 4, "", ""},
        {21, 1, "Simulation interrupted\n", ""},
        {1000, 1000, "Simulation interrupted\n", ""},
    };
    // This test has no fixture, so it resets the unit itself, here and at the end.
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    ScriptedRun r;
    // Record and exception both carry 2.5, so the closing line reads the same whichever of them
    // supplies the time.
    r.data->time = 2.5;
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = steadyStateEndOfRun(TerminateSimulationException(2.5, "Simulation interrupted", c.code));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status) << c.code;
        // The termination line is expected on stdout for each code, including those whose message
        // goes to stderr or is left out.
        EXPECT_EQ(out, std::string(c.out) + "Simulation terminated at time 2.5\n") << c.code;
        EXPECT_EQ(err, c.err) << c.code;
    }
    scripted_unit::reset();
}

// The names cover failures only. Flag 2 is positive but still counts as one, while 1 is a KINSOL
// success flag and gives UNKNOWN, as does -16, just past the named -15.
TEST(KinsolFlagNames, FailuresByName) {
    EXPECT_STREQ(kinsolFlagName(2), "KIN_STEP_LT_STPTOL");
    EXPECT_STREQ(kinsolFlagName(-6), "KIN_MAXITER_REACHED");
    EXPECT_STREQ(kinsolFlagName(-15), "KIN_REPTD_SYSFUNC_ERR");
    EXPECT_STREQ(kinsolFlagName(-16), "UNKNOWN");
    EXPECT_STREQ(kinsolFlagName(1), "UNKNOWN");
}

}  // namespace
