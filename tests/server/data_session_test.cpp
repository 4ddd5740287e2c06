// Data sessions of a served server while a publisher plays the solver:
// every session there at the end gets the last publication, also when it
// comes while the streamer is between its copy and its look at the end; a
// client that only reads (its sending side shut) is served; sessions
// beyond the receive window's socket limit get their packets too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/kvcom_session.h"
#include "server/session_list.h"
#include "tests/fixtures/process_figures.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

using process_figures::elapsedMs;
using served_server::receiveAt;
using Clock = std::chrono::steady_clock;

constexpr int kPromptMs = 1000;
// Bound of a wait that must end, well above the stall bound.
constexpr int kBackstopMs = 10000;
constexpr double kLastTime = 2.0;

class DataSessionTest : public served_server::ServedServer {
protected:
    // Ends serving and shuts the server down, as the end of server mode
    // does after the run's last publication.
    void shutDown() {
        stopServing = true;
        if (serving.joinable()) serving.join();
        server->shutdown();
    }
    // The time of the last packet before the server closed the
    // connection; -1 when none came or the end did not come.
    static double lastTimeBeforeTheEnd(KvComClient& client) {
        double last = -1;
        for (ReceivedPacket packet = client.receive(); packet.received; packet = client.receive())
            last = packet.values().empty() ? -1 : packet.values()[0];
        return client.closedByPeer(kPromptMs) ? last : -1;
    }
    // Plays the solver: one publication per millisecond.
    void startPublishing() {
        publisher = std::thread([this] {
            for (int step = 1; !stopPublisher; ++step) {
                publishAt(served_server::kFirstPublishedTime + step * 0.001);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        stopPublisher = true;
        if (publisher.joinable()) publisher.join();
        ServedServer::TearDown();
    }

    std::thread publisher;
    std::atomic<bool> stopPublisher{false};
};

TEST_F(DataSessionTest, LastPublicationPublishedWhileTheStreamerLooksAtTheEndReachesEverySession) {
    serve();
    std::vector<std::unique_ptr<KvComClient>> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(handedOverDataClient(1));
    clients.back()->shutdownSending();
    // Right after the streamer has copied the step before the last one,
    // it is held while the solver (this thread, the only one that
    // publishes) publishes the last one and the end is asked for.
    std::atomic<bool> copiedTheStepBefore{false}, ended{false};
    server->vrxStreamer().setPublicationCopiedProbe([this, &copiedTheStepBefore, &ended] {
        if (copiedTheStepBefore || server->time() != 1.0) return;
        copiedTheStepBefore = true;
        event_probe::eventually([&] { return ended.load(); }, kBackstopMs);
    });
    publishAt(1.0);
    ASSERT_TRUE(event_probe::eventually([&] { return copiedTheStepBefore.load(); }));
    publishAt(kLastTime);
    server->vrxStreamer().shutdown();
    ended = true;
    shutDown();
    for (size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(lastTimeBeforeTheEnd(*clients[i]), kLastTime) << i;
}

TEST_F(DataSessionTest, SessionThatCameAfterTheLastPublicationGetsItAtTheEnd) {
    serve();
    auto early = handedOverDataClient(1);
    publishAt(kLastTime);
    ASSERT_TRUE(receiveAt(*early, kLastTime).received);
    auto late = handedOverDataClient(1);
    EXPECT_TRUE(late->silentFor(event_probe::kBlockedMs)) << "it waits for the next publication";
    shutDown();
    EXPECT_EQ(lastTimeBeforeTheEnd(*late), kLastTime);
    EXPECT_TRUE(early->closedByPeer(kPromptMs)) << "the one that had it gets it once";
}

struct HalfClosedCase {
    const char* name;
    bool receiveMode;
};

class HalfClosedReaderTest : public DataSessionTest, public ::testing::WithParamInterface<HalfClosedCase> {};

TEST_P(HalfClosedReaderTest, ClientThatOnlyReadsGetsItsPackets) {
    serve(GetParam().receiveMode, 200);
    auto reader = handedOverDataClient(1);
    reader->shutdownSending();
    for (int k = 1; k <= 5; ++k) {
        publishAt(k);
        EXPECT_TRUE(receiveAt(*reader, k).received) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfClosedReaderTest,
                         ::testing::Values(HalfClosedCase{"OutsideTheReceiveWindow", false},
                                           HalfClosedCase{"InTheReceiveWindow", true}),
                         [](const ::testing::TestParamInfo<HalfClosedCase>& info) { return info.param.name; });

TEST_F(DataSessionTest, SessionBeyondTheReceiveWindowsSocketLimitIsServed) {
    serve();
    int controlId = 0;
    auto control = controlClient(&controlId);
    std::vector<std::unique_ptr<KvComClient>> before;
    for (size_t i = 0; i < kMaxReadSockets; ++i) before.push_back(handedOverDataClient(controlId + 1000));
    // 16 KB packets into a small receive buffer: its output is kept often
    // and goes out only when the streamer sees room for it.
    std::string names;
    for (int i = 0; i < 2000; ++i) names += std::string(i == 0 ? "" : ", ") + "\"x\"";
    ASSERT_EQ(control->command("setSubscription({" + names + "})").payload, "{1}");
    auto beyond = handedOverDataClient(controlId, 4096);
    startPublishing();
    const Clock::time_point start = Clock::now();
    long packets = 0;
    while (elapsedMs(start) < static_cast<int>(kProgressTimeoutMs) + kPromptMs) {
        ReceivedPacket packet = beyond->receive(kBackstopMs);
        ASSERT_TRUE(packet.received) << "after " << elapsedMs(start) << " ms and " << packets << " packets";
        ++packets;
    }
}

}  // namespace
