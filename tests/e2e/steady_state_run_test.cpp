// The built simulators with the steady-state methods. Model unit A: with
// both pulses off every derivative vanishes at the start values, which the
// one result row holds; with a pulse on there is no steady state. Model
// unit B without the pulse and with Fi.k = 0: a singular but consistent
// system whose steady state is Omega.y = step / gain1.k, Fi.y at its start.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/example_run.h"
#include "tests/fixtures/method_test_name.h"
#include "tests/fixtures/result_file_reader.h"

namespace {

constexpr double kTolerance = 1e-6;  // of the example init files

class SteadyStateRun : public ExampleRunTest, public ::testing::WithParamInterface<const char*> {
protected:
    ProcessResult search(const std::map<std::string, std::string>& values) {
        return simulate({{"method", GetParam()}, {"start", "0.25"}}, values);
    }
};

TEST_P(SteadyStateRun, WithThePulsesOffTheStartValuesAreTheSteadyState) {
    const ProcessResult run = search({{"Mz.amplitude", "0"}, {"Ia.amplitude", "0"}, {"Fi.y_start", "0.75"}});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.value(0, "Time"), 0.25);
    EXPECT_EQ(result.value(0, "Fi.y"), 0.75);
    EXPECT_EQ(result.value(0, "Omega.y"), 0.0);
    EXPECT_EQ(result.value(0, "Omega.der(y)"), 0.0);
}

TEST_P(SteadyStateRun, WithAPulseOnThereIsNoSteadyState) {
    const ProcessResult run = search({{"Mz.amplitude", "2"}});
    EXPECT_NE(run.exitStatus, 0) << run.out << run.err;
    const std::string failure = std::string(GetParam()) == "kinsol" ? "[error]: KINSOL solver failed with error code "
                                                                     : "[error]: No steady state found: hybrd ended";
    EXPECT_NE(run.err.find(failure), std::string::npos) << run.err;
    EXPECT_EQ(readResultFile(resultPath).rows.size(), 1u);
}

TEST_P(SteadyStateRun, AParameterOrStartValueThatIsNotANumberIsNoSteadyState) {
    // KINSOL's norm passes over NaN: the start point must not pass for a
    // steady state.
    const std::string failure = std::string(GetParam()) == "kinsol"
                                    ? "[error]: KINSOL solver failed: the residual or the iterate is not finite\n"
                                    : "[error]: No steady state found: hybrd ended";
    for (const char* variable : {"Fi.k", "Omega.y_start"}) {
        SCOPED_TRACE(variable);
        const ProcessResult run = search({{variable, "nan"}});
        EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
        EXPECT_NE(run.err.find(failure), std::string::npos) << run.err;
        const ResultFileContents result = readResultFile(resultPath);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.value(0, "Time"), 0.25);
    }
}

TEST_P(SteadyStateRun, FeedbackLoopSettlesAtTheStepOverTheGain) {
    // The step (0.5, then 1.5) at the start time 0.25 is before or after
    // its switch.
    const struct {
        const char* stepStart;
        double step;
    } cases[] = {{"1", 0.5}, {"0.1", 1.5}};
    unit = kUnitB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepStart);
        const ProcessResult run = search({{"add1.k1", "0"},
                                          {"Fi.k", "0"},
                                          {"gain1.k", "0.8"},
                                          {"Fi.y_start", "0.75"},
                                          {"Omega.y_start", "-2"},
                                          {"step1.startTime", c.stepStart}});
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        const ResultFileContents result = readResultFile(resultPath);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.value(0, "Time"), 0.25);
        EXPECT_EQ(result.value(0, "step1.y"), c.step);
        // Both searches stop once the derivatives are within the tolerance.
        EXPECT_NEAR(result.value(0, "Omega.y"), c.step / 0.8, kTolerance);
        EXPECT_EQ(result.value(0, "Fi.y"), 0.75);
        EXPECT_NEAR(result.value(0, "Omega.der(y)"), 0.0, kTolerance);
        EXPECT_EQ(result.value(0, "Fi.der(y)"), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, SteadyStateRun, ::testing::Values("steadystate", "kinsol"), methodTestName);

}  // namespace
