// Input data files driving the test unit "DataDriven" end to end: from a
// text file (rising and reversed time vectors), from the result file of an
// earlier run and from a MAT file with negated aliases, files refused for a
// time point that is not finite, files that define an input twice, and
// model unit A, which has no inputs, unchanged by one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/fixtures/data_driven_init_file.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/method_test_name.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/result_layout_file.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/scratch_directory.h"

namespace {

// u: the ramp 2t on [0, 1], a jump to -1, the ramp to 1 at 2, then 1 (the
// shape of the unit's table, so its integral is jumpTableIntegral). The
// vector w: w[1] from 1 to 3 on [0, 2], then 3; w[2] from 0 to 4 on [0, 2]
// and back to 0 at 4.
const char* const kRisingData =
    "#1\n"
    "double u(5,2)\n0 0\n1 2\n1 -1\n2 1\n3 1\n"
    "double unknown(2,2)\n0 5\n1 5\n"
    "double w(3,3)\n0 1 0\n2 3 4\n4 3 0\n";
const char* const kReversedData =
    "#1\n"
    "double w(3,3)\n4 3 0\n2 3 4\n0 1 0\n"
    "double u(5,2)\n3 1\n2 1\n1 -1\n1 2\n0 0\n";

double w1Integral(double t) { return t <= 2.0 ? t + t * t / 2.0 : 4.0 + 3.0 * (t - 2.0); }
double w2Integral(double t) { return t <= 2.0 ? t * t : 4.0 + 4.0 * (t - 2.0) - (t - 2.0) * (t - 2.0); }

class InputDataRun : public ::testing::Test {
protected:
    ProcessResult runDataDriven(const std::string& method, const std::string& dataFile, const std::string& result) {
        DataDrivenSettings settings;
        settings.method = method;
        settings.inputDataFile = dataFile;
        writeDataDrivenInitFile(scratch.dir(), settings);
        scratch.path("DataDriven_init.sim");
        scratch.path(result);
        return runProcess(fixtureExecutable("simulator_data_driven"), {"-f", "DataDriven_init.sim", "-r", result},
                          scratch.dir());
    }
    std::string resultPath(const std::string& name) { return scratch.dir() + "/" + name; }
    // States against the closed forms, and the jump of u as two rows.
    static void expectExactIntegrals(const ResultFileContents& result, double tolerance) {
        const std::vector<double> times = result.series("Time");
        ASSERT_GE(times.size(), 17u);
        int jumpRows = 0;
        for (size_t r = 0; r < times.size(); ++r) {
            const double t = times[r];
            EXPECT_NEAR(result.value(r, "xu"), jumpTableIntegral(t, 0.0), tolerance) << "t = " << t;
            EXPECT_NEAR(result.value(r, "xw1"), w1Integral(t), tolerance) << "t = " << t;
            EXPECT_NEAR(result.value(r, "xw2"), w2Integral(t), tolerance) << "t = " << t;
            if (t != 1.0) continue;
            EXPECT_EQ(result.value(r, "u"), jumpRows == 0 ? 2.0 : -1.0) << "row " << jumpRows << " at the jump";
            ++jumpRows;
        }
        EXPECT_EQ(jumpRows, 2);
    }
    ScratchDirectory scratch;
};

class TextInputData : public InputDataRun, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(TextInputData, StatesAreTheIntegralsOfTheInputs) {
    const auto [method, reversed] = GetParam();
    scratch.write("data.txt", reversed ? kReversedData : kRisingData);
    const ProcessResult run = runDataDriven(method, "data.txt", "out.mat");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    expectExactIntegrals(readResultFile(resultPath("out.mat")), std::string(method) == "rk4" ? 1e-12 : 1e-6);
}

INSTANTIATE_TEST_SUITE_P(MethodsAndOrders, TextInputData,
                         ::testing::Combine(::testing::Values("dassl", "rk4", "cvodes"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info) {
                             return testNameOfMethod(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_reversedTimes" : "_risingTimes");
                         });

TEST_F(InputDataRun, AResultFileOfAnEarlierRunDrivesTheSameInputs) {
    scratch.write("data.txt", kRisingData);
    const ProcessResult first = runDataDriven("rk4", "data.txt", "first.mat");
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    // The second run reads u, w[1] and w[2] from the first one's rows,
    // the two rows at 1 being the jump.
    const ProcessResult second = runDataDriven("rk4", "first.mat", "out.mat");
    ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(second.err, "");
    const ResultFileContents original = readResultFile(resultPath("first.mat"));
    const ResultFileContents replayed = readResultFile(resultPath("out.mat"));
    expectExactIntegrals(replayed, 1e-12);
    EXPECT_EQ(replayed.series("Time"), original.series("Time"));
    EXPECT_EQ(replayed.series("u"), original.series("u"));
    EXPECT_EQ(replayed.series("w[2]"), original.series("w[2]"));
}

TEST_F(InputDataRun, AnUnreadableFileIsReportedAndTheRunGoesOnWithoutData) {
    const ProcessResult run = runDataDriven("rk4", "missing.txt", "out.mat");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "[error]: Opening file missing.txt.\n");
    const ResultFileContents result = readResultFile(resultPath("out.mat"));
    for (double value : result.series("xu")) EXPECT_EQ(value, 0.0);
}

TEST_F(InputDataRun, ANegativeColumnOfAMatFileIsTheNegatedColumn) {
    // u the shape of the unit's table, w[1] its negation, w[2] the constant 1.
    writeResultLayoutFile(resultPath("data.mat"), {"Time", "u", "w[1]", "w[2]"}, {{0, 1}, {2, 2}, {2, -2}, {2, 3}}, 3,
                          {0, 0, 1, /**/ 1, 2, 1, /**/ 1, -1, 1, /**/ 2, 1, 1, /**/ 3, 1, 1});
    scratch.path("data.mat");
    const ProcessResult run = runDataDriven("rk4", "data.mat", "out.mat");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents result = readResultFile(resultPath("out.mat"));
    const std::vector<double> times = result.series("Time");
    for (size_t r = 0; r < times.size(); ++r) {
        EXPECT_NEAR(result.value(r, "xu"), jumpTableIntegral(times[r], 0.0), 1e-12) << "t = " << times[r];
        EXPECT_NEAR(result.value(r, "xw1"), -jumpTableIntegral(times[r], 0.0), 1e-12) << "t = " << times[r];
        EXPECT_NEAR(result.value(r, "xw2"), times[r], 1e-12) << "t = " << times[r];
    }
}

// A time point that is not finite makes the whole file unusable: its
// message, and the run goes on without any of its data.
TEST_F(InputDataRun, ATimePointThatIsNotFiniteMakesTheFileUnusable) {
    scratch.write("data.txt", "#1\ndouble u(2,2)\n0 1\n4 1\ndouble w(2,3)\n0 1 1\nnan 1 1\n");
    writeResultLayoutFile(resultPath("data.mat"), {"Time", "u"}, {{0, 1}, {2, 2}}, 2, {0, 1, /**/ HUGE_VAL, 1});
    scratch.path("data.mat");
    const std::pair<const char*, std::string> cases[] = {
        {"data.txt", "[error]: Reading line 7 in file data.txt. Incomplete data.\n"},
        {"data.mat", "[error]: Reading matrix data_2 from file data.mat\n"},
    };
    for (const auto& [file, message] : cases) {
        const ProcessResult run = runDataDriven("dassl", file, "out.mat");
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err, message);
        const ResultFileContents result = readResultFile(resultPath("out.mat"));
        for (const char* state : {"xu", "xw1", "xw2"})
            for (double value : result.series(state)) EXPECT_EQ(value, 0.0) << file << " " << state;
        EXPECT_EQ(result.series("Time").back(), 4.0);
    }
}

// An input defined twice in the file keeps its first data, with one error
// line, and the other inputs keep exactly theirs: u, w[1] and w[2] over the
// time points 0, 1, 2, 4, whatever the second definition holds.
TEST_F(InputDataRun, AnInputDefinedTwiceKeepsItsFirstDataAndTheOthersTheirs) {
    // u, w[1] and w[2] in data_2; the second u alone in data_3.
    writeResultLayoutFile(resultPath("data.mat"), {"Time", "u", "w[1]", "u", "w[2]"},
                          {{0, 1}, {2, 2}, {2, 3}, {3, 2}, {2, 4}}, 4,
                          {0, 0, 0, 100, /**/ 1, 10, 1, 200, /**/ 2, 20, 2, 300, /**/ 4, 40, 4, 500},
                          {{2, {0, 7, /**/ 4, 7}}});
    scratch.path("data.mat");
    // The vector block feeds w[1] and w[2], then a block of w[1] alone.
    scratch.write("data.txt",
                  "#1\ndouble u(4,2)\n0 0\n1 10\n2 20\n4 40\n"
                  "double w(4,3)\n0 0 100\n1 1 200\n2 2 300\n4 4 500\ndouble w[1](2,2)\n0 9\n4 9\n");
    // The input's own points at 0, 1, 2 and 4, linear between them.
    const auto ownData = [](double t, double at0, double at1, double at2, double at4) {
        if (t <= 1.0) return at0 + (at1 - at0) * t;
        if (t <= 2.0) return at1 + (at2 - at1) * (t - 1.0);
        return at2 + (at4 - at2) * (t - 2.0) / 2.0;
    };
    const std::pair<const char*, const char*> cases[] = {{"data.mat", "u"}, {"data.txt", "w[1]"}};
    for (const auto& [file, repeated] : cases) {
        SCOPED_TRACE(file);
        const ProcessResult run = runDataDriven("rk4", file, "out.mat");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err, std::string("[error]: Input variable ") + repeated + " is defined more than once in file " +
                               file + ". Only its first definition is used.\n");
        const ResultFileContents result = readResultFile(resultPath("out.mat"));
        const std::vector<double> times = result.series("Time");
        ASSERT_GE(times.size(), 17u);
        EXPECT_EQ(times.back(), 4.0);
        for (size_t r = 0; r < times.size(); ++r) {
            const double t = times[r];
            EXPECT_DOUBLE_EQ(result.value(r, "u"), ownData(t, 0, 10, 20, 40)) << "t = " << t;
            EXPECT_DOUBLE_EQ(result.value(r, "w[1]"), ownData(t, 0, 1, 2, 4)) << "t = " << t;
            EXPECT_DOUBLE_EQ(result.value(r, "w[2]"), ownData(t, 100, 200, 300, 500)) << "t = " << t;
        }
    }
}

std::string withInputDataOption(const std::string& initFile, const std::string& dataFile) {
    std::ifstream in(initFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    const std::string option = "<Options>\n    <Option name=\"InputVariableDataFile\"><OptionValue name=\"FilePath\" "
                               "value=\"" + dataFile + "\"/></Option>";
    content.replace(content.find("<Options>"), 9, option);
    return content;
}

TEST_F(InputDataRun, ModelUnitAWithoutInputsRunsUnchanged) {
    const std::string init = writeExampleInitFile(scratch.dir(), "Velmo4_init.sim", {}, {});
    scratch.path("plain.mat");
    scratch.path("out.mat");
    const ProcessResult plain =
        runProcess(builtExecutable("simulator_a"), {"-f", "Velmo4_init.sim", "-r", "plain.mat"}, scratch.dir());
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    scratch.write("data.txt", kRisingData);
    scratch.write("Velmo4_init.sim", withInputDataOption(init, "data.txt"));
    const ProcessResult run =
        runProcess(builtExecutable("simulator_a"), {"-f", "Velmo4_init.sim", "-r", "out.mat"}, scratch.dir());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readResultFile(resultPath("out.mat")).rows, readResultFile(resultPath("plain.mat")).rows);
}

}  // namespace
