// The built simulators with the steady-state methods. Model unit A: with
// both pulses off every derivative vanishes at the start values, which the
// one result row holds; with a pulse on there is no steady state. Model
// unit B without the pulse and with Fi.k = 0: a singular but consistent
// system whose steady state is Omega.y = step / gain1.k, Fi.y at its start.
// A row with a value that is not finite or a derivative beyond the
// tolerance is no steady state, whatever the search says.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/fixtures/example_init_file.h"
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

// A row is a steady state only when every value in it is finite and every
// derivative within the tolerance. hybrd says it converged (INFO 1) when its
// steps are small against the norm of the states, which a huge or infinite
// state makes them; KINSOL's norm passes over values that are not numbers.
TEST_P(SteadyStateRun, ARowThatIsNoSteadyStateFailsWithMinusOne) {
    const bool hybrd = std::string(GetParam()) == "steadystate";
    const struct {
        const SimulatorUnit& unit;
        const char* start;
        const char* variable;
        const char* value;
        const char* hybrdFailure;  // after "No steady state found: hybrd ended with INFO "
    } cases[] = {
        {kUnitA, "0.25", "Fi.k", "nan", ""},
        {kUnitA, "0.25", "Omega.y_start", "nan", ""},
        {kUnitA, "0.25", "Fi.y_start", "nan", "1 (converged), but Fi.y = nan is not finite;"},
        {kUnitA, "0.25", "Fi.y_start", "inf", "1 (converged), but Fi.y = inf is not finite;"},
        {kUnitA, "0.25", "Fi.y_start", "-inf", "1 (converged), but Fi.y = -inf is not finite;"},
        {kUnitA, "0.25", "$dummy", "nan", "1 (converged), but $dummy = nan is not finite;"},
        {kUnitA, "0.25", "$dummy", "inf", "1 (converged), but $dummy = inf is not finite;"},
        {kUnitB, "0.3", "$dummy", "nan", ""},
        {kUnitB, "0.3", "$dummy", "inf", "1 (converged), but $dummy = inf is not finite;"},
        {kUnitB, "0.3", "Fi.y_start", "1e300", "1 (converged), but Fi.der(y) = 2 is beyond the tolerance 1e-06;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit.executable) + " at " + c.start + " with " + c.variable + " = " + c.value);
        unit = c.unit;
        const ProcessResult run = simulate({{"method", GetParam()}, {"start", c.start}}, {{c.variable, c.value}});
        EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
        const std::string failure = hybrd ? std::string("[error]: No steady state found: hybrd ended with INFO ") +
                                                c.hybrdFailure
                                          : "[error]: KINSOL solver failed";
        EXPECT_NE(run.err.find(failure), std::string::npos) << run.err;
        const ResultFileContents result = readResultFile(resultPath);
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.value(0, "Time"), std::stod(c.start));
    }
}

// Finite starts, huge ones too, from which both searches find the steady
// state: every value in the row finite, every derivative within the
// tolerance.
TEST_P(SteadyStateRun, FiniteStartsReachTheSteadyState) {
    const std::map<std::string, std::string> pulsesOff = {{"Mz.amplitude", "0"}, {"Ia.amplitude", "0"}};
    const std::map<std::string, std::string> feedback = {{"add1.k1", "0"}, {"Fi.k", "0"}, {"gain1.k", "0.8"}};
    const auto with = [](std::map<std::string, std::string> values, const char* variable, const char* value) {
        values[variable] = value;
        return values;
    };
    const struct {
        const SimulatorUnit& unit;
        std::map<std::string, std::string> values;
        const char* what;
    } cases[] = {
        {kUnitA, {}, "unit A as given"},
        {kUnitA, with(pulsesOff, "Fi.y_start", "1e300"), "unit A, pulses off, Fi.y from 1e300"},
        {kUnitB, with(feedback, "Omega.y_start", "-1e6"), "unit B, feedback, Omega.y from -1e6"},
        {kUnitB, with(feedback, "Omega.y_start", "1e15"), "unit B, feedback, Omega.y from 1e15"},
        {kUnitB, with(feedback, "Fi.y_start", "1e300"), "unit B, feedback, Fi.y from 1e300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit = c.unit;
        const ProcessResult run = search(c.values);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        const ResultFileContents result = readResultFile(resultPath);
        ASSERT_EQ(result.rows.size(), 1u);
        for (double value : result.rows[0]) EXPECT_TRUE(std::isfinite(value));
        for (const char* derivative : {"Fi.der(y)", "Omega.der(y)", "der($dummy)"})
            EXPECT_LE(std::fabs(result.value(0, derivative)), kTolerance) << derivative;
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

TEST_P(SteadyStateRun, SensitivityFlagsAreDroppedWithAWarning) {
    writeInit({{"method", GetParam()}}, {});
    markSensitivityParameters(initPath, {"Fi.y_start", "Fi.k"});
    const ProcessResult run = this->run();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::string search = std::string(GetParam()) == "kinsol" ? "KINSOL" : "hybrd";
    EXPECT_EQ(run.err, "[warning]: " + search +
                           " does not support sensitivity analysis, disabling sensitivity analysis for 2 "
                           "parameters.\n");
    const ResultFileContents result = readResultFile(resultPath);
    ASSERT_EQ(result.rows.size(), 1u);
    for (const std::string& name : result.names) EXPECT_EQ(name.find(".sens("), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Methods, SteadyStateRun, ::testing::Values("steadystate", "kinsol"), methodTestName);

}  // namespace
