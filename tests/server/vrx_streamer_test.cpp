// The data streamer against loopback data sessions: output packets after
// each publication with the subscription of their control session, the
// subscription ids, dropped sessions, and the input packets of the
// receive window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

using served_server::receiveAt;
using served_server::ServedServer;

// Flat indices of the scripted model: time 0, x 1, y 2, der(x) 3, der(y) 4,
// a 5, p 6, q 7, u1 8, u2 9, o 10.

class StreamerTest : public ServedServer {
protected:
    // Served without arguments, the streamer does not take input packets; ReceiveWindowTest turns
    // that on.
    void SetUp() override { serve(); }
    // The control id links a data session to the subscription made under that id. No control
    // session with the id needs to exist: several tests use 1 without opening one.
    std::unique_ptr<KvComClient> dataClient(int controlId) { return handedOverDataClient(controlId); }
};

TEST_F(StreamerTest, UnsubscribedSessionGetsTheTimeAndStateOnly) {
    auto data = dataClient(1);
    publishAt(0.625);
    ReceivedPacket packet = receiveAt(*data, 0.625);
    ASSERT_TRUE(packet.received);
    // Comparing the raw bytes as a string of explicit length covers the zero bytes too. The last
    // four hold the payload length, low byte first: 8, one double, which is the time. Subscription
    // id 0 marks a session without a subscription.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&packet.header), sizeof packet.header),
              std::string({1, VRX_OUTPUT_DATA, 0, SIMULATION_NOT_STARTED, 8, 0, 0, 0}));
    EXPECT_EQ(packet.values(), std::vector<double>{0.625});
}

TEST_F(StreamerTest, SubscribedValuesInSubscriptionOrderForEveryDataSessionOfTheControlSession) {
    int controlId = 0;
    auto control = controlClient(&controlId);
    // The list is deliberately out of index order and names x twice, so a reply that is sorted or
    // has duplicates removed would fail below.
    ReceivedPacket reply = control->command("setSubscription({\"o\", \"x\", \"p\", \"der(y)\", \"a\", \"x\"})");
    ASSERT_EQ(reply.payload, "{1}");
    auto first = dataClient(controlId);
    auto second = dataClient(controlId);
    // No subscription was made under this id, so the session must get the bare time even though
    // others have subscribed.
    auto other = dataClient(controlId + 100);
    server->setSimulationState(SIMULATION_RUNNING);
    publishAt(0.75);
    ReceivedPacket a = receiveAt(*first, 0.75), b = receiveAt(*second, 0.75), c = receiveAt(*other, 0.75);
    ASSERT_TRUE(a.received && b.received && c.received);
    EXPECT_EQ(a.header.subscriptionId, 1);
    EXPECT_EQ(a.header.simState, SIMULATION_RUNNING);
    // The time comes first, then the values in the order asked for: o 99, x 1.5, p 10, der(y) 0, a
    // 7 and x 1.5 again.
    EXPECT_EQ(a.values(), (std::vector<double>{0.75, 99.0, 1.5, 10.0, 0.0, 7.0, 1.5}));
    EXPECT_EQ(a.payload, b.payload);
    // Sessions sharing a control id must get identical packets, header included.
    EXPECT_EQ(std::memcmp(&a.header, &b.header, sizeof a.header), 0);
    EXPECT_EQ(c.header.subscriptionId, 0);
    EXPECT_EQ(c.values(), std::vector<double>{0.75});

    // a new subscription of the same control session replaces the old one
    ASSERT_EQ(control->command("setSubscription({\"y\"})").payload, "{2}");
    publishAt(0.875);
    ReceivedPacket d = receiveAt(*first, 0.875);
    // The id in the header tells a client which subscription the values belong to, so packets with
    // the old layout can be told from those with the new one.
    EXPECT_EQ(d.header.subscriptionId, 2);
    EXPECT_EQ(d.values(), (std::vector<double>{0.875, -2.0}));
}

TEST_F(StreamerTest, SubscriptionIdsRunFromOneTo255AndStartAgain) {
    VRXStreamerThread& streamer = server->vrxStreamer();
    // The id fills one header byte. After 255 it goes back to 1 and skips 0, which means no
    // subscription. An empty list of variables still uses up an id.
    for (int expected = 1; expected <= 255; ++expected) ASSERT_EQ(streamer.setSubscription(7, {}), expected);
    EXPECT_EQ(streamer.setSubscription(7, {}), 1);
    EXPECT_EQ(streamer.setSubscription(8, {}), 1) << "ids count per control session";
}

TEST_F(StreamerTest, SessionThatFailsASendIsDroppedAndTheOthersStillReceive) {
    auto gone = dataClient(1);
    // Both sessions share a control id, so dropping the closed one must not take the subscription
    // or the other session with it.
    auto staying = dataClient(1);
    gone->close();
    // the first send to a closed peer may still succeed; a later one fails
    for (int i = 1; i <= 3; ++i) {
        publishAt(i);
        ASSERT_TRUE(receiveAt(*staying, i).received) << i;
    }
}

TEST_F(StreamerTest, WithoutReceiveModeInputPacketsAreNeverRead) {
    auto data = dataClient(1);
    std::vector<double> inputs = {3.0, 4.0};
    // Sixteen bytes are two doubles, a complete packet for u1 and u2, so only the receive mode can
    // be the reason why it has no effect.
    ASSERT_TRUE(data->sendPacket(VRX_INPUT_DATA, std::string(reinterpret_cast<const char*>(inputs.data()), 16)));
    publishAt(1.0);
    // Having the output packet shows that the streamer served this session while the input was
    // already sent; only then does the unchanged snapshot mean something.
    ASSERT_TRUE(receiveAt(*data, 1.0).received);
    DynamicSimData snapshot;
    server->getDynamicData(&snapshot);
    EXPECT_EQ(snapshot.inputVars()[0], 0.0);
}

class ReceiveWindowTest : public ServedServer {
protected:
    static constexpr int kWindowMs = 600;
    void SetUp() override { serve(true, kWindowMs); }

    // A data session that has received the first publication, so that a
    // receive window is open when the test sends.
    std::unique_ptr<KvComClient> listeningDataClient() {
        // Each call publishes a time one higher than the last, so receiveAt() can tell the new
        // packet from earlier ones when a test opens several clients.
        auto client = handedOverDataClient(1);
        publications += 1;
        publishAt(publications);
        EXPECT_TRUE(receiveAt(*client, publications).received);
        return client;
    }
    // Reads a copy fetched from the server, not the model record, which the streamer must leave
    // alone. Index 0 is u1 and index 1 is u2.
    double sharedInput(int k) {
        DynamicSimData snapshot;
        server->getDynamicData(&snapshot);
        return snapshot.inputVars()[k];
    }
    double publications = 0;
};

// extraBytes makes a payload whose length is not a multiple of eight: two values and 3 extra bytes
// give 19.
std::string packetOf(const std::vector<double>& values, size_t extraBytes = 0) {
    std::string payload(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return payload + std::string(extraBytes, '\x7f');
}

TEST_F(ReceiveWindowTest, InputPacketReachesTheSharedSnapshot) {
    auto data = listeningDataClient();
    // 8 * inputs + 3 bytes: the count is the integer eighth of the length
    ASSERT_TRUE(data->sendPacket(VRX_INPUT_DATA, packetOf({3.0, 4.0}, 3)));
    EXPECT_TRUE(event_probe::eventually([&] { return sharedInput(1) == 4.0; }));
    EXPECT_EQ(sharedInput(0), 3.0);
    EXPECT_TRUE(event_probe::holdsSignal(server->startSimulationEvent()))
        << "not started: the solver repeats its initialization pass with the inputs";
    EXPECT_EQ(run->data->inputVars[0], 0.0) << "the model record is the solver's to write";
    // an empty packet is ignored and keeps the session
    ASSERT_TRUE(data->sendPacket(VRX_INPUT_DATA));
    EXPECT_TRUE(data->silentFor(event_probe::kBlockedMs));
}

TEST_F(ReceiveWindowTest, RefusedInputPacketsCloseTheirSession) {
    struct Case {
        const char* name;
        uint8_t type;
        // A case with a non-zero length sends only a header, so the refusal must rest on the
        // announced length, before any payload is there. 0xfffffff8 / 8 gives the 536870911 in the
        // message.
        uint32_t announced;  // 0: the payload's own length
        std::string payload;
        const char* error;
    } cases[] = {
        {"one value too many", VRX_INPUT_DATA, 0, packetOf({1, 2, 3}),
         "[error]: Received wrong number of input vars 3!=2\n"},
        {"a length too large to allocate", VRX_INPUT_DATA, 0xfffffff8u, "",
         "[error]: Received wrong number of input vars 536870911!=2\n"},
        {"another type with a payload", CMD, 0, "getTime()", ""},
    };
    for (const Case& c : cases) {
        // A refusal closes the session, so each case needs a new one. Its first publication also
        // opens the receive window the packet must fall into.
        auto data = listeningDataClient();
        testing::internal::CaptureStderr();
        if (c.announced != 0) {
            drqcom_header header;
            mk_cmd_hdr(&header, c.announced);
            // mk_cmd_hdr() prepares a command header, so the type is replaced afterwards.
            header.packetType = c.type;
            ASSERT_TRUE(data->sendBytes(&header, sizeof header));
        } else {
            ASSERT_TRUE(data->sendPacket(c.type, c.payload));
        }
        // Waiting for the close first gives the streamer time to write its message before the
        // captured text is read. The third case closes without any text.
        EXPECT_TRUE(data->closedByPeer()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.name;
        // A refused packet must leave no partial input behind: in the first case, 1 would have
        // been the value of u1.
        EXPECT_EQ(sharedInput(0), 0.0) << c.name;
    }
}

}  // namespace
