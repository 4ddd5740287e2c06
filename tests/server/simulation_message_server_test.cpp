// The pipe operations and the message handler in this process, against a
// test application on the other ends of the FIFOs: splitting of reads,
// an application that connects and leaves at once or does not read its
// replies, whole replies only, the application after one that left, reads
// and writes after it left, clean-up of own names only, FIFOs in use and
// one FIFO at both names, the start wait, and stop requests that end the
// waits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/fifo.h"
#include "platform/signals.h"
#include "runtime/run_globals.h"
#include "server/simulation_message_handler.h"
#include "server/simulation_message_server.h"
#include "tests/fixtures/pipe_client.h"

namespace {

// lstat does not follow links, so this tells whether the name itself is present, not what kind of
// file it is.
bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Successive reads of the command pipe: what each read completes, and the
// unterminated piece that waits for the next one.
TEST(QueueMessages, MessagesAreCompletedAcrossReadsThatFilledTheirBuffer) {
    const std::string x3993(3993, 'x'), b3998(3998, 'b'), c3998(3998, 'c');
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::deque<std::string> messages;
        std::string tail;
    } cases[] = {
        {"every NUL ends one message", {std::string("a\0b\0", 4)}, {"a", "b"}, ""},
        {"empty messages", {std::string("a\0\0", 3)}, {"a", ""}, ""},
        {"a NUL alone", {std::string("\0", 1)}, {""}, ""},
        {"a short read's last piece", {"abc"}, {"abc"}, ""},
        {"a short read's last piece after a message", {std::string("a\0bc", 4)}, {"a", "bc"}, ""},
        {"nothing", {""}, {}, ""},
        {"a message across the end of a full read",
         {x3993 + std::string("\0getPar", 7), std::string("ameterNames();\0", 15)},
         {x3993, "getParameterNames();"},
         ""},
        {"a full read without NUL is one message", {std::string(4000, 'x'), std::string("yz\0", 3)},
         {std::string(4000, 'x'), "yz"}, ""},
        {"a full read ending on a NUL", {std::string(3999, 'x') + std::string("\0", 1)}, {std::string(3999, 'x')},
         ""},
        {"the end of a full read waits for the next read", {std::string("a\0", 2) + b3998}, {"a"}, b3998},
        {"no message grows beyond one read",
         {std::string("a\0", 2) + b3998, std::string(4000, 'c'), std::string("\0", 1)},
         {"a", b3998 + "cc", c3998},
         ""},
    };
    for (const Case& c : cases) {
        std::deque<std::string> queue = {"earlier"};
        std::string tail;
        for (const std::string& read : c.reads) queueMessages(read.data(), read.size(), tail, queue);
        std::deque<std::string> expected = c.messages;
        expected.push_front("earlier");
        EXPECT_EQ(queue, expected) << c.what;
        EXPECT_EQ(tail, c.tail) << c.what;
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
        // Some tests have already called this themselves, so it has to tolerate a second call.
        finalizeMessageServer();
        client.reset();
        globalData = nullptr;
        userTermination = 0;
    }

    // Opens the channel while the test application connects.
    int openChannel() {
        // Opening waits for the application, so it runs on its own thread while this one connects.
        // Done one after the other on a single thread, the first step would wait for the second.
        std::future<int> opened = std::async(std::launch::async, [this] { return initializeMessageServer(pipeId); });
        EXPECT_TRUE(client->connect(PipeClient::Order::CommandFirst, 10000));
        return opened.get();
    }

    // Sends the message and serves rows until its reply arrives; "<none>"
    // when none does within a generous number of rows.
    static std::string askServingRows(PipeClient& reader, const char* message) {
        if (!reader.send({message})) return "<not sent>";
        std::optional<std::string> reply;
        for (int row = 0; row < 100000 && !reply; ++row) {
            handleMessages();
            reply = reader.reply(0);
        }
        return reply.value_or("<none>");
    }

    // Turns a failed read into text such as "<-2>", so that one comparison covers both outcomes.
    // The caller owns the message and frees it; freeing null does nothing.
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
    // One read takes at most 4000 bytes, and a piece without its closing NUL counts as a message.
    // The 4500 characters therefore come out as 4000 and 500, and the next message is unaffected.
    EXPECT_EQ(read(), std::string(4000, 'x'));
    EXPECT_EQ(read(), std::string(500, 'x'));
    EXPECT_EQ(read(), "time();");
    EXPECT_FALSE(hasIncommingMessage());
}

TEST_F(MessageChannel, AnyNumberOfMessagesInOneWriteArriveWhole) {
    ASSERT_EQ(openChannel(), 0);
    std::vector<std::string> sent;
    std::string bytes;
    for (int i = 0; i < 200; ++i) {
        sent.push_back(i % 2 ? "time();" : "getStateDerivativeVariableNames();");
        bytes += sent.back() + std::string(1, '\0');
    }
    ASSERT_GT(bytes.size(), kMessageReadSize);
    ASSERT_TRUE(client->sendRaw(bytes));
    for (const std::string& expected : sent) ASSERT_EQ(read(), expected);
    EXPECT_FALSE(hasIncommingMessage());
}

// An application that opened and closed both pipes within the time the
// wait takes to look has still connected, and what it wrote is served.
TEST_F(MessageChannel, AnApplicationThatLeftAtOnceHasConnected) {
    for (const PipeClient::Order order : {PipeClient::Order::CommandFirst, PipeClient::Order::ReplyFirst}) {
        for (const bool writes : {true, false}) {
            SCOPED_TRACE(writes ? "wrote" : "wrote nothing");
            std::future<int> opened =
                std::async(std::launch::async, [this] { return initializeMessageServer(pipeId); });
            ASSERT_TRUE(client->connect(order, 10000));
            if (writes) {
                ASSERT_TRUE(client->send({"terminate();"}));
            }
            client->closeCommand();
            client->closeReply();
            // A wait that misses it would wait for ever: end it with a stop.
            if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) userTermination = 1;
            EXPECT_EQ(opened.get(), 0);
            EXPECT_EQ(read(), writes ? "terminate();" : "<-2>");
            finalizeMessageServer();
            userTermination = 0;
        }
    }
}

// One that opened only the reply pipe and left again during the wait for
// a connection: the wait goes on for the next, which is served.
TEST_F(MessageChannel, TheConnectionWaitDoesNotHoldOnToAnApplicationThatLeft) {
    std::future<int> opened = std::async(std::launch::async, [this] { return initializeMessageServer(pipeId); });
    ASSERT_TRUE(client->openReply(10000));
    ASSERT_TRUE(client->waitUntilServedBy(getpid()));
    client.reset();
    PipeClient next(pipeId);
    ASSERT_TRUE(next.connect(PipeClient::Order::ReplyFirst, 10000));
    ASSERT_TRUE(next.waitUntilServedBy(getpid()));
    ASSERT_TRUE(next.send({"time();"}));
    ASSERT_EQ(opened.get(), 0);
    handleMessages();
    EXPECT_EQ(next.reply(5000).value_or("<none>"), "1.250000");
    client = std::make_unique<PipeClient>(pipeId);
}

TEST_F(MessageChannel, RepliesToAnApplicationThatDoesNotReadNeverWait) {
    ASSERT_EQ(openChannel(), 0);
    auto replyText = [](int k) { return std::to_string(k) + std::string(1000, 'r'); };
    int accepted = 0;
    while (accepted < 1000 && writeResponse(replyText(accepted).c_str()) == 0) ++accepted;
    // The pipe's buffer and the bounded store of kept replies, no more.
    EXPECT_GT(accepted, 64);
    EXPECT_LT(accepted, 1000);

    // Once the application reads, the kept replies follow whole and in
    // order; the dropped ones never appear.
    for (int k = 0; k < accepted; ++k) {
        std::optional<std::string> reply;
        for (int tries = 0; tries < 500 && !reply; ++tries) {
            writeKeptReplies();
            reply = client->reply(10);
        }
        ASSERT_EQ(reply.value_or("<none>"), replyText(k));
    }
    EXPECT_TRUE(writeKeptReplies());
    EXPECT_FALSE(client->reply(50).has_value());
    EXPECT_EQ(writeResponse("true"), 0);
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
}

// Replies of every size to an application that reads now and then, in
// pieces of any length, and stops reading before the channel is closed as
// at the end of the process: what it reads is whole replies, in order,
// and nothing else.
TEST_F(MessageChannel, RepliesReachThePipeWholeOrNotAtAll) {
    ASSERT_EQ(openChannel(), 0);
    const std::vector<size_t> sizes = {235, 4095, 4096, 4097, 1, 9000, 3000, 20000, 700, 235, 235};
    std::vector<std::string> sent;
    std::string bytes;
    for (int k = 0; k < 600; ++k) {
        const std::string text = std::to_string(k) + std::string(sizes[k % sizes.size()], 'r');
        if (writeResponse(text.c_str()) == 0) sent.push_back(text);
        if (k % 3 == 0) writeKeptReplies();
        if (k % 7 == 0 && k < 400) bytes += client->rest(0, 1 + (k * 997) % 30000);
    }
    finalizeMessageServer();
    bytes += client->rest();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\0') << "no piece without NUL at the end";
    std::vector<std::string> received;
    for (size_t begin = 0, nul; (nul = bytes.find('\0', begin)) != std::string::npos; begin = nul + 1)
        received.push_back(bytes.substr(begin, nul - begin));
    ASSERT_GT(received.size(), 100u);
    ASSERT_LE(received.size(), sent.size());
    for (size_t k = 0; k < received.size(); ++k) ASSERT_EQ(received[k], sent[k]) << "reply " << k;
}

// An application that sent messages, read none of the replies and left:
// what it left in the reply pipe and what was kept for it go, its messages
// are still served (here "start();"), without replies; the next
// application reads only the replies to its own messages.
TEST_F(MessageChannel, TheNextApplicationReadsOnlyItsOwnReplies) {
    const std::string longName(300, 'm');
    data.modelName = longName.c_str();
    ASSERT_EQ(openChannel(), 0);
    std::string bytes;
    for (int i = 0; i < 700; ++i) bytes += std::string("getModelName();") + '\0';
    bytes += std::string("start();") + '\0';
    ASSERT_TRUE(client->sendRaw(bytes));
    // Far more replies than the pipe holds.
    for (int row = 0; row < 300; ++row) handleMessages();
    client.reset();
    PipeClient next(pipeId);
    ASSERT_TRUE(next.connect(PipeClient::Order::ReplyFirst, 10000));
    writeKeptReplies();
    EXPECT_EQ(askServingRows(next, "time();"), "1.250000");
    EXPECT_EQ(hasReceivedStart, 1);
    EXPECT_FALSE(next.reply(50).has_value());
    client = std::make_unique<PipeClient>(pipeId);
}

// The application leaves while its message is being served, and the next
// one is there before the reply is written: the reply is dropped.
TEST_F(MessageChannel, TheReplyToAMessageOfAnApplicationThatLeftMeanwhileIsDropped) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"getModelName();"}));
    char* message = nullptr;
    ASSERT_EQ(readMessage(&message), 0);
    client.reset();
    PipeClient next(pipeId);
    ASSERT_TRUE(next.connect(PipeClient::Order::ReplyFirst, 10000));
    handleApplicationMessage(message);
    std::free(message);
    EXPECT_FALSE(next.reply(100).has_value());
    EXPECT_EQ(askServingRows(next, "time();"), "1.250000");
    client = std::make_unique<PipeClient>(pipeId);
}

// An application that leaves replies unread and goes during a pause:
// the pause notices, and the next application, which ends the pause,
// reads only the reply to its own "continue();".
TEST_F(MessageChannel, AnApplicationThatLeavesDuringAPauseLeavesNothingForTheNext) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"time();", "time();", "pause();"}));
    handleMessages();
    handleMessages();
    std::future<void> paused = std::async(std::launch::async, [] { handleMessages(); });
    const size_t unread = 2 * std::string("1.250000").size() + std::string("true").size() + 3;
    for (int tries = 0; tries < 10000 && client->bytesWaiting() < unread; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(client->bytesWaiting(), unread);
    client.reset();
    PipeClient next(pipeId);
    ASSERT_TRUE(next.connect(PipeClient::Order::CommandFirst, 10000));
    ASSERT_TRUE(next.waitUntilServedBy(getpid()));
    ASSERT_TRUE(next.send({"continue();"}));
    ASSERT_EQ(paused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(next.reply(5000).value_or("<none>"), "true") << "the pause ended at the next one's continue";
    EXPECT_FALSE(next.reply(50).has_value());
    client = std::make_unique<PipeClient>(pipeId);
}

TEST_F(MessageChannel, AnIdleChannelServesAMessageWithinAFewMilliseconds) {
    ASSERT_EQ(openChannel(), 0);
    // Rows without messages for longer than a look's interval.
    for (int row = 0; row < 2000; ++row) handleMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(client->send({"time();"}));
    const auto sent = std::chrono::steady_clock::now();
    std::optional<std::string> reply;
    while (!reply && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
        handleMessages();
        reply = client->reply(0);
    }
    EXPECT_EQ(reply.value_or("<none>"), "1.250000");
}

TEST_F(MessageChannel, HandleMessagesServesOneMessagePerCall) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"time();", "getModelName();", "start();"}));
    for (const char* expected : {"1.250000", "{\"Velmo4\"}", "true"}) {
        handleMessages();
        EXPECT_EQ(client->reply(5000).value_or("<none>"), expected);
        // A zero wait right after the expected reply shows that the call did not also serve the
        // next queued message.
        EXPECT_FALSE(client->reply(0).has_value());
    }
    // With all three messages used up, another call returns without blocking and sends nothing.
    handleMessages();
    EXPECT_FALSE(client->reply(100).has_value());
    EXPECT_EQ(hasReceivedStart, 1);
}

TEST_F(MessageChannel, TimeReplyOfAnyLength) {
    ASSERT_EQ(openChannel(), 0);
    data.time = 1e300;
    // With "%f" this value takes 301 digits, a point and 6 decimals, 308 characters in all, so the
    // buffer of 400 holds it.
    char expected[400];
    std::snprintf(expected, sizeof expected, "%f", 1e300);
    handleApplicationMessage(const_cast<char*>("time();"));
    EXPECT_EQ(client->reply(5000).value_or("<none>"), expected);
    EXPECT_GT(std::string(expected).size(), 52u);
}

TEST_F(MessageChannel, AfterTheApplicationLeftReadsFindNothingAndWritesFail) {
    ASSERT_EQ(openChannel(), 0);
    // The two directions are closed one at a time, so the failed read and the failed write are
    // each tied to their own pipe.
    client->closeCommand();
    EXPECT_FALSE(hasIncommingMessage());
    EXPECT_EQ(read(), "<-2>");
    client->closeReply();
    EXPECT_EQ(writeResponse("true"), -1);
}

TEST_F(MessageChannel, ClosingRemovesTheFifosThisProcessMadeAndGivesUpTheId) {
    ASSERT_EQ(openChannel(), 0);
    EXPECT_TRUE(exists(commandPipePath(pipeId)));
    EXPECT_TRUE(exists(replyPipePath(pipeId)));
    platform::FileIdentity claimed;
    EXPECT_EQ(platform::claimLockFile(pipeLockPath(pipeId), claimed), -1)
        << "the id is claimed while the channel is open";
    finalizeMessageServer();
    EXPECT_FALSE(exists(commandPipePath(pipeId)));
    EXPECT_FALSE(exists(replyPipePath(pipeId)));
    EXPECT_FALSE(exists(pipeLockPath(pipeId)));
    EXPECT_FALSE(hasIncommingMessage());
    EXPECT_EQ(writeResponse("true"), -1);
}

// Names removed or replaced while the channel is open are left to whoever
// made them anew; the channel still removes what is still its own.
TEST_F(MessageChannel, ClosingRemovesOnlyNamesThatStillShowItsOwnFiles) {
    ASSERT_EQ(openChannel(), 0);
    const std::string command = commandPipePath(pipeId), reply = replyPipePath(pipeId), lock = pipeLockPath(pipeId);
    ASSERT_EQ(unlink(reply.c_str()), 0);
    ASSERT_EQ(mkfifo(reply.c_str(), 0600), 0);
    ASSERT_EQ(unlink(lock.c_str()), 0);
    std::ofstream(lock) << "another";
    finalizeMessageServer();
    EXPECT_TRUE(exists(reply));
    EXPECT_TRUE(exists(lock));
    EXPECT_FALSE(exists(command));
    unlink(reply.c_str());
    unlink(lock.c_str());
}

// Whoever serves the FIFOs holds a lock on the command FIFO: with the lock
// file gone, the id is still refused. Nor may one FIFO stand at both names.
TEST_F(MessageChannel, FifosInUseOrOneFifoAtBothNamesAreRefused) {
    const std::string command = commandPipePath(pipeId), reply = replyPipePath(pipeId);
    ASSERT_EQ(mkfifo(command.c_str(), 0600), 0);
    const int served = platform::openFifoReadEnd(command);
    ASSERT_TRUE(platform::lockExclusively(served));
    EXPECT_EQ(initializeMessageServer(pipeId), -1);
    finalizeMessageServer();
    EXPECT_TRUE(exists(command));
    EXPECT_FALSE(exists(reply)) << "the reply FIFO made on the way is removed";
    EXPECT_FALSE(exists(pipeLockPath(pipeId)));
    platform::closeDescriptor(served);

    ASSERT_EQ(link(command.c_str(), reply.c_str()), 0);
    EXPECT_EQ(initializeMessageServer(pipeId), -2);
    finalizeMessageServer();
    EXPECT_TRUE(exists(command));
    EXPECT_TRUE(exists(reply));
    unlink(command.c_str());
    unlink(reply.c_str());
}

TEST_F(MessageChannel, WaitForStartServesMessagesUntilStart) {
    ASSERT_EQ(openChannel(), 0);
    ASSERT_TRUE(client->send({"time();", "start();", "getModelName();"}));
    waitForStartMessage();
    EXPECT_EQ(hasReceivedStart, 1);
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "1.250000");
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
    // The message behind "start();" is still there to be read, so the wait stops right at the
    // start and does not drain the queue.
    EXPECT_EQ(read(), "getModelName();");
}

TEST_F(MessageChannel, AStopRequestEndsTheConnectionWaitAndThePause) {
    // Set before the call, the flag makes the opening give up with -3 although no application
    // connects. Finalizing then removes the command FIFO, and the same pipe id can be opened again
    // below.
    userTermination = 1;
    EXPECT_EQ(initializeMessageServer(pipeId), -3);
    finalizeMessageServer();
    EXPECT_FALSE(exists(commandPipePath(pipeId)));

    userTermination = 0;
    ASSERT_EQ(openChannel(), 0);
    // The pause blocks its caller, so it runs on another thread. Its first "true" shows that the
    // handler is at work before the stop flag is set, and a second one is expected after it has
    // returned.
    std::future<void> paused =
        std::async(std::launch::async, [] { handleApplicationMessage(const_cast<char*>("pause();")); });
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
    userTermination = 1;
    EXPECT_EQ(paused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(client->reply(5000).value_or("<none>"), "true");
}

}  // namespace
