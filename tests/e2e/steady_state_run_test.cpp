// The built simulator_a with the steady-state methods on model unit A: with
// both pulses off every derivative vanishes at the start values, which the
// one result row holds; with a pulse on there is no steady state.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

class SteadyStateRun : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { std::system(("rm -rf " + directory).c_str()); }

    ProcessResult simulate(const std::map<std::string, std::string>& values) {
        const std::string init =
            writeExampleInitFile(directory, "Velmo4_init.sim", {{"method", GetParam()}, {"start", "0.25"}}, values);
        resultPath = directory + "/result.mat";
        return runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", resultPath}, directory);
    }

    std::string directory, resultPath;
};

TEST_P(SteadyStateRun, WithThePulsesOffTheStartValuesAreTheSteadyState) {
    const ProcessResult run = simulate({{"Mz.amplitude", "0"}, {"Ia.amplitude", "0"}, {"Fi.y_start", "0.75"}});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.value(0, "Time"), 0.25);
    EXPECT_EQ(result.value(0, "Fi.y"), 0.75);
    EXPECT_EQ(result.value(0, "Omega.y"), 0.0);
    EXPECT_EQ(result.value(0, "Omega.der(y)"), 0.0);
}

TEST_P(SteadyStateRun, WithAPulseOnThereIsNoSteadyState) {
    const ProcessResult run = simulate({{"Mz.amplitude", "2"}});
    EXPECT_NE(run.exitStatus, 0) << run.out << run.err;
    const std::string failure = std::string(GetParam()) == "kinsol" ? "[error]: KINSOL solver failed with error code "
                                                                     : "[error]: No steady state found: hybrd ended";
    EXPECT_NE(run.err.find(failure), std::string::npos) << run.err;
    EXPECT_EQ(readResultFile(resultPath).rows.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Methods, SteadyStateRun, ::testing::Values("steadystate", "kinsol"));

}  // namespace
