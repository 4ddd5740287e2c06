// The communication server against loopback clients: start-up, hello
// exchanges, framing limits and failures, dispatch of every packet type,
// and the cap of sockets watched in one round.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "runtime/simulation_debug.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

using served_server::ServedServer;

// The connection still gets answers.
void expectServed(KvComClient& client) {
    ReceivedPacket reply = client.command("getModelName()");
    // A failed ASSERT returns from this helper but not from the calling test, which then goes on
    // with its next line.
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.packetType, CMD_REPLY);
    EXPECT_EQ(reply.payload, "{\"Scripted\"}");
}

// Each test gets a new fixture and so a server of its own, which is why the session ids expected
// below can be counted from 1.
class FramingTest : public ServedServer {
protected:
    void SetUp() override { serve(); }
};

TEST_F(FramingTest, HelloExchangesAndSessionIds) {
    KvComClient control(port);
    // The comma operator sends first and then receives; the result of the send is dropped, and a
    // failed send shows as a missing reply.
    ReceivedPacket reply = (control.sendPacket(HELLO_KTL), control.receive());
    ASSERT_TRUE(reply.received);
    // The first four header bytes are compared raw, so the wire layout itself is checked: version
    // 1, packet type, two zero bytes. The initializer list keeps the zeros, which a C string would
    // end at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply.header), 4), std::string({1, CMD_REPLY, 0, 0}));
    EXPECT_EQ(reply.payload, "{1}");

    KvComClient data(port);
    // The argument is the id that the control client was given above. The data session then takes
    // the next id, 2, from the same count.
    EXPECT_EQ(data.helloData(1), 2);
    // a data session is no longer served on the control side
    ASSERT_TRUE(data.sendPacket(CMD, "getTime()"));
    EXPECT_TRUE(served_server::noReplyWithin(data, event_probe::kBlockedMs));

    // Id 3 shows that control and data sessions draw from one count, and the first client is still
    // answered after the other two joined.
    KvComClient third(port);
    EXPECT_EQ(third.helloControl(), 3);
    expectServed(control);
}

TEST_F(FramingTest, CommandWithoutHelloIsServedAsAControlSession) {
    KvComClient client(port);
    expectServed(client);
    ReceivedPacket reply = client.command("setSubscription({\"x\"})");
    EXPECT_EQ(reply.header.packetType, CMD_REPLY);
    EXPECT_EQ(reply.payload, "{1}");
}

TEST_F(FramingTest, OtherPacketTypesGetAnEmptyErrorAndKeepTheConnection) {
    KvComClient client(port);
    // One connection takes all eight types in turn, so each answer also shows that the error
    // before it did not end the session.
    for (uint8_t type : {0, 4, 5, 6, 7, 8, 9, 200}) {
        ASSERT_TRUE(client.sendPacket(type, "payload"));
        ReceivedPacket reply = client.receive();
        ASSERT_TRUE(reply.received) << int(type);
        EXPECT_EQ(reply.header.packetType, CMD_ERROR) << int(type);
        EXPECT_EQ(uint32_t{reply.header.length}, 0u) << int(type);  // a packed field, copied
    }
    expectServed(client);
}

TEST_F(FramingTest, DataHelloWithoutExactlyOneIdIsRefusedAndTheConnectionStaysUntyped) {
    // No id, two ids and a payload that is no list: three ways to miss the single id.
    for (const char* payload : {"{}", "{1, 2}", "no list"}) {
        KvComClient client(port);
        // The server writes its warning in this same process, so the capture has to begin before
        // the packet goes out.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(client.sendPacket(HELLO_VRX, payload));
        ReceivedPacket reply = client.receive();
        // The reply has been waited for, so the warning that precedes it is already written. The
        // capture is ended before the reply is asserted, so that a missing reply does not leave
        // stderr redirected.
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reply.received) << payload;
        EXPECT_EQ(reply.header.packetType, CMD_ERROR);
        EXPECT_EQ(reply.payload, "");
        EXPECT_EQ(err, std::string("[warning]: Failed to parse session id: ") + payload + "\n");
        // A command still works here, so the refused hello did not turn the connection into a data
        // session.
        expectServed(client);
    }
}

TEST_F(FramingTest, BrokenHeadersCloseOnlyTheirConnection) {
    // The bytes of the short header need their explicit length of 5: built from the literal alone,
    // the string would stop at the first zero and hold two bytes. The warning ends with the number
    // of bytes that did arrive.
    struct Case {
        const char* name;
        std::string bytes;
        const char* warning;
    } cases[] = {
        {"protocol version 2", headerBytes(2, HELLO_KTL, 0),
         "[warning]: Received packet with incompatible protocol version\n"},
        {"short header", std::string("\x01\x01\x00\x00\x00", 5), "[warning]: Failed to receive packet header: 5\n"},
    };
    KvComClient bystander(port);
    for (const Case& c : cases) {
        KvComClient client(port);
        expectServed(client);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(client.sendBytes(c.bytes.data(), c.bytes.size()));
        // Waiting for the close comes before the captured text is read, since the warning is
        // written on the server's side and could otherwise still be missing.
        EXPECT_TRUE(client.closedByPeer()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
        expectServed(bystander);
    }
}

TEST_F(FramingTest, PeerThatClosesMidPayloadIsDropped) {
    KvComClient client(port);
    expectServed(client);
    // The header announces 100 bytes and 8 follow, so the server is left waiting for 92 more when
    // the client closes.
    const std::string partial = headerBytes(1, CMD, 100) + "getTime(";
    ASSERT_TRUE(client.sendBytes(partial.data(), partial.size()));
    client.close();
    // The closed client can no longer ask anything; a new connection shows that the server still
    // accepts and answers.
    KvComClient next(port);
    expectServed(next);
}

TEST_F(FramingTest, PayloadInSeveralSegmentsIsAssembled) {
    KvComClient client(port);
    const std::string command = "getModelName()";
    const std::string header = headerBytes(1, CMD, static_cast<uint32_t>(command.size()));
    ASSERT_TRUE(client.sendBytes(header.data(), header.size()));
    for (char c : command) {
        ASSERT_TRUE(client.sendBytes(&c, 1));
        // The pause lets each of the 14 command bytes travel on its own, so the server has to
        // gather the payload over many reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ReceivedPacket reply = client.receive();
    EXPECT_EQ(reply.payload, "{\"Scripted\"}");
}

TEST_F(FramingTest, ControlPacketLengthLimit) {
    KvComClient client(port);
    // The limit is inclusive: a payload of exactly this length is taken whole and reaches the
    // command parser, whose answer to the row of x is the unknown command error. One byte more is
    // refused below.
    const std::string largest(kMaxControlPacketLength, 'x');
    ASSERT_TRUE(client.sendPacket(CMD, largest, 60000));
    ReceivedPacket reply = client.receive(60000);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.header.packetType, CMD_ERROR);
    EXPECT_EQ(reply.payload, "{\"UNKNOWN COMMAND\"}");
    expectServed(client);

    testing::internal::CaptureStderr();
    // Just the header is sent. The announced length alone must close the connection, without a
    // wait for the payload.
    const std::string tooLarge = headerBytes(1, CMD, kMaxControlPacketLength + 1);
    ASSERT_TRUE(client.sendBytes(tooLarge.data(), tooLarge.size()));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: To large input packet received.");
}

TEST_F(FramingTest, SixtyThreeSessionsAreWatchedBesideTheListener) {
    // Each round accepts one connection: open them one by one.
    std::vector<std::unique_ptr<KvComClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<KvComClient>(port));
        ASSERT_TRUE(clients.back()->connected());
        // The last client sends no hello in this loop, since its reply would not come while the
        // others hold their places.
        if (i < 63) {
            ASSERT_GT(clients.back()->helloControl(), 0) << i;
        }
    }
    // the 64th is accepted but not watched while 63 sessions stay before it
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * served_server::kRoundMs));
    // The hello is sent while nobody watches the socket and stays queued there until a place is
    // free.
    ASSERT_TRUE(clients[63]->sendPacket(HELLO_KTL));
    EXPECT_TRUE(clients[63]->silentFor(event_probe::kBlockedMs * 3));
    // Closing the first session frees a place, and the waiting hello is answered without being
    // sent again. Its id is 64, not 1: the id of a closed session is not handed out anew.
    clients[0]->close();
    ReceivedPacket reply = clients[63]->receive();
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.payload, "{64}");
}

TEST(KvComServerStartup, RefusesHostNamesAndTakenPorts) {
    {
        KvComServer server("localhost", 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(server.startup(false));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: localhost is not a valid network address.\n");
    }
    // Port 0 lets the system pick a free port. The second server then asks for that very port
    // while the first still listens, so its bind must fail.
    KvComServer first("127.0.0.1", 0);
    ASSERT_TRUE(first.startup(false));
    KvComServer second("127.0.0.1", first.listeningPort());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.startup(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: bind() failed.\n");
    first.shutdown();
}

TEST(KvComServerStartup, LogsTheBoundPort) {
    // The log settings are globals of the whole test process, so they are kept here and put back
    // at the end for the tests that follow.
    const int level = selectedDbgLevel, subsystems = selectedDbgSubsys;
    selectedDbgLevel = LOG_MINIMAL;
    selectedDbgSubsys = SUBSYS_ALL;
    struct Case {
        const char* host;
        const char* line;
    } cases[] = {{"127.0.0.1", "Server listening on 127.0.0.1:([0-9]+)\n"}, {"", "Server listening on \\*:([0-9]+)\n"}};
    for (const Case& c : cases) {
        KvComServer server(c.host, 0);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(server.startup(false));
        // The text needs a named string that outlives the match, because the match holds iterators
        // into it. The pattern has to cover the entire output, so an additional line would fail
        // the test too.
        const std::string out = testing::internal::GetCapturedStdout();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(out, match, std::regex(c.line))) << out;
        // The logged port must be the one really bound, not the 0 that was asked for.
        EXPECT_EQ(std::stoi(match[1]), server.listeningPort());
        EXPECT_GT(server.listeningPort(), 0);
        KvComClient client(server.listeningPort());
        EXPECT_TRUE(client.connected());
        server.shutdown();
    }
    selectedDbgLevel = level;
    selectedDbgSubsys = subsystems;
}

}  // namespace
