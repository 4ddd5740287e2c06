// The built simulator_a in server mode, driven by loopback clients: hello
// on control and data connections, queries, subscriptions and the data
// stream, parameter changes while waiting and while suspended, suspend,
// continue, stop and restart, refused commands, a client that goes away,
// and runs that end before their first hand-over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/served_simulator.h"
#include "tests/fixtures/simulator_units.h"

namespace {

using namespace served_simulator;

// Mh.y is Mh.k times Ia.y in every published step.
void expectConsistentGain(const std::vector<ReceivedPacket>& packets) {
    for (const ReceivedPacket& packet : packets) {
        const std::vector<double> v = packet.values();
        ASSERT_EQ(v.size(), 5u);
        EXPECT_DOUBLE_EQ(v[kMhY], v[kMhK] * v[kIaY]) << "at time " << v[kTime];
    }
}

TEST_F(ServerMode, ClientsObserveSteerSuspendContinueAndStopARun) {
    const int port = startServer("3", "30", true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port), data(port);
    ASSERT_EQ(control.helloControl(), 1);
    ASSERT_EQ(data.helloData(1), 2);
    expectReply(control, "getModelName()", "{\"Velmo4\"}");
    expectReply(control, "getStateVariableNames()", "{\"Fi.y\", \"Omega.y\", \"$dummy\"}");
    expectReply(control, "getInputVariableNames()", "{}");
    expectReply(control, "getTime()", "{0}");
    expectReply(control, kSubscription, "{1}");

    // waiting: every initialization pass is published in state 1
    expectReply(control, "initializeSimulation()", "{\"true\"}");
    ReceivedPacket waiting = receiveUntil(data, [](const ReceivedPacket&) { return true; });
    ASSERT_TRUE(waiting.received);
    EXPECT_EQ(waiting.header.subscriptionId, 1);
    EXPECT_EQ(waiting.header.simState, 1);
    EXPECT_EQ(waiting.values()[kTime], 0.0);
    expectReply(control, "setParameterValues({\"Mh.k\", 0.5})", "{true}");
    ReceivedPacket changed = receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kMhK] == 0.5; });
    ASSERT_TRUE(changed.received);
    EXPECT_EQ(changed.header.simState, 1);
    EXPECT_EQ(changed.values()[kMhK], 0.5);

    expectReply(control, "startSimulation()", "{true}");
    expectReply(control, "startSimulation()", "{\"Simulation has already been started\"}", false);
    std::vector<ReceivedPacket> running;
    receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 1.0; }, &running);
    ASSERT_FALSE(running.empty());
    for (const ReceivedPacket& packet : running) EXPECT_EQ(packet.header.simState, 2);
    for (size_t i = 1; i < running.size(); ++i)
        EXPECT_GE(running[i].values()[kTime], running[i - 1].values()[kTime]);
    // paced to 0.1 s per output step, the stream keeps up with every step
    // (checked at the end: a solver held up past its deadline catches up
    // with steps in a row, of which the stream has the latest)
    std::string missedOutputPoints;
    for (int k = 1; k <= 10; ++k) {
        bool found = false;
        for (const ReceivedPacket& packet : running) found = found || std::fabs(packet.values()[kTime] - 0.1 * k) < 1e-9;
        if (!found) missedOutputPoints += " " + std::to_string(0.1 * k);
    }

    expectReply(control, "suspendSimulation()", "{true}");
    ReceivedPacket suspended = receiveUntil(data, [](const ReceivedPacket& p) { return p.header.simState == 3; });
    ASSERT_TRUE(suspended.received);
    // a packet already on its way (sent after the state changed) may follow
    double suspendedAt = suspended.values()[kTime];
    for (int i = 0; i < 10 && !data.silentFor(500); ++i) {
        ReceivedPacket late = data.receive();
        if (late.received && late.header.subscriptionId != 0) suspendedAt = late.values()[kTime];
    }
    EXPECT_TRUE(data.silentFor(500)) << "the solver waits";
    ReceivedPacket now = control.command("getTime()");
    EXPECT_EQ(std::atof(now.payload.c_str() + 1), suspendedAt);
    // the result file holds every row up to the output point before the
    // suspended step (that step's row comes with the next pass)
    const std::vector<double> rowsWhileSuspended = readResultFile(resultPath).series("Time");
    ASSERT_FALSE(rowsWhileSuspended.empty());
    EXPECT_GE(rowsWhileSuspended.back(), suspendedAt - 0.1 - 1e-9);
    expectReply(control, "setParameterValues({\"Mh.k\", 4})", "{true}");
    expectReply(control, "getVariableValues({\"Mh.k\"})", "{4}");

    expectReply(control, "continueSimulation()", "{\"true\"}");
    std::vector<ReceivedPacket> continued;
    receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kMhK] == 4.0; }, &continued);
    ASSERT_FALSE(continued.empty());
    EXPECT_EQ(continued.back().header.simState, 2);
    EXPECT_GT(continued.back().values()[kTime], suspendedAt);
    receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 2.0; }, &continued);
    running.insert(running.end(), continued.begin(), continued.end());
    expectConsistentGain(running);

    expectReply(control, "stopSimulation()", "{true}");
    EXPECT_TRUE(data.closedByPeer(kEndSeconds * 1000));
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    if (result.err.find("Real-Time sync missed") == std::string::npos)
        EXPECT_EQ(missedOutputPoints, "") << "output points missing from a stream that met every deadline";
    const ResultFileContents file = readResultFile(resultPath);
    const double last = file.series("Time").back();
    EXPECT_GE(last, 2.0);
    EXPECT_LT(last, 3.0) << "stopped before the end";
    EXPECT_EQ(file.parameters().at("Mh.k"), 4.0);
}

TEST_F(ServerMode, RestartRunsAgainWithTheSameSessionsAndSubscriptions) {
    const int port = startServer("1", "10", true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port), data(port);
    startSubscribedRun(control, data, 0.3);
    expectReply(control, "restartSimulation()", "{true}");

    // the new run publishes its first pass in state 1 from the start time
    // (the state is read when a packet is sent, so the old run's last step
    // may already show it)
    ReceivedPacket again = receiveUntil(
        data, [](const ReceivedPacket& p) { return p.header.simState == 1 && p.values()[kTime] == 0.0; });
    ASSERT_TRUE(again.received);
    EXPECT_EQ(again.header.subscriptionId, 1);
    expectReply(control, "getTime()", "{0}");
    KvComClient late(port);
    EXPECT_EQ(late.helloControl(), 3) << "session ids keep increasing";
    expectReply(late, "startSimulation()", "{true}");
    std::vector<ReceivedPacket> second;
    ReceivedPacket last = receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 1.0; }, &second);
    ASSERT_TRUE(last.received);
    EXPECT_EQ(last.values()[kTime], 1.0);
    expectConsistentGain(second);
    expectEndAt(1.0);
}

TEST_F(ServerMode, RefusedCommandsChangeNothing) {
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    expectReply(control, "runFaster()", "{\"UNKNOWN COMMAND\"}", false);
    expectReply(control, "setParameterValues({\"Mh.k\", 2, \"nope\", 1})", "{\"Unknown parameter nope\"}", false);
    expectReply(control, "setParameterValues({\"Mh.k\"})", "{\"Odd number of arguments to setParameters\"}", false);
    expectReply(control, "setInputValues({\"u\", 1})", "{\"Unknown variable u\"}", false);
    expectReply(control, "getVariableValues({\"Mh.k\", 2})", "{\"Unknown variable: 2\"}", false);
    expectReply(control, "setSubscription({\"Fi.y\",})", "{\"Parse error\"}", false);
    expectReply(control, "stopSimulation()", "{\"Simulation is not running\"}", false);
    expectReply(control, "getVariableValues({\"Mh.k\"})", "{1}");
    expectReply(control, "startSimulation()", "{true}");
    expectEndAt(1.0);
    EXPECT_EQ(readResultFile(resultPath).parameters().at("Mh.k"), 1.0);
}

TEST_F(ServerMode, ClientThatDisconnectsMidRunLeavesTheRunGoing) {
    const int port = startServer("1", "10", true);
    ASSERT_GT(port, 0) << processOutput(process);
    {
        KvComClient control(port), data(port);
        startSubscribedRun(control, data, 0.2);
    }
    expectEndAt(1.0);
}

TEST_F(ServerMode, RunThatEndsBeforeItsFirstHandOverEndsTheProcessWithItsStatus) {
    // pacing refused (output step below 1 ms): the main loop returns 1
    // before its first initialization pass
    EXPECT_EQ(startServer("1", "2000", true), 0);
    ProcessResult refused = finish();
    EXPECT_EQ(refused.exitStatus, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("The selected sample rate (0.0005)"), std::string::npos) << refused.err;

    // an unusable init file ends the driver with -1
    StartedProcess unusable =
        startProcess(builtExecutable("simulator_a"), {"-f", directory + "/missing.sim", "-server"}, directory);
    EXPECT_EQ(finishProcess(unusable, kEndSeconds).exitStatus, 255);
}

TEST_F(ServerMode, SecondExecutableServesItsOwnUnit) {
    const std::string init = writeExampleInitFile(kUnitB, directory, "Velmo4_init.sim",
                                                  {{"end", "1"}, {"outputSteps", "10"}}, {{"gain1.k", "0.5"}});
    resultPath = directory + "/result.mat";
    process = startProcess(builtExecutable(kUnitB.executable), {"-f", init, "-r", resultPath, "-v", "1", "-server"},
                           directory);
    const std::string port = waitForOutput(process, "Server listening on 127\\.0\\.0\\.1:([0-9]+)\n", kStartSeconds);
    ASSERT_FALSE(port.empty()) << processOutput(process);
    KvComClient control(std::stoi(port)), data(std::stoi(port));
    ASSERT_EQ(control.helloControl(), 1);
    ASSERT_EQ(data.helloData(1), 2);
    expectReply(control, "getModelName()", "{\"Velmo4\"}");
    const ReceivedPacket names = control.command("getAlgebraicVariableNames()");
    ASSERT_TRUE(names.received);
    EXPECT_EQ(names.payload.rfind("{\"Omega.u\", \"add1.u1\", \"Mh.y\", \"Ia.u\", ", 0), 0u) << names.payload;
    expectReply(control, "getVariableValues({\"gain1.k\"})", "{0.5}");
    expectReply(control, "setSubscription({\"Omega.y\", \"feedback1.u2\", \"gain1.k\"})", "{1}");
    expectReply(control, "startSimulation()", "{true}");
    // feedback1.u2 is gain1.k times Omega.y in every published step
    std::vector<ReceivedPacket> steps;
    ASSERT_TRUE(receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 1.0; }, &steps).received);
    for (const ReceivedPacket& packet : steps) {
        const std::vector<double> v = packet.values();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_DOUBLE_EQ(v[2], v[3] * v[1]) << "at time " << v[kTime];
    }
    expectEndAt(1.0);
}

TEST_F(ServerMode, HostNameIsRefusedAndEndsTheProcess) {
    EXPECT_EQ(startServer("1", "10", false, "localhost:0"), 0);
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "[error]: localhost is not a valid network address.\nFailed to start communication server.\n");
}

}  // namespace
