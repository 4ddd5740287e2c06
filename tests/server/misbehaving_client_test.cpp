// Clients that stall, flood or leave, against loopback sessions of a
// served server while a publisher plays the solver: each stall closes its
// own session within the bound while another client keeps being served; a
// failed accept backs off and warns once; closed connections give their
// descriptors back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/kvcom_session.h"
#include "tests/fixtures/process_figures.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// A stalled session is closed after kProgressTimeoutMs; this much later it
// must be gone.
constexpr int kStallMarginMs = 3000;
// Bound of the wait for a client that stopped reading to be still.
constexpr int kStillBackstopMs = 60000;
// Served "all along": each reply within this, well below the stall bound.
constexpr int kPromptMs = 1000;
// Bound of a wait that must end, well above the stall bound.
constexpr int kBackstopMs = 10000;
constexpr int kSmallReceiveBuffer = 4096;
constexpr int kFloodLimit = 10000000;
constexpr int kFloodBatch = 200;

using process_figures::elapsedMs;
using served_server::kFirstPublishedTime;

int openDescriptors() { return process_figures::openDescriptors(getpid()); }

class MisbehavingClientTest : public served_server::ServedServer {
protected:
    void SetUp() override { serve(); }
    void TearDown() override {
        stopPublishing();
        ServedServer::TearDown();
    }
    // Plays the solver: one publication per millisecond, time advancing
    // from that of the fixture's first publication.
    void startPublishing() {
        publisher = std::thread([this] {
            for (int step = 1; !stopPublisher; ++step) {
                publishAt(kFirstPublishedTime + step * 0.001);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stopPublishing() {
        stopPublisher = true;
        if (publisher.joinable()) publisher.join();
    }
    // A client that stopped reading is gone within the bound and a margin
    // after the last byte its connection moved: packing its small receive
    // buffer, its kernel may still take pieces of the kept output, or hand
    // on what it was sent, and each starts the bound again. Watched without
    // reading, since reading would let the kept output move.
    void expectClosedOnceStill(KvComClient& client) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(kStillBackstopMs);
        Clock::time_point lastMove = Clock::now();
        KvComClient::Queued last = client.queued();
        const auto stillEnough = std::chrono::milliseconds(kProgressTimeoutMs + kStallMarginMs);
        while (!client.hungUp() && Clock::now() < lastMove + stillEnough && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const KvComClient::Queued now = client.queued();
            if (!(now == last)) {
                last = now;
                lastMove = Clock::now();
            }
        }
        EXPECT_TRUE(client.closedByPeer(kPromptMs))
            << "still open " << elapsedMs(lastMove) << " ms after its last move";
    }
    // The control client gets its reply within kPromptMs, again and again
    // for about ms.
    void expectServedFor(KvComClient& client, int ms) {
        const Clock::time_point start = Clock::now();
        while (elapsedMs(start) < ms) {
            const Clock::time_point asked = Clock::now();
            ReceivedPacket reply = client.command("getModelName()", kPromptMs);
            ASSERT_TRUE(reply.received) << "after " << elapsedMs(start) << " ms";
            EXPECT_EQ(reply.payload, "{\"Scripted\"}");
            EXPECT_LT(elapsedMs(asked), kPromptMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::thread publisher;
    std::atomic<bool> stopPublisher{false};
};

TEST_F(MisbehavingClientTest, DataClientThatNeverReadsIsClosedWhileTheOthersKeepGettingPackets) {
    int controlId = 0;
    auto control = controlClient(&controlId);
    // 16 KB packets fill a stalled connection soon
    std::string names;
    for (int i = 0; i < 2000; ++i) names += std::string(i == 0 ? "" : ", ") + "\"x\"";
    ASSERT_EQ(control->command("setSubscription({" + names + "})").payload, "{1}");
    auto stalled = handedOverDataClient(controlId, kSmallReceiveBuffer);
    auto reading = handedOverDataClient(controlId);
    auto otherControl = controlClient();
    startPublishing();
    const Clock::time_point start = Clock::now();
    double lastTime = 0;
    while (elapsedMs(start) < static_cast<int>(kProgressTimeoutMs)) {
        ReceivedPacket packet = reading->receive(kPromptMs);
        ASSERT_TRUE(packet.received) << "after " << elapsedMs(start) << " ms";
        ASSERT_FALSE(packet.values().empty());
        EXPECT_GE(packet.values()[0], lastTime);
        lastTime = packet.values()[0];
        // the main thread subscribes meanwhile, under the streamer's lock
        ASSERT_EQ(otherControl->command("setSubscription({\"y\"})", kPromptMs).header.packetType, CMD_REPLY);
    }
    EXPECT_GT(lastTime, kFirstPublishedTime + 0.1) << "the stream went on";
    expectClosedOnceStill(*stalled);
}

TEST_F(MisbehavingClientTest, TruncatedControlPacketIsClosedWhileOthersAreServed) {
    KvComClient truncated(port);
    ASSERT_GT(truncated.helloControl(), 0);
    const std::string partial = headerBytes(1, CMD, 100) + std::string(10, 'x');
    ASSERT_TRUE(truncated.sendBytes(partial.data(), partial.size()));
    const Clock::time_point start = Clock::now();
    auto other = controlClient();
    expectServedFor(*other, static_cast<int>(kProgressTimeoutMs) / 2);
    EXPECT_TRUE(truncated.closedByPeer(static_cast<int>(kProgressTimeoutMs) + kStallMarginMs - elapsedMs(start)));
}

TEST_F(MisbehavingClientTest, ControlClientThatNeverReadsItsRepliesIsClosedWhileOthersAreServed) {
    KvComClient flooding(port, kSmallReceiveBuffer);
    testing::internal::CaptureStderr();
    // Each batch of commands reaches the server before the next is sent, so
    // that it finds whole headers while it reads; until it stops reading,
    // as it does while a reply cannot go out.
    std::string batch;
    for (int i = 0; i < kFloodBatch; ++i) batch += headerBytes(1, CMD, 18) + "getVariableNames()";
    int commands = 0;
    while (commands < kFloodLimit && flooding.sendBytes(batch.data(), batch.size(), 500) &&
           flooding.waitUntilDelivered(500))
        commands += kFloodBatch;
    EXPECT_LT(commands, kFloodLimit);
    auto other = controlClient();
    expectServedFor(*other, static_cast<int>(kProgressTimeoutMs) / 2);
    expectClosedOnceStill(flooding);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Slow but moving: a control packet of the largest length that arrives
// over more than the bound, moving bytes all along.
TEST_F(MisbehavingClientTest, SlowButMovingLargestPacketIsServed) {
    constexpr int kPieces = 40;
    constexpr int kPieceGapMs = 90;
    KvComClient sending(port);
    const std::string packet =
        headerBytes(1, CMD, kMaxControlPacketLength) + std::string(kMaxControlPacketLength, 'x');
    const size_t piece = packet.size() / kPieces + 1;
    const Clock::time_point start = Clock::now();
    for (size_t sent = 0; sent < packet.size(); sent += piece) {
        ASSERT_TRUE(sending.sendBytes(packet.data() + sent, std::min(piece, packet.size() - sent))) << sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPieceGapMs));
    }
    EXPECT_GT(elapsedMs(start), static_cast<int>(kProgressTimeoutMs));
    EXPECT_EQ(sending.receive(60000).payload, "{\"UNKNOWN COMMAND\"}");
}

// Slow but moving: a reply of megabytes read over more than the bound
// through a small receive buffer.
TEST_F(MisbehavingClientTest, SlowButMovingReaderGetsItsWholeReply) {
    // x is 1.5: each value of the reply is "1.5" and its separator
    constexpr size_t kNames = 600000;
    constexpr size_t kReplyBytes = 5 * kNames;
    constexpr size_t kReadBytes = 4096;
    constexpr int kReadGapMs = 5;
    KvComClient reading(port, kSmallReceiveBuffer);
    std::string names;
    for (size_t i = 0; i < kNames; ++i) names += i == 0 ? "\"x\"" : ", \"x\"";
    ASSERT_TRUE(reading.sendPacket(CMD, "getVariableValues({" + names + "})"));
    const Clock::time_point asked = Clock::now();
    std::string received;
    std::vector<char> buffer(kReadBytes);
    while (received.size() < sizeof(drqcom_header) + kReplyBytes) {
        const long count = reading.readSome(buffer.data(), buffer.size(), kBackstopMs);
        ASSERT_GT(count, 0) << "after " << received.size() << " bytes and " << elapsedMs(asked) << " ms";
        received.append(buffer.data(), static_cast<size_t>(count));
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadGapMs));
    }
    EXPECT_GT(elapsedMs(asked), static_cast<int>(kProgressTimeoutMs));
    EXPECT_EQ(received.compare(sizeof(drqcom_header), 9, "{1.5, 1.5"), 0);
    EXPECT_EQ(received.back(), '}');
}

TEST_F(MisbehavingClientTest, FailedAcceptBacksOffAndWarnsOncePerBurst) {
    KvComClient waiting(KvComClient::NotConnected{});
    // The undefined-behaviour sanitizer needs descriptors the first time it
    // checks a call on a type: the server warns and answers before. The
    // second reply tells that the first packet's handling has ended.
    KvComClient refused(port);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(refused.sendPacket(HELLO_VRX, "{}"));
        ASSERT_TRUE(refused.receive().received);
    }
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // No descriptor is left for the server's accept.
    const int lowestFree = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool connected = waiting.connect(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(connected);
    // the connection waited in the backlog and is served once it can be taken
    EXPECT_GT(waiting.helloControl(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[warning]: Failed to accept new session\n");
}

TEST_F(MisbehavingClientTest, ClosedConnectionsGiveTheirDescriptorsBack) {
    constexpr int kConnections = 300;
    const int before = openDescriptors();
    for (int i = 0; i < kConnections; ++i) {
        KvComClient data(port), control(port);
        ASSERT_GT(data.helloData(1), 0) << i;
        ASSERT_GT(control.helloControl(), 0) << i;
    }
    // A control session is read: its end is seen at once.
    EXPECT_TRUE(event_probe::eventually([&] { return openDescriptors() <= before + kConnections; }))
        << openDescriptors() - before;
    // A data session is not read, and a peer that only closed its sending
    // side is served: the next packet, answered by a reset, ends it.
    publishAt(1.0);
    EXPECT_TRUE(event_probe::eventually([&] { return openDescriptors() <= before; })) << openDescriptors() - before;
}

class MisbehavingInputClientTest : public MisbehavingClientTest {
protected:
    void SetUp() override { serve(true, 200); }
    double sharedInput(int k) {
        DynamicSimData snapshot;
        server->getDynamicData(&snapshot);
        return snapshot.inputVars()[k];
    }
};

TEST_F(MisbehavingInputClientTest, TruncatedInputPacketIsClosedWhileOtherInputsAreTaken) {
    auto truncated = handedOverDataClient(1);
    auto other = handedOverDataClient(1);
    startPublishing();
    const std::string partial = headerBytes(1, VRX_INPUT_DATA, 16) + std::string(4, '\0');
    ASSERT_TRUE(truncated->sendBytes(partial.data(), partial.size()));
    const Clock::time_point start = Clock::now();
    for (int k = 1; k <= 5; ++k) {
        const std::vector<double> inputs = {double(k), double(k)};
        ASSERT_TRUE(other->sendPacket(VRX_INPUT_DATA, std::string(reinterpret_cast<const char*>(inputs.data()), 16)));
        EXPECT_TRUE(event_probe::eventually([&] { return sharedInput(1) == k; }, kPromptMs)) << k;
        EXPECT_TRUE(other->receive(kPromptMs).received) << k;
    }
    EXPECT_LT(elapsedMs(start), static_cast<int>(kProgressTimeoutMs)) << "served while the stall lasted";
    EXPECT_TRUE(truncated->closedByPeer(static_cast<int>(kProgressTimeoutMs) + kStallMarginMs - elapsedMs(start)));
}

}  // namespace
