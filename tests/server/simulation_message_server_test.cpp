// The pipe operations and the message handler in this process, against a
// test application on the other ends of the FIFOs: splitting of reads,
// reads and writes after the application left, clean-up, the start wait,
// and stop requests that end the waits.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "platform/signals.h"
#include "runtime/run_globals.h"
#include "server/simulation_message_handler.h"
#include "server/simulation_message_server.h"
#include "tests/fixtures/pipe_client.h"

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

TEST(QueueMessages, EveryNulEndsOneMessageAndATrailingPieceIsOneToo) {
    struct Case {
        std::string bytes;
        std::deque<std::string> messages;
    } cases[] = {
        {std::string("a\0b\0", 4), {"a", "b"}},
        {std::string("a\0\0", 3), {"a", ""}},
        {std::string("\0", 1), {""}},
        {"abc", {"abc"}},
        {std::string("a\0bc", 4), {"a", "bc"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::deque<std::string> queue = {"earlier"};
        queueMessages(c.bytes.data(), c.bytes.size(), queue);
        std::deque<std::string> expected = c.messages;
        expected.push_front("earlier");
        EXPECT_EQ(queue, expected) << c.bytes.size() << " bytes";
    }
}

class MessageChannel : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ignoreWriteFailureSignals();
        userTermination = 0;
        hasReceivedStart = 0;
        data.time = 1.25;
        data.modelName = "Velmo4";
        globalData = &data;
        pipeId = uniquePipeId("unit");
        client = std::make_unique<PipeClient>(pipeId);
    }

    void TearDown() override {
        finalizeMessageServer();
        client.reset();
        globalData = nullptr;
        userTermination = 0;
    }

    // Opens the channel while the test application connects.
    int openChannel() {
        std::future<int> opened = std::async(std::launch::async, [this] { return initializeMessageServer(pipeId); });
        EXPECT_TRUE(client->connect(PipeClient::Order::CommandFirst, 10000));
        return opened.get();
    }

    std::string read() {
        char* message = nullptr;
        const int result = readMessage(&message);
        std::string text = result == 0 ? message : "<" + std::to_string(result) + ">";
        std::free(message);
        return text;
    }

    sim_DATA data{};
    std::string pipeId;
    std::unique_ptr<PipeClient> client;
};

TEST_F(MessageChannel, AMessageLongerThanOneReadArrivesInTwoPieces) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({std::string(4500, 'x')}));
    ASSERT_TRUE(client->send({"time();"}));
    EXPECT_EQ(read(), std::string(4000, 'x'));
    EXPECT_EQ(read(), std::string(500, 'x'));
    EXPECT_EQ(read(), "time();");
    EXPECT_FALSE(hasIncommingMessage());
}

TEST_F(MessageChannel, HandleMessagesServesOneMessagePerCall) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"time();", "getModelName();", "start();"}));
    for (const char* expected : {"1.250000", "{\"Velmo4\"}", "true"}) {
        handleMessages();
        EXPECT_EQ(client->reply(5000).value_or("<none>"), expected);
        EXPECT_FALSE(client->reply(0).has_value());
    }
    handleMessages();
    EXPECT_FALSE(client->reply(100).has_value());
    EXPECT_EQ(hasReceivedStart, 1);
}

TEST_F(MessageChannel, TimeReplyOfAnyLength) {
    ASSERT_EQ(openChannel(), 0);
    data.time = 1e300;
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", 1e300);
    handleApplicationMessage(const_cast<char*>("time();"));
    EXPECT_EQ(client->reply(5000).value_or("<none>"), expected);
    EXPECT_GT(std::string(expected).size(), 52u);
}

TEST_F(MessageChannel, AfterTheApplicationLeftReadsFindNothingAndWritesFail) {
    ASSERT_EQ(openChannel(), 0);
    client->closeCommand();
    EXPECT_FALSE(hasIncommingMessage());
    EXPECT_EQ(read(), "<-2>");
    client->closeReply();
    EXPECT_EQ(writeResponse("true"), -1);
}

TEST_F(MessageChannel, ClosingRemovesTheFifosThisProcessMade) {
    ASSERT_EQ(openChannel(), 0);
    EXPECT_TRUE(exists(commandPipePath(pipeId)));
    EXPECT_TRUE(exists(replyPipePath(pipeId)));
    finalizeMessageServer();
    EXPECT_FALSE(exists(commandPipePath(pipeId)));
    EXPECT_FALSE(exists(replyPipePath(pipeId)));
    EXPECT_FALSE(hasIncommingMessage());
    EXPECT_EQ(writeResponse("true"), -1);
}

TEST_F(MessageChannel, WaitForStartServesMessagesUntilStart) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"time();", "start();", "getModelName();"}));
    waitForStartMessage();
    EXPECT_EQ(hasReceivedStart, 1);
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "1.250000");
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
    EXPECT_EQ(read(), "getModelName();");
}

TEST_F(MessageChannel, AStopRequestEndsTheConnectionWaitAndThePause) {
    userTermination = 1;
    EXPECT_EQ(initializeMessageServer(pipeId), -3);
    finalizeMessageServer();
    EXPECT_FALSE(exists(commandPipePath(pipeId)));

    userTermination = 0;
    ASSERT_EQ(openChannel(), 0);
    std::future<void> paused =
        std::async(std::launch::async, [] { handleApplicationMessage(const_cast<char*>("pause();")); });
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
    userTermination = 1;
    EXPECT_EQ(paused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
}

}  // namespace
