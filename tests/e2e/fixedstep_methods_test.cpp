// simulator_a with each fixed-step method on the example init file: the
// result file against the exact solution of the piecewise-constant model,
// and the pulse edges as events; simulator_b against the growth factor of
// each method on Omega' = Omega.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/method_test_name.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/velmo4_exact.h"

namespace {

constexpr double kStepSize = 0.01;     // 400 output intervals on [0, 4]
constexpr double kHysteresis = 1e-10;  // the default of the init file
// A located crossing lies after the edge by the hysteresis and at most the
// bisection's resolution of 100 hystereses.
constexpr double kLateness = kHysteresis + 100 * kHysteresis;

class FixedStepMethods : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        dir = makeTemporaryDirectory();
        writeExampleInitFile(dir, "Velmo4_init.sim", {{"method", GetParam()}}, {});
    }
    void TearDown() override {
        std::remove((dir + "/Velmo4_init.sim").c_str());
        std::remove((dir + "/out.mat").c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_P(FixedStepMethods, StatesMatchTheExactSolutionToTheMethodsOrder) {
    const ProcessResult run =
        runProcess(builtExecutable("simulator_a"), {"-f", "Velmo4_init.sim", "-r", "out.mat", "-v", "1"}, dir);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Total number of events: 8\n"), std::string::npos) << run.out;

    const ResultFileContents result = readResultFile(dir + "/out.mat");
    ASSERT_GE(result.rows.size(), 401u);
    const std::vector<double> times = result.series("Time");
    std::vector<double> omega, fi;
    Velmo4Exact::fromParameters(result.parameters()).solve(times, omega, fi);
    ASSERT_EQ(omega.size(), times.size());

    const bool euler = std::string(GetParam()) == "explicit-euler";
    for (size_t r = 0; r < times.size(); ++r) {
        const double t = times[r];
        // The falling edges of Mz are state events, located up to kLateness
        // after the edge: each shifts Omega.y by at most that and Fi.y by
        // that times the time since. The other edges are time events.
        double omegaTolerance = 1e-11, fiTolerance = 1e-11;
        for (double edge = 0.5; edge < t; edge += 1.0) {
            omegaTolerance += kLateness;
            fiTolerance += kLateness * (t - edge);
        }
        EXPECT_NEAR(result.value(r, "Omega.y"), omega[r], omegaTolerance) << "t = " << t;
        // Euler's step k adds h^2/2 u_k less than the exact integral; summed,
        // Fi.y falls short by h/2 Omega.y (the steps cut at located edges
        // change that by about h times the lateness). Heun and RK4 are exact.
        const double expectedFi = euler ? fi[r] - kStepSize / 2 * omega[r] : fi[r];
        EXPECT_NEAR(result.value(r, "Fi.y"), expectedFi, fiTolerance + (euler ? 1e-9 : 0.0)) << "t = " << t;
    }

    // Each edge of Mz (every half second) appears as two rows at one time,
    // before and after the switch, at the edge or just after it.
    int edgesSeen = 0;
    for (size_t r = 0; r + 1 < times.size(); ++r) {
        const double t = times[r];
        if (times[r + 1] != t) continue;
        if (result.value(r, "Mz.y") == result.value(r + 1, "Mz.y")) continue;
        const double edge = std::round(t * 2) / 2;
        EXPECT_GE(t, edge - 1e-12);
        EXPECT_LE(t - edge, kLateness);
        EXPECT_EQ(result.value(r + 1, "Mz.y"), std::fmod(edge, 1.0) < 0.25 ? 1.0 : 0.0) << "t = " << t;
        ++edgesSeen;
    }
    EXPECT_EQ(edgesSeen, 8);  // 0.5, 1, ..., 3.5 and the new period at the stop time 4
}

// Model unit B with the feedback gain -1 and the other loop gains 1, the
// step 0 and the pulse after the stop: Omega' = Omega. Each step of 0.1
// multiplies Omega.y by the method's growth factor.
TEST_P(FixedStepMethods, SimulatorBGrowsByTheMethodsFactorPerStep) {
    const std::string method = GetParam();
    const double factor = method == "explicit-euler" ? 1.1
                          : method == "heuns-method" ? 1.105
                                                     : 1.0 + 0.1 + 0.01 / 2 + 0.001 / 6 + 0.0001 / 24;
    writeExampleInitFile(kUnitB, dir, "Velmo4_init.sim", {{"method", method}, {"end", "1"}, {"outputSteps", "10"}},
                         {{"gain1.k", "-1"}, {"Ia.k", "1"}, {"step1.offset", "0"}, {"step1.height", "0"},
                          {"step1.startTime", "10"}, {"pulse1.startTime", "10"}, {"Omega.y_start", "1"}});
    const ProcessResult run =
        runProcess(builtExecutable(kUnitB.executable), {"-f", "Velmo4_init.sim", "-r", "out.mat"}, dir);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(dir + "/out.mat");
    const std::vector<double> times = result.series("Time");
    ASSERT_GE(times.size(), 11u);
    for (size_t r = 0; r < times.size(); ++r) {
        const double steps = std::round(times[r] / 0.1);
        EXPECT_NEAR(times[r], 0.1 * steps, 1e-12);
        const double expected = std::pow(factor, steps);
        EXPECT_NEAR(result.value(r, "Omega.y"), expected, 1e-13 * expected) << "t = " << times[r];
    }
    EXPECT_EQ(times.back(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, FixedStepMethods, ::testing::Values("explicit-euler", "heuns-method", "rk4"),
                         methodTestName);

}  // namespace
