// The thread wrappers: auto-reset event semantics as interleavings of
// trigger, wait and reset with one and two threads; the thread's running
// flag, exit code, stack size and destruction without join.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>

#include "server/kv_thread.h"
#include "server/kv_thread_pimpl.h"
#include "tests/server/event_probe.h"

namespace {

using event_probe::kBlockedMs;
using event_probe::kReleaseMs;
using event_probe::Waiter;
using std::chrono::milliseconds;

// Runs a script on one thread: T trigger, R reset, + a wait that returns at
// once, - a wait that blocks (then released by the Waiter).
void runScript(const std::string& script) {
    KvEvent event;
    for (size_t step = 0; step < script.size(); ++step) {
        const char op = script[step];
        if (op == 'T') {
            event.trigger();
        } else if (op == 'R') {
            EXPECT_TRUE(event.reset());
        } else {
            Waiter waiter(event);
            const bool returned = waiter.returnsWithin(op == '+' ? kReleaseMs : kBlockedMs);
            EXPECT_EQ(returned, op == '+') << script << " at step " << step;
            if (returned) {
                EXPECT_TRUE(waiter.succeeded());
            }
            // a blocked wait is released by the Waiter, which consumes that trigger
        }
    }
}

TEST(KvEvent, OneThreadInterleavings) {
    for (const char* script : {
             "-",       // clear at construction
             "T+-",     // a trigger without a waiter is kept for one wait
             "TT+-",    // triggers without a waiter coalesce
             "TTT+-",   //
             "TR-",     // reset discards a pending signal
             "R-",      // reset of a clear event
             "T+T+-",   // each trigger consumed by its wait
             "TRT+-",   // a trigger after a reset counts again
         })
        runScript(script);
}

TEST(KvEvent, TriggerWithAWaiterReleasesItAndLeavesTheEventClear) {
    KvEvent event;
    Waiter waiter(event);
    std::this_thread::sleep_for(milliseconds(kBlockedMs));
    event.trigger();
    EXPECT_TRUE(waiter.returnsWithin(kReleaseMs));
    Waiter next(event);
    EXPECT_FALSE(next.returnsWithin(kBlockedMs));
}

TEST(KvEvent, OneTriggerReleasesOneOfTwoWaiters) {
    KvEvent event;
    Waiter first(event);
    Waiter second(event);
    std::this_thread::sleep_for(milliseconds(kBlockedMs));
    event.trigger();
    EXPECT_TRUE(event_probe::eventually([&] { return first.returnsWithin(0) || second.returnsWithin(0); }));
    std::this_thread::sleep_for(milliseconds(kBlockedMs));
    EXPECT_EQ(first.returnsWithin(0) + second.returnsWithin(0), 1);
    event.trigger();
    EXPECT_TRUE(first.returnsWithin(kReleaseMs));
    EXPECT_TRUE(second.returnsWithin(kReleaseMs));
}

TEST(KvEvent, SecondTriggerAfterOneHandedToAWaiterStaysSignalled) {
    KvEvent event;
    Waiter waiter(event);
    std::this_thread::sleep_for(milliseconds(kBlockedMs));
    event.trigger();
    event.trigger();
    EXPECT_TRUE(waiter.returnsWithin(kReleaseMs));
    Waiter next(event);
    EXPECT_TRUE(next.returnsWithin(kReleaseMs));
    Waiter last(event);
    EXPECT_FALSE(last.returnsWithin(kBlockedMs));
}

TEST(KvEvent, ResetKeepsAReleaseAlreadyGranted) {
    KvEvent event;
    Waiter waiter(event);
    std::this_thread::sleep_for(milliseconds(kBlockedMs));
    event.trigger();
    event.reset();
    EXPECT_TRUE(waiter.returnsWithin(kReleaseMs));
}

// A body that reports whether it runs and waits for the test.
class ProbeThread : public KvThread {
public:
    explicit ProbeThread(int stackSize) : KvThread(stackSize) {}
    void run() override {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            size_t size = 0;
            pthread_attr_getstacksize(&attributes, &size);
            stackSize = size;
            pthread_attr_destroy(&attributes);
        }
        runningInside = isRunning();
        entered.trigger();
        proceed.wait();
    }
    KvEvent entered, proceed;
    std::atomic<bool> runningInside{false};
    std::atomic<size_t> stackSize{0};
};

bool becomesFalse(KvThread& thread) {
    return event_probe::eventually([&] { return !thread.isRunning(); });
}

TEST(KvThread, RunningFlagFollowsTheBody) {
    ProbeThread thread(0);
    EXPECT_FALSE(thread.isRunning());
    ASSERT_TRUE(thread.start());
    thread.entered.wait();
    EXPECT_TRUE(thread.runningInside);
    EXPECT_TRUE(thread.isRunning());
    thread.proceed.trigger();
    EXPECT_TRUE(becomesFalse(thread)) << "false after the body returned, before join";
    thread.join();
    EXPECT_FALSE(thread.isRunning());
}

TEST(KvThread, StackHasAtLeastTheRequestedSize) {
    // four times the solver's 4 MiB, above the platform default, so only an
    // applied request gives it
    constexpr int kRequested = 4 * 4194304;
    ProbeThread thread(kRequested);
    ASSERT_TRUE(thread.start());
    thread.entered.wait();
    thread.proceed.trigger();
    thread.join();
    // glibc may hand out a cached, larger stack; never a smaller one
    EXPECT_GE(thread.stackSize, static_cast<size_t>(kRequested));
}

TEST(KvThread, DestroyedAfterItsBodyWithoutJoinDoesNotEndTheProcess) {
    auto* thread = new ProbeThread(0);
    ASSERT_TRUE(thread->start());
    thread->entered.wait();
    thread->proceed.trigger();
    ASSERT_TRUE(becomesFalse(*thread));
    delete thread;
    SUCCEED();
}

TEST(KvThread, PlatformExitCodeIsAlwaysZero) {
    EXPECT_EQ(KvThreadPimpl::threadMain(nullptr), 0u);
    ProbeThread body(0);
    KvThreadPimplPosix pimpl(&body, 0);
    body.proceed.trigger();
    EXPECT_EQ(KvThreadPimpl::threadMain(&pimpl), 0u);
    EXPECT_FALSE(pimpl.isRunning());
}

}  // namespace
