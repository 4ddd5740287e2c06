// The process-wide time-event queue: what it accepts, how equal tops are
// popped together, and its log.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/time_event_queue.h"

namespace {

class TimeEventQueue : public ::testing::Test {
protected:
    void SetUp() override {
        clear();
        globalData = &data;
        data.time = 0.0;
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
        noMessages = 0;
    }
    void TearDown() override {
        clear();
        globalData = nullptr;
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
        std::cout.flags(savedFlags);
        std::cout.precision(savedPrecision);
    }
    static void clear() {
        while (!TimeEventQueueEmpty()) TimeEventQueuePop();
    }
    static std::vector<double> drain() {
        std::vector<double> entries;
        while (!TimeEventQueueEmpty()) {
            entries.push_back(TimeEventQueueTop());
            TimeEventQueuePop();
        }
        return entries;
    }

    sim_DATA data{};
    std::ios_base::fmtflags savedFlags = std::cout.flags();
    std::streamsize savedPrecision = std::cout.precision();
};

TEST_F(TimeEventQueue, IgnoresTimesNotAfterNowAndTimesEqualToTheTop) {
    data.time = 1.0;
    AddTimeEvent(1.0);
    AddTimeEvent(0.5);
    AddTimeEvent(1.0 + 1e-17);  // Equal to the current time
    EXPECT_TRUE(TimeEventQueueEmpty());

    AddTimeEvent(2.0);
    AddTimeEvent(2.0 + 2e-16);  // Equal to the top
    AddTimeEvent(1.5);
    EXPECT_EQ(drain(), (std::vector<double>{1.5, 2.0}));
}

TEST_F(TimeEventQueue, PopTakesEveryEqualTopTogether) {
    // Only the top is compared on insertion, so equal values deeper in the
    // queue coexist; a pop removes all of them at once.
    AddTimeEvent(0.5);
    AddTimeEvent(0.2);
    AddTimeEvent(0.5 + 1e-16);
    AddTimeEvent(0.7);
    EXPECT_EQ(TimeEventQueueTop(), 0.2);
    TimeEventQueuePop();
    EXPECT_EQ(TimeEventQueueTop(), 0.5);
    TimeEventQueuePop();
    EXPECT_EQ(TimeEventQueueTop(), 0.7);
    TimeEventQueuePop();
    EXPECT_TRUE(TimeEventQueueEmpty());
}

TEST_F(TimeEventQueue, LogsInFixedTwentyDigitsThatStayOnTheStream) {
    selectedDbgLevel = LOG_DEBUG;
    selectedDbgSubsys = SUBSYS_ALL;
    testing::internal::CaptureStdout();
    AddTimeEvent(0.75);
    AddTimeEvent(0.25);
    std::cout << 0.5 << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[EVENT]: Adding Time Event:0.75000000000000000000 at current time 0.00000000000000000000 "
              "(queue length:1)\n"
              "[EVENT]: TimeEventQueue: \n"
              "[EVENT]: 0: 0.75000000000000000000\n"
              "[EVENT]: Adding Time Event:0.25000000000000000000 at current time 0.00000000000000000000 "
              "(queue length:2)\n"
              "[EVENT]: TimeEventQueue: \n"
              "[EVENT]: 0: 0.25000000000000000000\n"
              "[EVENT]: 1: 0.75000000000000000000\n"
              "0.50000000000000000000\n");
    EXPECT_EQ(drain(), (std::vector<double>{0.25, 0.75}));  // printing keeps the entries
}

TEST_F(TimeEventQueue, SilentWithoutEventLoggingAndLeavesTheStreamAlone) {
    testing::internal::CaptureStdout();
    AddTimeEvent(0.25);
    std::cout << 0.5 << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.5\n");

    // The subsystem alone asks for the queue listing, whose lines need the
    // debug level: nothing is shown.
    selectedDbgSubsys = SUBSYS_EVENT;
    testing::internal::CaptureStdout();
    AddTimeEvent(0.125);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(drain(), (std::vector<double>{0.125, 0.25}));
}

}  // namespace
