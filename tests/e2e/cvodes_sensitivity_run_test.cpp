// Sensitivities of the method "cvodes" on both units against the closed
// forms: a continued run, whose start values are given and so do not move
// with the parameters, and runs at tolerances so tight that the library's
// difference quotients limit the sensitivities' accuracy.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/fixtures/example_run.h"
#include "tests/fixtures/velmo4_exact.h"
#include "tests/fixtures/velmo4_feedback_exact.h"

namespace {

constexpr double kTolerance = 1e-6;  // of the example init files
// Below a tolerance of about 1.5e-9 the sensitivities are right to about
// 2e-17 / tolerance (relative); the bound leaves room for the model.
constexpr double kQuotientLimit = 1e-16;
// Far more internal steps per output interval than these runs take: a run
// whose sensitivities drive the steps down fails fast instead of taking
// minutes.
constexpr const char* kStepLimit = "5000";

struct SensitivityUnit {
    const char* name;
    SimulatorUnit unit;
    std::vector<std::string> parameters;  // every one that enters the equations
    double (*stateError)(const ResultFileContents&);
    SensitivityForm sensitivities;
    double splitTime;                     // where a run is continued, between events
    std::vector<std::string> carriedOver;  // the states and the pulses' period starts
};

std::ostream& operator<<(std::ostream& out, const SensitivityUnit& unit) { return out << unit.name; }

const SensitivityUnit kUnits[] = {
    {"unit_A",
     kUnitA,
     {"Fi.k", "Fi.y_start", "Omega.k", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k", "Mz.amplitude", "Mz.offset",
      "Ia.amplitude", "Ia.offset"},
     worstErrorAgainst<Velmo4Exact>,
     velmo4Sensitivities,
     1.75,
     {"Fi.y", "Omega.y", "Mz.T0", "Ia.T0"}},
    {"unit_B",
     kUnitB,
     {"Fi.k", "Fi.y_start", "Omega.k", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k", "Ia.k", "step1.offset",
      "step1.height", "gain1.k", "pulse1.amplitude", "pulse1.offset"},
     worstErrorAgainst<Velmo4FeedbackExact>,
     velmo4FeedbackSensitivities,
     2.0,
     {"Fi.y", "Omega.y", "pulse1.T0"}},
};

std::string exactText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The values of every sensitivity column in one row.
std::vector<double> sensitivityValues(const ResultFileContents& result, size_t row) {
    std::vector<double> values;
    for (const std::string& name : result.names)
        if (name.find(".sens(") != std::string::npos) values.push_back(result.value(row, name));
    return values;
}

class CvodesSensitivityRun : public ExampleRunTest, public ::testing::WithParamInterface<SensitivityUnit> {
protected:
    void SetUp() override {
        ExampleRunTest::SetUp();
        unit = GetParam().unit;
    }
};

// A run to the split time, continued to 4 from the values of its last row:
// the first part's sensitivities start from the initialization, the
// continued part's from rows of 0 at the split time, and each follows the
// closed form of its own problem.
TEST_P(CvodesSensitivityRun, AContinuedRunStartsItsSensitivitiesFromTheGivenValues) {
    const SensitivityUnit& u = GetParam();
    const std::string split = exactText(u.splitTime);
    writeInit({{"method", "cvodes"}, {"end", split}, {"outputSteps", "200"}}, {});
    markSensitivityParameters(initPath, u.parameters);
    const ProcessResult first = run();
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    const ResultFileContents firstPart = readResultFile(resultPath);
    EXPECT_LT(worstSensitivityError(firstPart, u.sensitivities), 100 * kTolerance);
    const size_t last = firstPart.rows.size() - 1;
    ASSERT_EQ(firstPart.value(last, "Time"), u.splitTime);

    std::map<std::string, std::string> values;
    for (const std::string& name : u.carriedOver) values[name] = exactText(firstPart.value(last, name));
    writeInit({{"method", "cvodes"}, {"start", split}, {"outputSteps", "200"}}, values);
    markSensitivityParameters(initPath, u.parameters);
    addVariableAttribute(initPath, u.carriedOver, "useEquation=\"false\"");
    addOption(initPath, "ContinueSimulation", {{"enable", "true"}});
    const ProcessResult second = run();
    ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(second.err, "");
    const ResultFileContents whole = readResultFile(resultPath);
    const size_t continued = firstPart.rows.size();
    ASSERT_GT(whole.rows.size(), continued + 200);
    for (size_t r = 0; r < continued; ++r) EXPECT_EQ(whole.rows[r], firstPart.rows[r]) << r;
    EXPECT_LT(u.stateError(whole), 100 * kTolerance);

    EXPECT_EQ(whole.value(continued, "Time"), u.splitTime);
    const std::vector<double> startRow = sensitivityValues(whole, continued);
    EXPECT_EQ(startRow, std::vector<double>(u.parameters.size() * 3, 0.0));  // three states
    const GivenStart start{firstPart.value(last, "Omega.y"), firstPart.value(last, "Fi.y")};
    EXPECT_LT(worstSensitivityError(whole, u.sensitivities, continued, &start), 100 * kTolerance);
}

// Where the quotients limit the sensitivities, the states stay as accurate
// as without them, and the sensitivities are as accurate as the quotients
// allow.
TEST_P(CvodesSensitivityRun, TightTolerancesKeepTheStatesAndBoundTheSensitivities) {
    const SensitivityUnit& u = GetParam();
    for (const char* tolerance : {"1e-11", "1e-12"}) {
        SCOPED_TRACE(tolerance);
        writeInit({{"method", "cvodes"}, {"tolerance", tolerance}}, {});
        addSolverOptions(initPath, {{"MaxNoInternalSteps", kStepLimit}});
        const ProcessResult plain = this->run();
        ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
        const double plainError = u.stateError(readResultFile(resultPath));

        markSensitivityParameters(initPath, u.parameters);
        const ProcessResult run = this->run();
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        const ResultFileContents result = readResultFile(resultPath);
        EXPECT_LE(u.stateError(result), 2 * plainError);
        EXPECT_LT(worstSensitivityError(result, u.sensitivities), kQuotientLimit / std::stod(tolerance));
    }
}

INSTANTIATE_TEST_SUITE_P(Units, CvodesSensitivityRun, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<SensitivityUnit>& info) { return info.param.name; });

}  // namespace
