// The driver with a test unit: early ends and the flags it reads itself.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "driver/simulation_runtime.h"
#include "runtime/run_globals.h"
#include "tests/fixtures/scripted_unit.h"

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

}  // namespace
