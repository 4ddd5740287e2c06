// The built simulator_a in server mode for end-to-end tests: a fixture
// that starts it on the example init file and finds its port, and the
// client steps the tests share (a command with its expected reply, output
// packets up to one that matches).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/kvcom_client.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace served_simulator {

constexpr int kStartSeconds = 60;
constexpr int kEndSeconds = 120;

// Indices in the values of a packet of the subscription below.
constexpr size_t kTime = 0, kFi = 1, kMhY = 2, kIaY = 3, kMhK = 4;
constexpr const char* kSubscription = "setSubscription({\"Fi.y\", \"Mh.y\", \"Ia.y\", \"Mh.k\"})";

class ServerMode : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override {
        if (process.pid > 0) finishProcess(process, 0);
        std::system(("rm -rf " + directory).c_str());
    }

    // Starts the simulator on the example with the given end time and
    // output steps; returns the port it listens on (0 when it did not).
    // paced: with the option SyncWithRealTime.
    int startServer(const std::string& end, const std::string& steps, bool paced = false,
                    const std::string& address = "127.0.0.1:0", const ProcessLimits& limits = ProcessLimits()) {
        const std::string init =
            writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", end}, {"outputSteps", steps}}, {});
        if (paced) addOption(init, "SyncWithRealTime", {{"enable", "true"}});
        resultPath = directory + "/result.mat";
        process = startProcess(builtExecutable("simulator_a"),
                               {"-f", init, "-r", resultPath, "-v", "1", "-server", address}, directory, limits);
        const std::string port =
            waitForOutput(process, "Server listening on 127\\.0\\.0\\.1:([0-9]+)\n", kStartSeconds);
        return port.empty() ? 0 : std::stoi(port);
    }
    ProcessResult finish(int timeoutSeconds = kEndSeconds) { return finishProcess(process, timeoutSeconds); }
    // The process ends with status 0 and its result file ends at endTime.
    void expectEndAt(double endTime) {
        const ProcessResult result = finish();
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        EXPECT_EQ(readResultFile(resultPath).series("Time").back(), endTime);
    }

    std::string directory, resultPath;
    StartedProcess process;
};

inline void expectReply(KvComClient& client, const std::string& command, const std::string& reply, bool ok = true) {
    ReceivedPacket packet = client.command(command);
    ASSERT_TRUE(packet.received) << command;
    EXPECT_EQ(packet.header.packetType, ok ? CMD_REPLY : CMD_ERROR) << command;
    EXPECT_EQ(packet.payload, reply) << command;
}

// A CMD packet as bytes, so that several go out in one send.
inline std::string commandPacket(const std::string& text) {
    return headerBytes(1, CMD, static_cast<uint32_t>(text.size())) + text;
}

// Sends the commands in one write and checks each reply in order.
inline void expectRepliesToBurst(KvComClient& client, const std::vector<std::string>& commands,
                                 const std::vector<std::string>& replies) {
    std::string burst;
    for (const std::string& command : commands) burst += commandPacket(command);
    ASSERT_TRUE(client.sendBytes(burst.data(), burst.size()));
    for (size_t k = 0; k < replies.size(); ++k) {
        const ReceivedPacket packet = client.receive(kEndSeconds * 1000);
        ASSERT_TRUE(packet.received) << commands[k];
        EXPECT_EQ(packet.payload, replies[k]) << commands[k];
    }
}

// The model time that getTime() answers; -1 without an answer.
inline double timeOf(KvComClient& control, int timeoutMs = kStartSeconds * 1000) {
    const ReceivedPacket packet = control.command("getTime()", timeoutMs);
    EXPECT_TRUE(packet.received);
    return packet.received ? std::atof(packet.payload.c_str() + 1) : -1.0;
}

// Output packets of the subscription until one matches, at most a bounded
// number, each within timeoutMs. A packet sent before the subscription
// (the first publication of a run may reach a data session that has just
// said hello) carries subscription id 0 and the time alone; it is skipped.
inline ReceivedPacket receiveUntil(KvComClient& data, const std::function<bool(const ReceivedPacket&)>& wanted,
                                   std::vector<ReceivedPacket>* seen = nullptr, int timeoutMs = kEndSeconds * 1000) {
    for (int i = 0; i < 100000; ++i) {
        ReceivedPacket packet = data.receive(timeoutMs);
        if (!packet.received) return packet;
        if (packet.header.subscriptionId == 0) continue;
        if (seen != nullptr) seen->push_back(packet);
        if (wanted(packet)) return packet;
    }
    return ReceivedPacket();
}

// Hello on both connections (ids 1 and 2), the subscription, the start,
// and the stream up to model time `until`, each packet within timeoutMs.
inline void startSubscribedRun(KvComClient& control, KvComClient& data, double until,
                               int timeoutMs = kEndSeconds * 1000) {
    ASSERT_EQ(control.helloControl(), 1);
    ASSERT_EQ(data.helloData(1), 2);
    expectReply(control, kSubscription, "{1}");
    expectReply(control, "startSimulation()", "{true}");
    ASSERT_TRUE(
        receiveUntil(data, [until](const ReceivedPacket& p) { return p.values()[kTime] >= until; }, nullptr, timeoutMs)
            .received);
}

}  // namespace served_simulator
