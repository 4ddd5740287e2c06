// The poll loop of the server's threads: handlers see what their
// descriptor showed, in the order registered; a round's registrations end
// with it; a deadline or a wake-up from another thread ends a wait.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace {

// Far above any wait that is to end; a wait that should end early and
// does not fails the test by the ctest timeout.
constexpr int kBackstopMs = 10000;

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
    }
    void TearDown() override {
        for (int descriptor : {first[0], first[1], second[0], second[1]}) close(descriptor);
    }

    int first[2] = {-1, -1};
    int second[2] = {-1, -1};
    platform::EventLoop loop;
};

TEST_F(EventLoopTest, HandlersSeeWhatTheirDescriptorShowedInTheOrderRegistered) {
    ASSERT_EQ(write(first[1], "x", 1), 1);
    ASSERT_EQ(write(second[1], "y", 1), 1);
    std::vector<std::string> calls;
    auto record = [&calls](const std::string& name) {
        return [&calls, name](const platform::Readiness& found) {
            calls.push_back(name + (found.input ? " input" : "") + (found.output ? " output" : "") +
                            (found.hangUp ? " hang-up" : ""));
        };
    };
    loop.watch(second[0], true, true, record("second"));
    loop.watch(first[0], true, false, record("first"));
    loop.run(kBackstopMs);
    EXPECT_EQ(calls, (std::vector<std::string>{"second input output", "first input"}));

    // The round's registrations are gone: the next wait watches nothing.
    calls.clear();
    loop.run(0);
    EXPECT_TRUE(calls.empty());

    // A peer that closed both ways shows as input (its end) and hang-up.
    close(first[1]);
    first[1] = -1;
    char byte;
    ASSERT_EQ(read(first[0], &byte, 1), 1);
    loop.watch(first[0], true, false, record("first"));
    loop.run(kBackstopMs);
    EXPECT_EQ(calls, (std::vector<std::string>{"first input hang-up"}));
}

TEST_F(EventLoopTest, DeadlineEndsTheWaitWithoutCallingAHandler) {
    bool called = false;
    loop.watch(first[0], true, false, [&called](const platform::Readiness&) { called = true; });
    const auto start = std::chrono::steady_clock::now();
    const uint64_t deadline = platform::coarseTickMilliseconds() + 50;
    loop.wakeAt(deadline + 6 * kBackstopMs);
    loop.wakeAt(deadline);  // the earlier one holds
    loop.run(-1);
    EXPECT_FALSE(called);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBackstopMs));
}

TEST_F(EventLoopTest, WakeUpFromAnotherThreadEndsTheWait) {
    bool called = false;
    loop.watch(first[0], true, false, [&called](const platform::Readiness&) { called = true; });
    std::thread waker([this] { loop.wakeUp(); });
    loop.run(-1);
    waker.join();
    EXPECT_FALSE(called);
    // A wake-up given before the wait is not lost: it ends the next one.
    loop.wakeUp();
    loop.run(-1);
}

}  // namespace
