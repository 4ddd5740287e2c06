// Real-time pacing on the platform clock: refusals at set-up, a short paced
// run against the wall clock (loose bounds only), missed deadlines and
// re-anchoring.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"

namespace {

// Each fixture test adjusts the options, starts the clock through initialize(), then calls
// syncronizeWithRealTime with model times and compares the outcome with the wall clock, the
// captured streams or globalRTData. The clock, globalData and the debug selection are
// process-wide, so SetUp points globalData at the fixture's own data and TearDown undoes this even
// after a failed ASSERT. Re-anchoring takes its starting point from data.time, so a test sets that
// before calling resetRealTimeClock.
class RealTime : public ::testing::Test {
protected:
    void SetUp() override {
        globalData = &data;
        data.time = 0.0;
        options.SyncWithRealTime = 1;
        options.stepSize = 0.02;
    }
    void TearDown() override {
        // The missed-deadline test shuts the clock down itself, which leaves startClock null, so
        // the shutdown is not repeated here.
        if (globalRTData.startClock != nullptr) deInitializeRealTimeClock();
        globalData = nullptr;
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
    }
    int initialize() {
        testing::internal::CaptureStderr();
        const int result = initializeRealTimeClock(&options);
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    sim_DATA data{};
    SIM_OPTIONS options;
    std::string errors;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(RealTime, RefusedInAutomaticOutputMode) {
    options.automaticOutput = 1;
    EXPECT_EQ(initialize(), -1);
    EXPECT_EQ(errors, "[error]: Real time synchronization is not available in Automatic output mode\n");
}

TEST_F(RealTime, RefusedBelowTheTimerResolution) {
    options.stepSize = 0.0005;
    EXPECT_EQ(initialize(), -1);
    EXPECT_EQ(errors, "[error]: The selected sample rate (0.0005) is lower the the system sample rate (0.001)\n");
}

TEST_F(RealTime, WithoutPacingTheClockIsSetUpAnyway) {
    options.SyncWithRealTime = 0;
    options.automaticOutput = 1;
    // A zero step is below the timer resolution and automatic output is on; with pacing requested,
    // either would be refused.
    options.stepSize = 0.0;
    EXPECT_EQ(initialize(), 0);
    EXPECT_EQ(errors, "");
    EXPECT_NE(globalRTData.startClock, nullptr);
}

TEST_F(RealTime, PacedRunTakesAboutItsModelTime) {
    ASSERT_EQ(initialize(), 0);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= 10; ++k) {
        data.time = k * options.stepSize;
        syncronizeWithRealTime(data.time);
    }
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.2 - 0.02);  // the sleeps are whole milliseconds
    EXPECT_LT(elapsed, 5.0);
    EXPECT_NEAR(getRealTimeClock(), 0.2, 1.0);
}

TEST_F(RealTime, LateStepsCountAsMissedDeadlines) {
    ASSERT_EQ(initialize(), 0);
    selectedDbgLevel = LOG_NORMAL;
    selectedDbgSubsys = SUBSYS_ALL;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a slow model
    testing::internal::CaptureStdout();
    // At least 60 ms have passed while the model is only at 0.01, so the lateness is about -0.05.
    // The returned time is then near 0.01 + 0.02 + 0.02 + 0.05 = 0.10, above the bound of 0.09
    // checked below.
    const double next = syncronizeWithRealTime(0.01);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RT missed 1 at 0.03\n");
    EXPECT_GT(next, 0.01 + 2 * options.stepSize + 0.04);  // t + step + (step - lateness)
    EXPECT_EQ(globalRTData.missedDeadlines, 1);

    testing::internal::CaptureStderr();
    deInitializeRealTimeClock();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[warning]: Real-Time sync missed: 1 deadlines.\n");
    EXPECT_EQ(globalRTData.startClock, nullptr);
}

TEST_F(RealTime, ReanchoringForgetsTimeSpentWaiting) {
    ASSERT_EQ(initialize(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // e.g. waiting for a client
    resetRealTimeClock();
    EXPECT_NEAR(getRealTimeClock(), 0.0, 0.05);
    syncronizeWithRealTime(0.05);  // 50 ms late without the new anchor
    EXPECT_EQ(globalRTData.missedDeadlines, 0);

    data.time = 1.0;
    resetRealTimeClock();
    EXPECT_NEAR(getRealTimeClock(), 1.0, 0.05);
}

// Result rows must not wait in memory through a sleep longer than a row may
// wait; shorter sleeps leave them be.
TEST_F(RealTime, LongSleepsWriteTheWaitingResultRowsFirst) {
    // Static, so that the lambda can count without a capture; it keeps its value if the test is
    // repeated in one process, hence the explicit zero.
    static int flushes;
    flushes = 0;
    const RunHooks saved = runHooks;
    runHooks.flushResultRows = [] {
        ++flushes;
        return 0;
    };
    ASSERT_EQ(initialize(), 0);
    syncronizeWithRealTime(0.05);
    EXPECT_EQ(flushes, 0);
    // Anchors model time 0 to now again. Without it the 50 ms already slept would shorten the next
    // sleep to about the limit itself.
    resetRealTimeClock();
    syncronizeWithRealTime(0.001 * (kResultRowMaxWaitMilliseconds + 50));
    EXPECT_EQ(flushes, 1);
    runHooks = saved;
}

TEST(RealTimeClock, DifferenceBorrowsAcrossTheSecond) {
    timeval a{2, 1000};
    timeval b{1, 999000};
    // 2.001000 s minus 1.999000 s is 2000 microseconds, or 2 ms, although the microsecond fields
    // alone differ by -998000.
    EXPECT_EQ(clockDiffmsecs(&a, &b), 2);
    EXPECT_EQ(clockDiffmsecs(&b, &a), -2);
}

}  // namespace
