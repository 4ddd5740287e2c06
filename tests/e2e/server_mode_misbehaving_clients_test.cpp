// The built simulator_a in server mode against clients that stall, flood
// or leave, and the control of its runs: stalled clients hold up neither
// the others nor the end of the process; descriptors and memory stay flat
// over many connections and large announcements; a restart followed at
// once by a start starts the new run; Ctrl-C, SIGTERM and SIGHUP end a run
// that waits, one that is suspended and the process during a restart; an
// exception on the main thread stops the run first.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "server/kvcom_server.h"
#include "server/kvcom_session.h"
#include "tests/e2e/served_simulator.h"
#include "tests/fixtures/process_figures.h"
#include "tests/files/raw_mat_records.h"
#include "tests/server/event_probe.h"

namespace {

using namespace served_simulator;
using Clock = std::chrono::steady_clock;

// How much later than its stall bound a stalled session must be gone.
constexpr int kStallMarginMs = 3000;
constexpr int kPromptMs = 10000;
constexpr int kSmallReceiveBuffer = 4096;

using process_figures::elapsedMs;
using process_figures::statusKb;

// The result file is complete (exactly the six matrices) and ends at time.
void expectCompleteFileEndingAt(const std::string& path, double time) {
    std::vector<std::string> matrices;
    for (const raw_mat::Record& record : raw_mat::readRecords(path)) matrices.push_back(record.name);
    EXPECT_EQ(matrices, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo", "data_1", "data_2"}));
    const ResultFileContents contents = readResultFile(path);
    ASSERT_FALSE(contents.rows.empty());
    EXPECT_EQ(contents.series("Time").back(), time);
    EXPECT_EQ(contents.constants[1][0], time);
}

TEST_F(ServerMode, StalledClientsHoldUpNeitherTheOthersNorTheEndOfTheProcess) {
    const int port = startServer("100", "300000");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port), data(port), stalledData(port, kSmallReceiveBuffer), truncated(port);
    ASSERT_EQ(control.helloControl(), 1);
    ASSERT_EQ(data.helloData(1), 2);
    ASSERT_EQ(stalledData.helloData(1), 3);
    ASSERT_EQ(truncated.helloControl(), 4);
    const std::string partial = headerBytes(1, CMD, 100) + "getTime()";
    ASSERT_TRUE(truncated.sendBytes(partial.data(), partial.size()));
    // every variable, many times over: large packets fill a stalled
    // connection soon
    const ReceivedPacket names = control.command("getVariableNames()");
    ASSERT_TRUE(names.received);
    const std::string list = names.payload.substr(1, names.payload.size() - 2);
    std::string many = list;
    for (int i = 1; i < 20; ++i) many += ", " + list;
    expectReply(control, "setSubscription({" + many + "})", "{1}");
    const Clock::time_point started = Clock::now();
    expectReply(control, "startSimulation()", "{true}");
    const ReceivedPacket last =
        receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 100.0; }, nullptr, kPromptMs);
    ASSERT_TRUE(last.received) << "the reading client got the stream to the end";
    EXPECT_EQ(last.values()[kTime], 100.0);
    EXPECT_TRUE(data.closedByPeer(kPromptMs));
    const ProcessResult result = finish(static_cast<int>(kProgressTimeoutMs + kStallMarginMs) / 1000 + 10);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_LT(elapsedMs(started), static_cast<int>(kProgressTimeoutMs) + kStallMarginMs + 5000)
        << "the process ended soon after the run";
}

TEST_F(ServerMode, DescriptorsAndMemoryStayFlatOverConnectionsAndLargeAnnouncements) {
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    const int descriptors = process_figures::openDescriptors(process.pid);
    for (int i = 0; i < 1000; ++i) {
        KvComClient data(port), other(port);
        ASSERT_GT(data.helloData(1), 0) << i;
        ASSERT_GT(other.helloControl(), 0) << i;
    }
    // a closed data connection ends at the next packet, which its peer resets
    expectReply(control, "initializeSimulation()", "{\"true\"}");
    EXPECT_TRUE(event_probe::eventually([&] { return process_figures::openDescriptors(process.pid) <= descriptors; }))
        << process_figures::openDescriptors(process.pid) - descriptors << " descriptors more";

    // Announcements of the largest length whose payload never comes commit
    // no memory, and their sessions end within the stall bound.
    const long resident = statusKb(process.pid, "VmRSS");
    constexpr long kAllowedGrowthKb = 16 * 1024;
    std::vector<std::unique_ptr<KvComClient>> announcing;
    const std::string announcement = headerBytes(1, CMD, kMaxControlPacketLength) + "getTime()";
    for (int i = 0; i < 4; ++i) {
        announcing.push_back(std::make_unique<KvComClient>(port));
        ASSERT_TRUE(announcing.back()->sendBytes(announcement.data(), announcement.size()));
    }
    expectReply(control, "getTime()", "{0}");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(statusKb(process.pid, "VmRSS") - resident, kAllowedGrowthKb);
    for (auto& client : announcing)
        EXPECT_TRUE(client->closedByPeer(static_cast<int>(kProgressTimeoutMs) + kStallMarginMs));

    // A whole packet of that length is served and its buffer given back.
    ASSERT_TRUE(control.sendPacket(CMD, std::string(kMaxControlPacketLength, 'x'), 60000));
    const ReceivedPacket reply = control.receive(60000);
    EXPECT_EQ(reply.payload, "{\"UNKNOWN COMMAND\"}");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (the sanitizers keep freed memory for their checks)
    EXPECT_LT(statusKb(process.pid, "VmRSS") - resident, kAllowedGrowthKb);
#endif
    expectReply(control, "startSimulation()", "{true}");
    expectEndAt(1.0);
}

TEST_F(ServerMode, RestartFollowedAtOnceByStartStartsTheNewRun) {
    const int port = startServer("1", "10", true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port), data(port);
    startSubscribedRun(control, data, 0.0, kPromptMs);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ReceivedPacket reached =
            receiveUntil(data, [](const ReceivedPacket& p) { return p.values()[kTime] >= 0.2; }, nullptr, kPromptMs);
        ASSERT_TRUE(reached.received) << attempt;
        const double reachedTime = reached.values()[kTime];
        const std::string both = commandPacket("restartSimulation()") + commandPacket("startSimulation()");
        ASSERT_TRUE(control.sendBytes(both.data(), both.size()));
        EXPECT_EQ(control.receive().payload, "{true}") << attempt;
        EXPECT_EQ(control.receive(kPromptMs).payload, "{true}") << attempt;
        // the new run runs from its start time
        ASSERT_TRUE(receiveUntil(
                        data,
                        [reachedTime](const ReceivedPacket& p) {
                            return p.header.simState == SIMULATION_RUNNING && p.values()[kTime] < reachedTime;
                        },
                        nullptr, kPromptMs)
                        .received)
            << attempt;
    }
    expectEndAt(1.0);
}

struct EndingSignal {
    const char* name;
    int signal;
    int exitStatus;
};

void PrintTo(const EndingSignal& ending, std::ostream* out) { *out << ending.name; }

class ServerModeSignal : public ServerMode, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(ServerModeSignal, EndsARunThatWaitsForItsStart) {
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    expectReply(control, "getTime()", "{0}");
    kill(process.pid, GetParam().signal);
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.out << result.err;
    expectCompleteFileEndingAt(resultPath, 0.0);
}

TEST_P(ServerModeSignal, EndsASuspendedRun) {
    const int port = startServer("1", "10", true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port), data(port);
    startSubscribedRun(control, data, 0.2, kPromptMs);
    expectReply(control, "suspendSimulation()", "{true}");
    const ReceivedPacket suspended = receiveUntil(
        data, [](const ReceivedPacket& p) { return p.header.simState == SIMULATION_SUSPENDED; }, nullptr, kPromptMs);
    ASSERT_TRUE(suspended.received);
    kill(process.pid, GetParam().signal);
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.out << result.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.back(), 0.2);
    EXPECT_LT(times.back(), 1.0) << "ended before the end time";
}

TEST_P(ServerModeSignal, EndsTheProcessDuringARestart) {
    // paced to one second per output step: the ending run's last row comes
    // up to a second after the restart
    const int port = startServer("100", "100", true);
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    expectReply(control, "startSimulation()", "{true}");
    ASSERT_TRUE(event_probe::eventually([&] { return timeOf(control) > 0.0; }, kEndSeconds * 1000));
    expectReply(control, "restartSimulation()", "{true}");
    kill(process.pid, GetParam().signal);
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.out << result.err;
    // the ending run's file, or the new run's when the signal came after
    // the join: complete either way
    const ResultFileContents contents = readResultFile(resultPath);
    ASSERT_FALSE(contents.rows.empty());
    expectCompleteFileEndingAt(resultPath, contents.series("Time").back());
    EXPECT_LT(contents.series("Time").back(), 100.0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerModeSignal,
                         ::testing::Values(EndingSignal{"SIGINT", SIGINT, 0},
                                           EndingSignal{"SIGTERM", SIGTERM, 128 + SIGTERM},
                                           EndingSignal{"SIGHUP", SIGHUP, 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) { return info.param.name; });

TEST_F(ServerMode, ExceptionOnTheMainThreadStopsTheRunAndEndsWithStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not fail under a data-size limit";
#endif
    // Once the server is fully up (a command has been served, so every
    // thread has made its allocations), its data may grow by far less than
    // the buffer of a packet of the largest length.
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    expectReply(control, "getTime()", "{0}");
    const long dataKb = statusKb(process.pid, "VmData");
    ASSERT_GT(dataKb, 0);
    constexpr long kDataGrowthKb = 8 * 1024;
    static_assert(2 * kDataGrowthKb * 1024 < kMaxControlPacketLength, "far less than the packet");
    const rlimit limit{static_cast<rlim_t>((dataKb + kDataGrowthKb) * 1024),
                       static_cast<rlim_t>((dataKb + kDataGrowthKb) * 1024)};
    ASSERT_EQ(prlimit(process.pid, RLIMIT_DATA, &limit, nullptr), 0);
    // (the send fails when the process ends before it took every byte)
    control.sendPacket(CMD, std::string(kMaxControlPacketLength, 'x'), 60000);
    const ProcessResult result = finish();
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("Internal error\n"), std::string::npos) << result.out;
    expectCompleteFileEndingAt(resultPath, 0.0);
}

}  // namespace
