// The step planner: output grid, queued time events, stop time, stale
// events, and the limit it gives the solver.
#include <gtest/gtest.h>

#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/solver_utils.h"
#include "runtime/time_event_queue.h"

namespace {

class StepPlanner : public ::testing::Test {
protected:
    void SetUp() override {
        clearQueue();
        globalData = &data;
        reachedTimeEvent = 0;
        nextTimeEvent = 0.0;
    }
    void TearDown() override {
        clearQueue();
        globalData = nullptr;
        reachedTimeEvent = 0;
    }
    static void clearQueue() {
        while (!TimeEventQueueEmpty()) TimeEventQueuePop();
    }
    void startRun(double start) {
        data.time = start;
        data.lastOutputTime = start;
        data.emitNow = 0;
    }
    // One pass as the main loop makes it: plan, then the solver reaches tout.
    double step(double h, double stop) {
        data.emitNow = 0;
        const double tout = newTime(data.time, h, stop);
        data.time = tout;
        return tout;
    }

    sim_DATA data{};
};

TEST_F(StepPlanner, WalksTheOutputGridToTheStopTime) {
    startRun(0.0);
    for (int k = 1; k <= 10; ++k) {
        const double tout = step(0.1, 1.0);
        EXPECT_DOUBLE_EQ(tout, k / 10.0);
        EXPECT_EQ(data.emitNow, 1) << "at " << tout;
        EXPECT_EQ(data.lastOutputTime, tout);
        EXPECT_EQ(reachedTimeEvent, 0);
    }
    EXPECT_EQ(data.time, 1.0);  // exactly the stop time
}

TEST_F(StepPlanner, StopsAtAQueuedEventBetweenGridPoints) {
    startRun(0.0);
    AddTimeEvent(0.25);
    data.time = 0.2;
    data.lastOutputTime = 0.2;
    const double tout = newTime(0.2, 0.1, 1.0);
    EXPECT_EQ(tout, 0.25);
    EXPECT_EQ(reachedTimeEvent, 1);
    EXPECT_EQ(nextTimeEvent, 0.25);
    EXPECT_EQ(data.emitNow, 0);
    EXPECT_TRUE(TimeEventQueueEmpty());
    EXPECT_EQ(nextTStop(tout, 1.0), 0.25);  // the solver cannot step over it

    data.time = 0.25;
    reachedTimeEvent = 0;  // cleared by the event handling
    EXPECT_DOUBLE_EQ(step(0.1, 1.0), 0.3);
    EXPECT_EQ(data.emitNow, 1);
}

TEST_F(StepPlanner, MergesAnEventWithinToleranceOfAnOutputPoint) {
    startRun(0.2);
    const double gridPoint = 3 * 0.1;  // 0.30000000000000004
    ASSERT_NE(gridPoint, 0.3);
    AddTimeEvent(0.3);
    const double tout = newTime(0.2, 0.1, 1.0);
    EXPECT_EQ(tout, gridPoint);  // the larger of the two
    EXPECT_EQ(data.emitNow, 1);
    EXPECT_EQ(reachedTimeEvent, 1);
    EXPECT_EQ(nextTimeEvent, gridPoint);
    EXPECT_TRUE(TimeEventQueueEmpty());
}

TEST_F(StepPlanner, EndsExactlyOnAStopTimeOffTheGrid) {
    startRun(0.9);
    EXPECT_EQ(step(0.1, 0.95), 0.95);
}

TEST_F(StepPlanner, GridCountsFromZeroNotFromTheStartTime) {
    startRun(0.05);
    EXPECT_DOUBLE_EQ(step(0.1, 1.0), 0.1);
    EXPECT_EQ(data.emitNow, 0);
    EXPECT_DOUBLE_EQ(step(0.1, 1.0), 0.2);
    EXPECT_EQ(data.emitNow, 1);
}

TEST_F(StepPlanner, DropsStaleEventsWithoutAnEvent) {
    // Left from an earlier run, or announced before this run's start.
    startRun(0.0);
    AddTimeEvent(0.1);
    AddTimeEvent(0.2);
    AddTimeEvent(0.5);
    startRun(0.5);
    EXPECT_DOUBLE_EQ(step(0.1, 1.0), 0.6);
    EXPECT_EQ(reachedTimeEvent, 0);
    EXPECT_TRUE(TimeEventQueueEmpty());
}

TEST_F(StepPlanner, LimitForTheSolver) {
    startRun(0.0);
    EXPECT_EQ(nextTStop(0.1, 1.0), 1.0);
    AddTimeEvent(0.45);
    EXPECT_EQ(nextTStop(0.1, 1.0), 0.45);
    EXPECT_EQ(nextTStop(0.1, 0.4), 0.4);  // an event beyond the stop time
    reachedTimeEvent = 1;
    EXPECT_EQ(nextTStop(0.1, 1.0), 0.1);
}

TEST_F(StepPlanner, GridCounterDoesNotOverflowOnFineLongRuns) {
    // 1e6 s on a 1e-4 s grid is grid index 1e10, beyond 32 bits.
    startRun(1.0e6);
    const double tout = step(1e-4, 2.0e6);
    EXPECT_NEAR(tout, 1.0e6 + 1e-4, 1e-9);
    EXPECT_EQ(data.emitNow, 1);
}

}  // namespace
