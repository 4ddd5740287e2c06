// The built simulator_a in server mode against data clients that read
// slowly or only read, and control clients that send commands of the
// largest length: a steady slow reader stays connected and gets recent
// steps; every data client gets the run's last step; a command of
// 50,000,000 bytes takes a small multiple of its packet in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/kvcom_server.h"
#include "server/kvcom_session.h"
#include "tests/e2e/served_simulator.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/process_figures.h"

namespace {

using namespace served_simulator;
using Clock = std::chrono::steady_clock;
using process_figures::elapsedMs;
using process_figures::statusKb;

constexpr int kPromptMs = 10000;

// Reads a data connection at a steady pace, assembling the packets that
// arrive.
class PacedReader {
public:
    explicit PacedReader(KvComClient& client) : client(client) {}

    // Reads at most bytesPerRead every gapMs for ms, on a schedule (a
    // late read is followed at once by the next); false when a read found
    // no byte within kPromptMs or the connection ended.
    bool readFor(int ms, size_t bytesPerRead, int gapMs) {
        std::vector<char> buffer(bytesPerRead);
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start;
        while (elapsedMs(start) < ms) {
            const long count = client.readSome(buffer.data(), buffer.size(), kPromptMs);
            if (count <= 0) return false;
            pending.append(buffer.data(), static_cast<size_t>(count));
            takePackets();
            next += std::chrono::milliseconds(gapMs);
            std::this_thread::sleep_until(next);
        }
        return true;
    }
    // The model time of the last whole packet of the subscription.
    double lastTime() const { return last; }
    long packets() const { return count; }

private:
    void takePackets() {
        while (pending.size() >= sizeof(drqcom_header)) {
            drqcom_header header;
            std::memcpy(&header, pending.data(), sizeof header);
            const size_t size = sizeof header + header.length;
            if (pending.size() < size) return;
            if (header.subscriptionId != 0 && header.length >= sizeof(double))
                std::memcpy(&last, pending.data() + sizeof header, sizeof last);
            ++count;
            pending.erase(0, size);
        }
    }

    KvComClient& client;
    std::string pending;
    double last = -1;
    long count = 0;
};

class ServerModeDataClients : public ServerMode {
protected:
    // As startServer, without a result file: an unpaced run of many steps
    // would write gigabytes.
    int startUnrecorded(const std::string& end, const std::string& steps, bool paced) {
        const std::string init =
            writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", end}, {"outputSteps", steps}}, {});
        if (paced) addOption(init, "SyncWithRealTime", {{"enable", "true"}});
        process = startProcess(builtExecutable("simulator_a"), {"-f", init, "-v", "1", "-server", "127.0.0.1:0"},
                               directory);
        const std::string port =
            waitForOutput(process, "Server listening on 127\\.0\\.0\\.1:([0-9]+)\n", kStartSeconds);
        return port.empty() ? 0 : std::stoi(port);
    }
    // An unrecorded run with a control and a data client, the data
    // client's control session subscribed to every variable, copies times
    // over, and started.
    void startStream(const std::string& end, const std::string& steps, bool paced, int copies) {
        const int port = startUnrecorded(end, steps, paced);
        ASSERT_GT(port, 0) << processOutput(process);
        streamControl = std::make_unique<KvComClient>(port);
        streamData = std::make_unique<KvComClient>(port);
        ASSERT_EQ(streamControl->helloControl(), 1);
        ASSERT_EQ(streamData->helloData(1), 2);
        const ReceivedPacket names = streamControl->command("getVariableNames()");
        const std::string list = names.payload.substr(1, names.payload.size() - 2);
        std::string all = list;
        for (int i = 1; i < copies; ++i) all += ", " + list;
        expectReply(*streamControl, "setSubscription({" + all + "})", "{1}");
        expectReply(*streamControl, "startSimulation()", "{true}");
    }

    std::unique_ptr<KvComClient> streamControl, streamData;
};

TEST_F(ServerModeDataClients, SteadySlowReaderOfAnUnpacedRunStaysConnected) {
    // 320-byte packets read at about 250 KB/s while the run publishes far
    // more: the reader falls behind and skips to the latest step
    constexpr size_t kPacketBytes = 320;
    startStream("10000", "100000000", false, 1);
    PacedReader reader(*streamData);
    EXPECT_TRUE(reader.readFor(2 * static_cast<int>(kProgressTimeoutMs), kPacketBytes, 1))
        << reader.packets() << " packets";
    // Still served: read at full speed, the stream goes on beyond what was
    // queued for the slow reader (a closed session would end once that is
    // read).
    EXPECT_TRUE(reader.readFor(1000, 65536, 0)) << reader.packets() << " packets";
    EXPECT_GT(reader.lastTime(), 0.0);
    expectReply(*streamControl, "stopSimulation()", "{true}");
    EXPECT_EQ(finish().exitStatus, 0);
}

TEST_F(ServerModeDataClients, SlowReaderOfAPacedRunGetsRecentSteps) {
    // A 1 kHz run paced to real time with 3 KB packets, read at about
    // 620 KB/s: the reader gets a fifth of the steps, each one recent.
    constexpr size_t kReadBytes = 3072;
    constexpr int kReadGapMs = 5;
    constexpr double kRecentSeconds = 1.0;
    startStream("100", "100000", true, 10);
    PacedReader reader(*streamData);
    ASSERT_TRUE(reader.readFor(4000, kReadBytes, kReadGapMs)) << reader.packets() << " packets";
    const ReceivedPacket now = streamControl->command("getTime()");
    ASSERT_TRUE(now.received);
    const double runTime = std::atof(now.payload.c_str() + 1);
    EXPECT_GT(runTime, 1.0);
    EXPECT_LT(runTime - reader.lastTime(), kRecentSeconds) << "read " << reader.lastTime() << " at " << runTime;
    expectReply(*streamControl, "stopSimulation()", "{true}");
    EXPECT_EQ(finish().exitStatus, 0);
}

TEST_F(ServerModeDataClients, EveryDataClientGetsTheLastStep) {
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    std::vector<std::unique_ptr<KvComClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<KvComClient>(port));
        ASSERT_GT(clients.back()->helloData(1), 0);
    }
    // one only reads
    clients.back()->shutdownSending();
    expectReply(control, kSubscription, "{1}");
    expectReply(control, "startSimulation()", "{true}");
    for (size_t i = 0; i < clients.size(); ++i) {
        double last = -1;
        for (ReceivedPacket packet = clients[i]->receive(kPromptMs); packet.received;
             packet = clients[i]->receive(kPromptMs))
            if (packet.header.subscriptionId != 0) last = packet.values()[kTime];
        EXPECT_EQ(last, 1.0) << i;
    }
    expectEndAt(1.0);
}

TEST_F(ServerModeDataClients, CommandOfTheLargestLengthTakesASmallMultipleOfItsPacket) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory for their checks";
#endif
    constexpr long kPacketKb = kMaxControlPacketLength / 1024;
    constexpr long kAllowedKb = 3 * kPacketKb;
    const int port = startServer("1", "10");
    ASSERT_GT(port, 0) << processOutput(process);
    KvComClient control(port);
    ASSERT_EQ(control.helloControl(), 1);
    // Names of four letters fill the packet: about 7 million.
    auto fill = [](const std::string& head, const std::string& item) {
        std::string text = head;
        const size_t count = (kMaxControlPacketLength - head.size() - 1) / item.size();
        text.reserve(kMaxControlPacketLength);
        for (size_t i = 0; i < count; ++i) text += i == 0 ? item.substr(1) : item;
        text.resize(kMaxControlPacketLength - 2, ' ');
        return text + "})";
    };
    const struct {
        std::string command;
        std::string replyStart;
    } cases[] = {
        {fill("getVariableValues({", ",\"Mh.k\""), "{1, 1, 1"},
        {fill("setSubscription({", ",\"Mh.k\""), "{1}"},
        {fill("setParameterValues({", ",\"Mh.k\",1"), "{true}"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.command.size(), kMaxControlPacketLength);
        const std::string name = c.command.substr(0, c.command.find('('));
        std::ofstream(("/proc/" + std::to_string(process.pid) + "/clear_refs").c_str()) << "5";
        const long before = statusKb(process.pid, "VmRSS");
        ASSERT_TRUE(control.sendPacket(CMD, c.command, 60000)) << name;
        const ReceivedPacket reply = control.receive(60000);
        ASSERT_TRUE(reply.received) << name;
        EXPECT_EQ(reply.header.packetType, CMD_REPLY) << name;
        EXPECT_EQ(reply.payload.rfind(c.replyStart, 0), 0u) << name;
        const long peak = statusKb(process.pid, "VmHWM");
        EXPECT_LT(peak - before, kAllowedKb) << name << ": " << (peak - before) / 1024 << " MB more at its peak";
    }
    expectReply(control, "startSimulation()", "{true}");
    expectEndAt(1.0);
}

}  // namespace
