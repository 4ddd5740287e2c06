// The look schedule of the message channel on a simulated clock: rows of
// any cost look about once a millisecond and read the clock seldom; after a
// served message every row looks for one look interval.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "server/message_look_schedule.h"

namespace {

constexpr uint64_t kInterval = MessageLookSchedule::kLookIntervalMicroseconds;

uint64_t nowMicroseconds = 0;
uint64_t clockReadings = 0;

uint64_t simulatedClock() {
    ++clockReadings;
    return nowMicroseconds;
}

class LookSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        nowMicroseconds = 1000000;
        clockReadings = 0;
    }

    // Runs rows of the given cost (in nanoseconds) for a simulated span;
    // the times of the rows that looked.
    std::vector<uint64_t> runRows(uint64_t rowNanoseconds, uint64_t spanMicroseconds) {
        std::vector<uint64_t> looks;
        uint64_t elapsedNanoseconds = 0;
        const uint64_t start = nowMicroseconds;
        while (elapsedNanoseconds < spanMicroseconds * 1000) {
            elapsedNanoseconds += rowNanoseconds;
            nowMicroseconds = start + elapsedNanoseconds / 1000;
            if (schedule.rowLooks()) looks.push_back(nowMicroseconds);
        }
        return looks;
    }

    MessageLookSchedule schedule{simulatedClock};
};

TEST_F(LookSchedule, RowsOfAnyCostLookAboutOnceAMillisecond) {
    for (const uint64_t rowNanoseconds : {100ull, 1000ull, 20000ull, 300000ull}) {
        SCOPED_TRACE(rowNanoseconds);
        schedule.reset();
        clockReadings = 0;
        const std::vector<uint64_t> looks = runRows(rowNanoseconds, 1000000);
        // A look at the first row at least an interval after the last one,
        // found by a reading of the clock about every 50 us: for rows
        // faster than that, a message waits less than a millisecond.
        const uint64_t lateness = std::max<uint64_t>(100, rowNanoseconds / 1000);
        EXPECT_GE(looks.size(), 1000000 / (kInterval + lateness));
        EXPECT_LE(looks.size(), 1000000 / kInterval + 1);
        uint64_t longestGap = 0;
        for (size_t i = 1; i < looks.size(); ++i) longestGap = std::max(longestGap, looks[i] - looks[i - 1]);
        EXPECT_LE(longestGap, kInterval + lateness);
        if (rowNanoseconds <= 1000) {
            EXPECT_LE(longestGap, 1000u);
        }
        // About one reading per 50 us, never one per fast row.
        EXPECT_LE(clockReadings, 1000000 / 20);
    }
}

TEST_F(LookSchedule, RowsThatAreSlowerThanAMillisecondLookAtEveryRow) {
    const std::vector<uint64_t> looks = runRows(1000000, 100000);
    EXPECT_EQ(looks.size(), 100u);
}

TEST_F(LookSchedule, AfterAServedMessageEveryRowLooksForOneInterval) {
    runRows(200, 5000);
    schedule.noteServedMessage();
    const uint64_t served = nowMicroseconds;
    const std::vector<uint64_t> looks = runRows(200, 3000);
    // Five rows per microsecond for one interval, then idle again.
    const size_t inConversation = std::count_if(looks.begin(), looks.end(), [served](uint64_t t) {
        return t < served + kInterval;
    });
    EXPECT_GE(inConversation, 5 * kInterval - 10);
    EXPECT_LE(looks.size() - inConversation, 4u);
}

TEST_F(LookSchedule, RowsSlowingDownSuddenlyStillLookWithinAFewMilliseconds) {
    runRows(100, 100000);
    const uint64_t slowStart = nowMicroseconds;
    const std::vector<uint64_t> looks = runRows(10000, 100000);
    ASSERT_FALSE(looks.empty());
    // Late only until a reading or two have measured the rows' new cost.
    EXPECT_LE(looks.front() - slowStart, 11000u);
    EXPECT_GE(looks.size(), 100000 / (kInterval + 100) - 10);
}

}  // namespace
