// The driver with a test unit: early ends and the flags it reads itself.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/simulation_runtime.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/sim_assert.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/fixtures/pipe_client.h"
#include "tests/fixtures/scripted_unit.h"
#include "tests/fixtures/working_directory.h"

namespace {

int runDriver(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    return simMain(static_cast<int>(argv.size()), argv.data());
}

TEST(Driver, ModelWithoutVariablesEndsWithStatusOne) {
    scripted_unit::reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runDriver({"prog", "-f", "unused"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: No variables in the model.\n");
    ASSERT_NE(globalData, nullptr);
    EXPECT_EQ(globalData->nStates, 0);
}

TEST(Driver, UsageOnlyAsTheSoleArgument) {
    scripted_unit::reset();
    EXPECT_EXIT(runDriver({"prog", "-?"}), ::testing::ExitedWithCode(0), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(runDriver({"prog", "-?", "-v"}), 1);  // no usage: the job runs and meets the empty model
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: No variables in the model.\n");
}

// One driver run per test process: the record stays allocated for the
// process, as it does after every run.
class DriverMode : public ::testing::TestWithParam<const char*> {};

TEST_P(DriverMode, FailedInitializationEndsTheModeWithStatusOne) {
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    state_names[0] = "x";
    derivative_names[0] = "der(x)";
    scripted_unit::initialFunction = [] { return 1; };
    TemporaryWorkingDirectory directory;
    // Text init file: run settings, counts (one state), start values.
    std::ofstream("init.txt") << "0.25\n1\n0.1\n1e-6\n\"dassl\"\n\"\"\n1\n0\n0\n0\n0\n0.5\n0\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(runDriver({"prog", "-f", "init.txt", GetParam()}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error in initialization. Storing results and exiting.\n\nSimulation terminated at time 0.25\n");
    scripted_unit::reset();
}

// A failed assertion ends the process at once; the names of the message
// channel go with it, as at every end but a kill.
TEST(Driver, AFailedAssertionRemovesTheMessageChannelNames) {
    const std::string pipeId = uniquePipeId("assert");
    PipeClient paths(pipeId);
    EXPECT_DEATH(
        {
            scripted_unit::reset();
            scripted_unit::layout.nStates = 1;
            state_names[0] = "x";
            derivative_names[0] = "der(x)";
            scripted_unit::ode = [] {
                SIM_ASSERT(globalData->nStates == 0);
                return 0;
            };
            TemporaryWorkingDirectory directory;
            std::ofstream("init.txt") << "0\n1\n0.1\n1e-6\n\"dassl\"\n\"\"\n1\n0\n0\n0\n0\n0.5\n0\n";
            // The controller keeps both pipes open until the process ends.
            std::thread([pipeId] {
                PipeClient controller(pipeId);
                if (controller.connect(PipeClient::Order::CommandFirst)) controller.reply(600000);
            }).detach();
            runDriver({"prog", "-f", "init.txt", "-c", pipeId});
        },
        quoted("globalData->nStates == 0"));
    EXPECT_FALSE(fileExists(paths.commandPath()));
    EXPECT_FALSE(fileExists(paths.replyPath()));
    EXPECT_FALSE(fileExists("/tmp/orlith" + pipeId + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(LinearizationAndInitialValues, DriverMode, ::testing::Values("-i", "-op"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace
