// The built simulator_a in server mode, driven by a loopback client that
// sends state commands in quick succession (several in one write, so that
// main serves each before the solver has woken from the one before): a
// start followed at once by a suspend holds the run at its start, and the
// continue, stop and restart after it work; after two continues a suspend
// holds the run. Every answer is checked against what the run does.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/served_simulator.h"
#include "tests/server/event_probe.h"

namespace {

using namespace served_simulator;

constexpr int kCycles = 9;
constexpr int kHoldCheckMs = 50;
constexpr int kHoldChecks = 100;
// Paced to 10 ms per output step, far from its end.
constexpr const char* kEnd = "1000";
constexpr const char* kSteps = "100000";

// The model time once the run holds still: two answers of getTime() a
// little apart agree. A held run never moves again, so this returns after
// its last publication; -1 when the run kept moving.
double heldTime(KvComClient& control) {
    double last = timeOf(control);
    for (int i = 0; i < kHoldChecks; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldCheckMs));
        const double now = timeOf(control);
        if (now == last) return now;
        last = now;
    }
    return -1.0;
}

bool advancesBeyond(KvComClient& control, double time) {
    return event_probe::eventually([&] { return timeOf(control) > time; }, kEndSeconds * 1000);
}

TEST_F(ServerMode, StartAndSuspendAtOnceHoldTheRunAndEveryLaterCommandWorks) {
    const int port = startServer(kEnd, kSteps, true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(timeOf(control), 0.0) << "a new run waits";
        expectRepliesToBurst(control, {"startSimulation()", "suspendSimulation()"}, {"{true}", "{true}"});
        const double held = heldTime(control);
        ASSERT_GE(held, 0.0) << "the suspend holds the run";
        // restarted while held, after a continue, or after a continue and
        // a second suspension
        if (cycle % 3 != 0) {
            expectReply(control, "continueSimulation()", "{\"true\"}");
            ASSERT_TRUE(advancesBeyond(control, held)) << "the continued run goes on";
        }
        if (cycle % 3 == 2) {
            expectReply(control, "suspendSimulation()", "{true}");
            ASSERT_GE(heldTime(control), held);
        }
        expectReply(control, "restartSimulation()", "{true}");
    }
    expectRepliesToBurst(control, {"startSimulation()", "suspendSimulation()"}, {"{true}", "{true}"});
    ASSERT_GE(heldTime(control), 0.0);
    expectReply(control, "stopSimulation()", "{true}");
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    ASSERT_FALSE(times.empty());
    EXPECT_LT(times.back(), 1000.0) << "stopped before its end";
}

TEST_F(ServerMode, SuspendAfterTwoContinuesHoldsTheRun) {
    const int port = startServer(kEnd, kSteps, true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    expectReply(control, "startSimulation()", "{true}");
    ASSERT_TRUE(advancesBeyond(control, 0.0));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        expectReply(control, "suspendSimulation()", "{true}");
        const double held = heldTime(control);
        ASSERT_GE(held, 0.0);
        // the second continue finds the run already running
        expectRepliesToBurst(control, {"continueSimulation()", "continueSimulation()", "suspendSimulation()"},
                             {"{\"true\"}", "{\"Simulation is not suspended\"}", "{true}"});
        const double heldAgain = heldTime(control);
        ASSERT_GE(heldAgain, held) << "the last suspend holds the run";
        expectReply(control, "continueSimulation()", "{\"true\"}");
        ASSERT_TRUE(advancesBeyond(control, heldAgain));
    }
    expectReply(control, "stopSimulation()", "{true}");
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

}  // namespace
