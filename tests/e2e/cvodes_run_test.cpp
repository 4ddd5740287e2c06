// The built simulator_a with the method "cvodes" on model unit A: result
// rows against the exact solution, every pulse edge an event, the failures
// of the solver, and the sensitivity columns against the closed forms of
// a model that is linear in its start values, within the tolerance.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/fixtures/velmo4_run.h"

namespace {

constexpr double kTolerance = 1e-6;  // the example's

using CvodesRun = Velmo4Run;

bool hasSensitivityColumns(const ResultFileContents& result) {
    for (const std::string& name : result.names)
        if (name.find(".sens(") != std::string::npos) return true;
    return false;
}

// A result column and its closed form by row.
struct Column {
    const char* name;
    std::function<double(size_t row)> exact;
};

// The largest deviation of the column from its closed form, relative to
// the value where that is above 1.
double worstColumnError(const ResultFileContents& result, const Column& column) {
    const std::vector<double> values = result.series(column.name);
    double worst = 0;
    for (size_t r = 0; r < values.size(); ++r) {
        const double exact = column.exact(r);
        worst = std::max(worst, std::fabs(values[r] - exact) / std::max(1.0, std::fabs(exact)));
    }
    return worst;
}

TEST_F(CvodesRun, FollowsTheExactSolutionWithEveryPulseEdgeOneEvent) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings, values;
        long events;
    };
    // As with the default method: the example's 7 edges and the stop time;
    // the benchmark's short run with 45 edges and the stop time.
    const Case cases[] = {
        {"example", {{"method", "cvodes"}}, {}, 8},
        {"short benchmark run",
         {{"method", "cvodes"}, {"end", "10"}, {"outputSteps", "500"}},
         benchmarkValues(),
         46},
    };
    for (const Case& c : cases) {
        const ProcessResult run = simulate(c.settings, c.values, {"-v", "1"});
        ASSERT_EQ(run.exitStatus, 0) << c.name << run.out << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(eventCount(run.out), c.events) << c.name;
        const ResultFileContents result = readResultFile(resultPath);
        EXPECT_LT(worstError(result), 100 * kTolerance) << c.name;
        EXPECT_FALSE(hasSensitivityColumns(result)) << c.name;
        EXPECT_EQ(result.series("Time").back(), c.name == std::string("example") ? 4.0 : 10.0);
    }
    // The example's edges, each between two rows of one instant.
    simulate({{"method", "cvodes"}}, {});
    const ResultFileContents result = readResultFile(resultPath);
    expectChangesAt(result, "Mz.y", {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4});
    expectChangesAt(result, "Ia.y", {1, 2, 3, 4});
}

TEST_F(CvodesRun, AStateEventAndATimeEventAtOneInstantAreOneEvent) {
    // In the example Ia's pulse ends (a root) when Mz's period begins (a
    // time event), at 1 and at 3: both switch between the same two rows.
    const ProcessResult run = simulate({{"method", "cvodes"}}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    const std::vector<double> times = result.series("Time"), mz = result.series("Mz.y"), ia = result.series("Ia.y");
    std::vector<double> together;
    for (size_t r = 0; r + 1 < times.size(); ++r)
        if (mz[r] != mz[r + 1] && ia[r] != ia[r + 1]) {
            EXPECT_EQ(times[r], times[r + 1]);
            together.push_back(times[r]);
        }
    ASSERT_EQ(together.size(), 4u);  // and at 2 and 4 both pulses start a period
    EXPECT_NEAR(together[0], 1.0, 1e-9);
    EXPECT_NEAR(together[2], 3.0, 1e-9);
}

TEST_F(CvodesRun, TooMuchWorkEndsTheRunWithItsText) {
    writeInit({{"method", "cvodes"}}, {});
    addSolverOptions(initPath, {{"MaxNoInternalSteps", "5"}});
    const ProcessResult run = this->run();
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("[error]: [CVODES] Too much work. The solver took more than 5 steps without reaching "
                           "tout.\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Simulation terminated at time "), std::string::npos) << run.out;
    // The rows up to the failure are in the file.
    EXPECT_GE(readResultFile(resultPath).rows.size(), 1u);
}

TEST_F(CvodesRun, ANegativeToleranceIsRefused) {
    // by the init-file reading, before any solver is set up
    const ProcessResult run = simulate({{"method", "cvodes"}, {"tolerance", "-1e-06"}}, {});
    EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
    EXPECT_EQ(run.err, "[error]: Invalid tolerance -1e-06: it must be finite and not negative.\n");
}

TEST_F(CvodesRun, SensitivitiesOfAModelLinearInItsStartValues) {
    // Fi.y = Fi.y_start + Fi.k * integral of Omega.y, Omega.y = Omega.y_start
    // + integral of the input: d Fi.y / d Fi.y_start = 1, d Omega.y /
    // d Omega.y_start = 1, d Fi.y / d Omega.y_start = Fi.k (t - start), and
    // d Fi.y / d Fi.k = (Fi.y - Fi.y_start) / Fi.k. Omega.y_start is 0.
    const double fiStart = 0.5, fiK = 1.5;
    writeInit({{"method", "cvodes"}}, {{"Fi.y_start", "0.5"}, {"Omega.y_start", "0"}, {"Fi.k", "1.5"}});
    markSensitivityParameters(initPath, {"Fi.y_start", "Omega.y_start", "Fi.k"});
    const ProcessResult run = this->run();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents result = readResultFile(resultPath);
    EXPECT_LT(worstError(result), 100 * kTolerance);

    const std::vector<double> times = result.series("Time"), fi = result.series("Fi.y");
    const std::vector<Column> columns = {
        {"Fi.y.sens(Fi.y_start)", [](size_t) { return 1.0; }},
        {"Omega.y.sens(Fi.y_start)", [](size_t) { return 0.0; }},
        {"$dummy.sens(Fi.y_start)", [](size_t) { return 0.0; }},
        {"Fi.y.sens(Omega.y_start)", [&](size_t r) { return fiK * times[r]; }},
        {"Omega.y.sens(Omega.y_start)", [](size_t) { return 1.0; }},
        {"Fi.y.sens(Fi.k)", [&](size_t r) { return (fi[r] - fiStart) / fiK; }},
        {"Omega.y.sens(Fi.k)", [](size_t) { return 0.0; }},
    };
    for (const Column& column : columns) EXPECT_LT(worstColumnError(result, column), 100 * kTolerance) << column.name;
    // The parameters keep their values in the file.
    EXPECT_EQ(result.parameters().at("Fi.k"), fiK);
    EXPECT_EQ(result.parameters().at("Fi.y_start"), fiStart);
}

// Every sensitivity column meets the tolerance as the states do, at a
// loose tolerance and at a tight one above those where the difference
// quotients limit the sensitivities: Mz.offset enters the input
// additively, so d Omega.y / d Mz.offset = Omega.k add1.k1 t and
// d Fi.y / d Mz.offset = Fi.k Omega.k add1.k1 t^2 / 2 (0.72 t^2 here), and
// d Fi.y / d Fi.k is the exact integral of Omega.y, (Fi.y - Fi.y_start) /
// Fi.k. Without the sensitivities in the error test the first is 1 % to
// 4 % off at 1e-6 and at 1e-10.
TEST_F(CvodesRun, SensitivitiesMeetTheToleranceLikeTheStates) {
    std::map<std::string, std::string> values = benchmarkValues();
    values["Fi.k"] = "1.2";
    values["Omega.k"] = "1.2";
    const double fiK = 1.2, omegaK = 1.2, k1 = 1.0, fiStart = 0.0;
    const struct {
        const char* tolerance;
        double bound;  // of the states and the columns, relative
    } runs[] = {
        {"1e-06", 1e-4},
        {"2e-09", 2e-7},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.tolerance);
        writeInit({{"method", "cvodes"}, {"tolerance", r.tolerance}}, values);
        markSensitivityParameters(initPath, {"Fi.k", "Mz.offset"});
        const ProcessResult run = this->run();
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        const ResultFileContents result = readResultFile(resultPath);
        EXPECT_LT(worstError(result), r.bound);

        const std::vector<double> times = result.series("Time");
        std::vector<double> omega, fi;
        Velmo4Exact::fromParameters(result.parameters()).solve(times, omega, fi);
        const Column columns[] = {
            {"Fi.y.sens(Mz.offset)", [&](size_t i) { return fiK * omegaK * k1 * times[i] * times[i] / 2; }},
            {"Omega.y.sens(Mz.offset)", [&](size_t i) { return omegaK * k1 * times[i]; }},
            {"Fi.y.sens(Fi.k)", [&](size_t i) { return (fi[i] - fiStart) / fiK; }},
            {"Omega.y.sens(Fi.k)", [](size_t) { return 0.0; }},
        };
        for (const Column& column : columns) EXPECT_LT(worstColumnError(result, column), r.bound) << column.name;
    }
}

TEST_F(CvodesRun, OtherMethodsDropSensitivityFlagsWithTheirWarnings) {
    struct Case {
        const char* method;
        const char* warning;
    };
    const Case cases[] = {
        {"dassl", "[warning]: DASSL does not support sensitivity analysis, disabling sensitivity analysis for 2 "
                  "parameters.\n"},
        {"rk4", "[warning]: Fixed step solvers does not support sensitivity analysis, disabling sensitivity "
                "analysis for 2 parameters.\n"},
    };
    for (const Case& c : cases) {
        writeInit({{"method", c.method}}, {});
        markSensitivityParameters(initPath, {"Fi.y_start", "Fi.k"});
        const ProcessResult run = this->run();
        ASSERT_EQ(run.exitStatus, 0) << c.method << run.err;
        EXPECT_EQ(run.err, c.warning) << c.method;
        EXPECT_FALSE(hasSensitivityColumns(readResultFile(resultPath))) << c.method;
    }
}

}  // namespace
