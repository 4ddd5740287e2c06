// simulator_b on model unit B: "dassl", "rk4" and "cvodes" runs against
// the closed forms of its loop, the step as a time event, the pulse edges
// as events, sensitivities, a continued result file, and the result
// file's names and descriptions in the unit's order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/fixtures/example_run.h"
#include "tests/fixtures/method_test_name.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/velmo4_feedback_exact.h"

namespace {

constexpr double kTolerance = 1e-6;  // of the example init file

// Runs of simulator_b, checked against the closed form of its loop.
class FeedbackUnit : public ExampleRunTest {
protected:
    void SetUp() override {
        ExampleRunTest::SetUp();
        unit = kUnitB;
    }
    double worstError(const ResultFileContents& result) { return worstErrorAgainst<Velmo4FeedbackExact>(result); }
};

std::string exactText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct LoopCase {
    const char* name;
    std::map<std::string, std::string> values;
};

std::ostream& operator<<(std::ostream& out, const LoopCase& loop) { return out << loop.name; }

// The example's loop gain Omega.k * add1.k2 * Mh.k * Ia.k is 2; the step
// switches off the output grid.
const LoopCase kLoopCases[] = {
    // No feedback, no pulse: Omega.y piecewise linear with slope 2 * 0.5,
    // then 2 * 1.5 after the step.
    {"ramp", {{"gain1.k", "0"}, {"add1.k1", "0"}, {"step1.startTime", "1.537"}}},
    // Feedback 0.8, no pulse: a lag with rate 1.6 towards the step / 0.8.
    {"lag",
     {{"gain1.k", "0.8"}, {"add1.k1", "0"}, {"step1.startTime", "1.537"}, {"Omega.y_start", "2"},
      {"Fi.y_start", "-1"}, {"Fi.k", "0.5"}}},
    // The pulse into the adder as well.
    {"lag_and_pulse", {{"step1.startTime", "1.537"}}},
};

class FeedbackUnitLoop : public FeedbackUnit,
                         public ::testing::WithParamInterface<std::tuple<const char*, LoopCase>> {};

TEST_P(FeedbackUnitLoop, FollowsTheClosedFormWithTheStepAsATimeEvent) {
    const auto& [method, loop] = GetParam();
    const ProcessResult run = simulate({{"method", method}}, loop.values);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents result = readResultFile(resultPath);
    EXPECT_LT(worstError(result), 100 * kTolerance);
    // The step is met exactly at its start time (a planned time event, not
    // a located crossing): one row pair there, before and after.
    EXPECT_EQ(changes(result, "step1.y"), std::vector<double>{1.537});
    EXPECT_EQ(changes(result, "feedback1.u1"), std::vector<double>{1.537});
    const std::vector<double> times = result.series("Time");
    const size_t before = std::find(times.begin(), times.end(), 1.537) - times.begin();
    ASSERT_LT(before + 1, times.size());
    EXPECT_EQ(result.value(before, "step1.y"), 0.5);
    EXPECT_EQ(result.value(before + 1, "step1.y"), 1.5);
    EXPECT_EQ(times.back(), 4.0);
}

INSTANTIATE_TEST_SUITE_P(MethodsAndLoops, FeedbackUnitLoop,
                         ::testing::Combine(::testing::Values("dassl", "rk4", "cvodes"),
                                            ::testing::ValuesIn(kLoopCases)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, LoopCase>>& info) {
                             return testNameOfMethod(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class FeedbackUnitRun : public FeedbackUnit, public ::testing::WithParamInterface<const char*> {};

// The pulse rises at 0.25 + k on its sample clock (time events, exact)
// and falls half a period later when its zero crossing changes sign
// (located just after the edge).
TEST_P(FeedbackUnitRun, PulseEdgesAreEvents) {
    const ProcessResult run = simulate({{"method", GetParam()}}, {}, {"-v", "1"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(eventCount(run.out), 10) << run.out;  // 8 pulse edges, the step and the stop time
    const ResultFileContents result = readResultFile(resultPath);
    EXPECT_LT(worstError(result), 100 * kTolerance);
    const std::vector<double> edges = changes(result, "pulse1.y");
    ASSERT_EQ(edges.size(), 8u);
    for (size_t i = 0; i < edges.size(); ++i) {
        const double edge = 0.25 + 0.5 * static_cast<double>(i);
        if (i % 2 == 0) {
            EXPECT_EQ(edges[i], edge);
        } else {
            EXPECT_GE(edges[i], edge) << i;
            EXPECT_LT(edges[i], edge + 1e-7) << i;
        }
    }
    EXPECT_EQ(changes(result, "add1.u1"), edges);
    EXPECT_EQ(changes(result, "step1.y"), std::vector<double>{1.5});
}

INSTANTIATE_TEST_SUITE_P(Methods, FeedbackUnitRun, ::testing::Values("dassl", "rk4", "cvodes"), methodTestName);

// With the feedback the start of Omega.y decays with the loop's rate:
// d Omega.y / d Omega.y_start = e^(-rate t) across the step, and
// d Fi.y / d Omega.y_start = Fi.k (1 - e^(-rate t)) / rate.
TEST_F(FeedbackUnit, CvodesSensitivitiesToTheStartDecayWithTheLoopRate) {
    writeInit({{"method", "cvodes"}}, kLoopCases[1].values);
    markSensitivityParameters(initPath, {"Omega.y_start"});
    const ProcessResult run = this->run();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    const Velmo4FeedbackExact exact = Velmo4FeedbackExact::fromParameters(result.parameters());
    ASSERT_EQ(exact.rate(), 2 * 0.8);
    const std::vector<double> times = result.series("Time");
    const std::vector<double> omega = result.series("Omega.y.sens(Omega.y_start)");
    const std::vector<double> fi = result.series("Fi.y.sens(Omega.y_start)");
    for (size_t r = 0; r < times.size(); ++r) {
        const double decay = std::exp(-exact.rate() * times[r]);
        EXPECT_NEAR(omega[r], decay, 100 * kTolerance) << "t = " << times[r];
        EXPECT_NEAR(fi[r], exact.fiK * (1 - decay) / exact.rate(), 100 * kTolerance) << "t = " << times[r];
    }
}

// A run to 2, continued to 4 from the values of its last row: the file
// holds both parts and follows the closed form from 0 to 4.
TEST_F(FeedbackUnit, ContinuesItsResultFile) {
    const ProcessResult first = simulate({{"end", "2"}, {"outputSteps", "200"}}, {});
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    const ResultFileContents firstPart = readResultFile(resultPath);
    const size_t last = firstPart.rows.size() - 1;
    ASSERT_EQ(firstPart.value(last, "Time"), 2.0);

    // The last row's states and pulse period start, not their bindings.
    writeInit({{"start", "2"}, {"outputSteps", "200"}},
              {{"Fi.y", exactText(firstPart.value(last, "Fi.y"))},
               {"Omega.y", exactText(firstPart.value(last, "Omega.y"))},
               {"pulse1.T0", exactText(firstPart.value(last, "pulse1.T0"))}});
    addVariableAttribute(initPath, {"Fi.y", "Omega.y", "pulse1.T0"}, "useEquation=\"false\"");
    addOption(initPath, "ContinueSimulation", {{"enable", "true"}});
    const ProcessResult second = run();
    ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
    const ResultFileContents whole = readResultFile(resultPath);
    ASSERT_GT(whole.rows.size(), firstPart.rows.size() + 200);
    for (size_t r = 0; r < firstPart.rows.size(); ++r) EXPECT_EQ(whole.rows[r], firstPart.rows[r]) << r;
    EXPECT_EQ(whole.constants.at(0).at(0), 0.0);  // the file's start time stays
    const std::vector<double> times = whole.series("Time");
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.back(), 4.0);
    EXPECT_LT(worstError(whole), 100 * kTolerance);
    EXPECT_EQ(changes(whole, "pulse1.y").size(), 8u);
}

TEST_F(FeedbackUnit, ResultFileHasTheUnitsNamesAndDescriptionsInItsOrder) {
    const ProcessResult run = simulate({}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    const std::vector<std::pair<std::string, std::string>> dynamic = {
        {"Time", "Time"},
        {"Fi.y", "Connector of Real output signal"},
        {"Omega.y", "Connector of Real output signal"},
        {"$dummy", ""},
        {"Fi.der(y)", "Derivative of Fi.y"},
        {"Omega.der(y)", "Derivative of Omega.y"},
        {"der($dummy)", "Derivative of $dummy"},
        {"Omega.u", "Connector of Real input signal"},
        {"add1.u1", "Connector of Real input signal 1"},
        {"Mh.y", "Output signal connector"},
        {"Ia.u", "Input signal connector"},
        {"Ia.y", "Output signal connector"},
        {"feedback1.u1", ""},
        {"feedback1.u2", ""},
        {"pulse1.T0", "Start time of current period [s]"},
        {"pulse1.T_width", " [s]"},
        {"Fi.u", "Connector of Real input signal"},
        {"add1.u2", "Connector of Real input signal 2"},
        {"add1.y", "Connector of Real output signal"},
        {"Mh.u", "Input signal connector"},
        {"feedback1.y", ""},
        {"step1.y", "Connector of Real output signal"},
        {"gain1.u", "Input signal connector"},
        {"gain1.y", "Output signal connector"},
        {"pulse1.y", "Connector of Real output signal"},
    };
    const std::vector<std::pair<std::string, std::string>> parameters = {
        {"Fi.k", "Integrator gain"},
        {"Fi.initType", "Type of initialization (1: no init, 2: steady state, 3,4: initial output)"},
        {"Fi.y_start", "Initial or guess value of output (= state)"},
        {"Omega.k", "Integrator gain"},
        {"Omega.initType", "Type of initialization (1: no init, 2: steady state, 3,4: initial output)"},
        {"Omega.y_start", "Initial or guess value of output (= state)"},
        {"add1.k1", "Gain of upper input"},
        {"add1.k2", "Gain of lower input"},
        {"Mh.k", "Gain value multiplied with input signal"},
        {"Ia.k", "Gain value multiplied with input signal"},
        {"step1.offset", "Offset of output signal y"},
        {"step1.startTime", "Output y = offset for time < startTime [s]"},
        {"step1.height", "Height of step"},
        {"gain1.k", "Gain value multiplied with input signal"},
        {"pulse1.amplitude", "Amplitude of pulse"},
        {"pulse1.width", "Width of pulse in % of period"},
        {"pulse1.period", "Time for one period [s]"},
        {"pulse1.offset", "Offset of output signals"},
        {"pulse1.startTime", "Output = offset for time < startTime [s]"},
    };
    ASSERT_EQ(result.names.size(), dynamic.size() + parameters.size());
    ASSERT_EQ(result.descriptions.size(), result.names.size());
    for (size_t j = 0; j < result.names.size(); ++j) {
        const bool parameter = j >= dynamic.size();
        const auto& expected = parameter ? parameters[j - dynamic.size()] : dynamic[j];
        EXPECT_EQ(result.names[j], expected.first) << j;
        EXPECT_EQ(result.descriptions[j], expected.second) << j;
        EXPECT_EQ(result.dataInfo[j][0], j == 0 ? 0 : parameter ? 1 : 2) << expected.first;
    }
    EXPECT_EQ(result.parameters().at("gain1.k"), 0.5);
}

}  // namespace
