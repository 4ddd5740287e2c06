// The built simulators driven over the named-pipe channel ("-c <id>") by
// a test application: exact reply bytes, one message per result row, the
// pause, the stop request, either open order, a reader that leaves, a
// controller that leaves at once or never reads, whole replies only, the
// controller after one that left, a second simulator on the same id, names
// removed or replaced while a run is live, signals, a stop with a pause
// queued, a failed server start, and names taken by something that is not
// a private FIFO of this user. simulator_b runs the replies and the stop
// request too.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/tcp_socket.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/file_content.h"
#include "tests/fixtures/pipe_client.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

// Longer than two polls of the pause loop.
constexpr int kPauseObservationMs = 1200;
// Runs paced to real time that only a message or a signal ends early.
const std::map<std::string, std::string> kLongPacedRun = {{"end", "30"}, {"outputSteps", "3000"}};
const std::map<std::string, std::string> kMillisecondRows = {{"end", "100"}, {"outputSteps", "100000"}};

std::string lockPathOf(const std::string& pipeId) { return "/tmp/orlith" + pipeId + ".lock"; }

// Nothing of the channel is left in /tmp.
void expectNothingLeft(const std::string& pipeId) {
    PipeClient paths(pipeId);
    EXPECT_FALSE(fileExists(paths.commandPath()));
    EXPECT_FALSE(fileExists(paths.replyPath()));
    EXPECT_FALSE(fileExists(lockPathOf(pipeId)));
}

// Every output point of a run of the given end and output steps is in the
// file up to its last row (event rows besides), and "data_1" holds the
// stop time.
void expectEveryRowUpToTheLast(const ResultFileContents& contents, double end, double outputSteps) {
    const std::vector<double> times = contents.series("Time");
    ASSERT_FALSE(times.empty());
    const double h = end / outputSteps;
    size_t r = 0;
    for (long k = 0; k * h <= times.back() - h; ++k) {
        while (r < times.size() && times[r] < k * h - 1e-9) ++r;
        ASSERT_LT(r, times.size());
        ASSERT_NEAR(times[r], k * h, 1e-9) << "no row at output point " << k;
    }
    EXPECT_EQ(contents.constants[1][0], times.back());
}

// Waits up to timeoutMs until the path exists.
bool appears(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Formats a time as the channel replies it, with six decimals: 0.5 becomes "0.500000". Times are
// compared as this text, because the reply has lost the further digits. The largest double takes
// 309 digits before the point, so 512 characters are enough.
std::string fixed(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// The brace list the channel answers for names.
std::string braceList(const std::vector<std::string>& names) {
    std::string list = "{";
    // The first name gets its opening quote alone, later ones a comma before it. No names give
    // "{}", which is also the reply for the inputs and outputs of these models.
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ",\"" : "\"") + names[i] + "\"";
    return list + "}";
}

class PipeChannel : public ::testing::Test {
protected:
    void SetUp() override {
        directory = makeTemporaryDirectory();
        pipeId = uniquePipeId("e2e");
        resultPath = directory + "/result.mat";
    }

    void TearDown() override {
        if (process.pid > 0) finishProcess(process, 0);
        PipeClient paths(pipeId);
        unlink(paths.commandPath().c_str());
        unlink(paths.replyPath().c_str());
        unlink(lockPathOf(pipeId).c_str());
        std::system(("rm -rf " + directory).c_str());
    }

    // Starts the unit's simulator on its example with the settings, the
    // channel named pipeId, and extra arguments.
    void start(const std::map<std::string, std::string>& settings, bool pacedToRealTime = false,
               const std::vector<std::string>& extra = {}) {
        const std::string init = writeExampleInitFile(unit, directory, "Velmo4_init.sim", settings, {});
        // A run paced to real time lasts about as long as its simulated time, which lets a test
        // connect and act in the middle of it. The option has to be in the init file before the
        // process starts.
        if (pacedToRealTime) addOption(init, "SyncWithRealTime", {{"enable", "true"}});
        std::vector<std::string> args = {"-f", init, "-r", resultPath, "-c", pipeId};
        args.insert(args.end(), extra.begin(), extra.end());
        process = startProcess(builtExecutable(unit.executable), args, directory);
    }

    ProcessResult finish() { return finishProcess(process, 60); }

    // Read by start() for both the init file and the executable, so another unit must be set
    // before that call.
    SimulatorUnit unit = kUnitA;
    std::string directory, pipeId, resultPath;
    StartedProcess process;
};

// The cases that both simulators run.
class PipeChannelOfEachUnit : public PipeChannel, public ::testing::WithParamInterface<SimulatorUnit> {
protected:
    void SetUp() override {
        // The override hides the base SetUp, which must still run to make the directory and the
        // pipe id.
        PipeChannel::SetUp();
        unit = GetParam();
    }
};

TEST_P(PipeChannelOfEachUnit, EveryMessageGetsItsExactReply) {
    start({});
    PipeClient client(pipeId);
    // Written before the run starts, so each is served at its own row.
    ASSERT_TRUE(client.openCommand(20000));
    ASSERT_TRUE(client.send({"getModelName();", "getStateVariableNames();", "getStateDerivativeVariableNames();",
                             "getAlgebraicVariableNames();", "getParameterNames();", "getInputVariableNames();",
                             "getOutputVariableNames();", "start();", "time(); ", "TIME();", "time"}));
    ASSERT_TRUE(client.openReply(20000));
    std::vector<std::string> replies;
    for (int i = 0; i < 11; ++i) replies.push_back(client.reply().value_or("<none>"));
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;

    // The result file holds time, the states, their derivatives, then the
    // algebraics and the parameters.
    const ResultFileContents result = readResultFile(resultPath);
    std::vector<std::string> algebraics, parameters;
    for (size_t i = 7; i < result.names.size(); ++i)
        (result.dataInfo[i][0] == 1 ? parameters : algebraics).push_back(result.names[i]);
    ASSERT_EQ(parameters.size(), 19u);
    ASSERT_EQ(algebraics.size(), std::string(unit.executable) == "simulator_b" ? 18u : 13u);
    const std::vector<std::string> expected = {
        "{\"Velmo4\"}",
        "{\"Fi.y\",\"Omega.y\",\"$dummy\"}",
        "{\"Fi.der(y)\",\"Omega.der(y)\",\"der($dummy)\"}",
        braceList(algebraics),
        braceList(parameters),
        "{}",
        "{}",
        "true",
        "false",
        "false",
        "false",
    };
    EXPECT_EQ(replies, expected);
    EXPECT_NE(run.err.find("[error]: Unknown command time();  from application\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[error]: Unknown command TIME(); from application\n"), std::string::npos) << run.err;
    EXPECT_EQ(result.series("Time").back(), 4.0);
    expectNothingLeft(pipeId);
}

TEST_F(PipeChannel, SeveralMessagesInOneWriteAreServedOnePerRow) {
    // Starting at 0.5 makes the first reply differ from the 0.000000 that an unset time would
    // give.
    start({{"start", "0.5"}});
    PipeClient client(pipeId);
    ASSERT_TRUE(client.openCommand(20000));
    // Sent before the reply pipe is opened, so the three wait together when row 0 comes. Rows 0, 1
    // and 2 then answer one each.
    ASSERT_TRUE(client.send({"time();", "time();", "time();"}));
    ASSERT_TRUE(client.openReply(20000));
    const std::string first = client.reply().value_or("<none>");
    const std::string second = client.reply().value_or("<none>");
    const std::string third = client.reply().value_or("<none>");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    EXPECT_EQ(first, "0.500000");
    EXPECT_EQ(second, fixed(times[1]));
    EXPECT_EQ(third, fixed(times[2]));
    // Strictly rising times are needed for the comparison to mean anything: with equal times, two
    // messages served at one row would look the same as one per row.
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}

// Messages that cross the end of one read of the command pipe are served
// whole, one per row, however many arrive in one write.
TEST_F(PipeChannel, TwoHundredMessagesInOneWriteGetTwoHundredReplies) {
    start(kMillisecondRows, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += std::string(i % 2 ? "time();" : "getStateDerivativeVariableNames();") + '\0';
    ASSERT_GT(bytes.size(), 4000u);
    ASSERT_TRUE(client.sendRaw(bytes));
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        const std::string reply = client.reply().value_or("<none>");
        if (i % 2 == 0) {
            ASSERT_EQ(reply, "{\"Fi.der(y)\",\"Omega.der(y)\",\"der($dummy)\"}") << "reply " << i;
        } else {
            ASSERT_EQ(reply, fixed(std::atof(reply.c_str()))) << "reply " << i;
            times.push_back(std::atof(reply.c_str()));
        }
    }
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    ASSERT_TRUE(client.send({"terminate();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("Unknown command"), std::string::npos) << run.err;
}

TEST_P(PipeChannelOfEachUnit, TerminateEndsTheRunAtItsRowWithStatusZero) {
    start({}, false, {"-v", "4", "-ls", "LOG_COM"});
    PipeClient client(pipeId);
    ASSERT_TRUE(client.openCommand(20000));
    // Rows 0 and 1 answer the time and row 2 takes the stop request. The fourth message comes too
    // late to be served.
    ASSERT_TRUE(client.send({"time();", "time();", "terminate();", "time();"}));
    ASSERT_TRUE(client.openReply(20000));
    const std::string t0 = client.reply().value_or("<none>");
    const std::string t1 = client.reply().value_or("<none>");
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Simulation terminated at time"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[COM]: Initialize Message server returning 0 using pipeId " + pipeId + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[COM]: Closing communication pipes.\n"), std::string::npos) << run.out;

    // Every row up to the one that served "terminate();"; the closing row
    // repeats it.
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    ASSERT_GE(times.size(), 3u);
    EXPECT_EQ(fixed(times[0]), t0);
    EXPECT_EQ(fixed(times[1]), t1);
    EXPECT_GT(times[2], times[1]);
    EXPECT_EQ(times.back(), times[2]);
    // Rows lie about 0.01 apart, so row 2 is near 0.02, far from the regular end at 4.
    EXPECT_LT(times.back(), 0.1);
}

TEST_F(PipeChannel, PauseFreezesTheRunAndContinueResumesAtTheNextRow) {
    start({});
    PipeClient client(pipeId);
    ASSERT_TRUE(client.openCommand(20000));
    // Row 0 answers the time and row 1 takes the pause, so two rows are on file when the run
    // stops.
    ASSERT_TRUE(client.send({"time();", "pause();"}));
    ASSERT_TRUE(client.openReply(20000));
    const std::string beforePause = client.reply().value_or("<none>");
    ASSERT_EQ(client.reply().value_or("<none>"), "true");

    // Paused at row 1: the file holds rows 0 and 1 (their batch is written
    // before the pause) and grows no further; a query during the pause is
    // dropped without a reply.
    const std::vector<double> pausedRows = readResultFile(resultPath).series("Time");
    ASSERT_TRUE(client.send({"time();"}));
    // The wait spans more than two polls, so the paused loop has had time to read the query. No
    // reply then means it was dropped, not that it is still waiting.
    EXPECT_FALSE(client.reply(kPauseObservationMs).has_value());
    EXPECT_TRUE(processRunning(process));
    EXPECT_EQ(readResultFile(resultPath).series("Time"), pausedRows);
    ASSERT_EQ(pausedRows.size(), 2u);
    EXPECT_EQ(fixed(pausedRows[0]), beforePause);

    // Both go out together, yet the time is not answered at the paused row: "continue();" ends the
    // pause and the next message waits for row 2, which the comparison with times[2] confirms.
    ASSERT_TRUE(client.send({"continue();", "time();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    const std::string afterPause = client.reply().value_or("<none>");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    EXPECT_EQ(afterPause, fixed(times[2]));
    EXPECT_EQ(times.back(), 4.0);
    // The query dropped during the pause must not be reported as an error either.
    EXPECT_EQ(run.err, "");
}

TEST_F(PipeChannel, TerminateDuringAPauseEndsItAndTheRunAtThatRow) {
    start({});
    PipeClient client(pipeId);
    ASSERT_TRUE(client.openCommand(20000));
    ASSERT_TRUE(client.send({"time();", "time();", "pause();"}));
    ASSERT_TRUE(client.openReply(20000));
    // These two replies belong to rows 0 and 1 and are read off so that the next one is that of
    // the pause at row 2.
    client.reply();
    client.reply();
    ASSERT_EQ(client.reply().value_or("<none>"), "true");
    // The name query is dropped during the pause, so the next reply must be the "true" of the stop
    // request. If it were answered, the model name would come first.
    ASSERT_TRUE(client.send({"getModelName();", "terminate();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    EXPECT_FALSE(client.reply(2000).has_value());
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    // The pause was taken at row 2. The run stops there, and its closing row repeats that time.
    EXPECT_EQ(times.back(), times[2]);
}

// The executable's name becomes part of the test name, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Units, PipeChannelOfEachUnit, ::testing::Values(kUnitA, kUnitB),
                         [](const ::testing::TestParamInfo<SimulatorUnit>& info) {
                             return std::string(info.param.executable);
                         });

class PipeChannelOpenOrder : public PipeChannel, public ::testing::WithParamInterface<PipeClient::Order> {};

TEST_P(PipeChannelOpenOrder, ConnectsAndStopsARunningSimulation) {
    // 300 steps over 3 seconds in real time: a row about every 10 ms, and enough time left to
    // connect and stop the run before its end.
    start({{"end", "3"}, {"outputSteps", "300"}}, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(GetParam()));
    ASSERT_TRUE(client.send({"time();"}));
    const std::string now = client.reply().value_or("<none>");
    ASSERT_EQ(now, fixed(std::atof(now.c_str())));
    ASSERT_TRUE(client.send({"terminate();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    EXPECT_LT(times.back(), 3.0);
    EXPECT_LE(std::atof(now.c_str()), times.back());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PipeChannelOpenOrder,
                         ::testing::Values(PipeClient::Order::CommandFirst, PipeClient::Order::ReplyFirst),
                         [](const ::testing::TestParamInfo<PipeClient::Order>& info) {
                             return info.param == PipeClient::Order::CommandFirst ? "CommandFirst" : "ReplyFirst";
                         });

TEST_F(PipeChannel, ApplicationClosingTheReplyPipeLeavesTheRunGoing) {
    start({{"end", "1"}, {"outputSteps", "100"}}, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    ASSERT_TRUE(client.send({"time();"}));
    ASSERT_TRUE(client.reply().has_value());
    // From now on a reply has no reader. Writing to such a pipe raises SIGPIPE, which by default
    // ends the process, so the simulator has to survive it.
    client.closeReply();
    ASSERT_TRUE(client.send({"time();", "getParameterNames();"}));
    // About 20 rows pass in 200 ms at 100 rows a second, enough for both messages to be taken and
    // their replies to meet the closed pipe before the next one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.send({"getModelName();"}));
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(readResultFile(resultPath).series("Time").back(), 1.0);
}

// The application opens both FIFOs, writes "terminate();" and closes them
// before the simulator has looked: it counts as connected and is served.
TEST_P(PipeChannelOpenOrder, AControllerThatWritesTerminateAndLeavesAtOnceEndsTheRun) {
    start(kLongPacedRun, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(GetParam()));
    ASSERT_TRUE(client.send({"terminate();"}));
    client.closeCommand();
    client.closeReply();
    const ProcessResult run = finishProcess(process, 20);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_LT(readResultFile(resultPath).series("Time").back(), 10.0);
    expectNothingLeft(pipeId);
}

// A controller that keeps the reply FIFO open and never reads it: the run
// goes on past the point where the pipe is full, and Ctrl-C still ends it
// with every row in the file.
TEST_F(PipeChannel, AControllerThatNeverReadsNeitherHoldsUpTheRunNorCtrlC) {
    start(kMillisecondRows, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::ReplyFirst));
    // Far more reply bytes than the reply pipe holds, one message per row.
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += std::string("getParameterNames();") + '\0';
    ASSERT_TRUE(client.sendRaw(bytes));
    for (int tries = 0; tries < 20000 && client.bytesWaiting() < 60000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(client.bytesWaiting(), 60000u) << "the reply pipe is full";
    // The last row in the file so far (it is a valid file at every moment).
    auto lastRow = [this] {
        try {
            const std::vector<double> times = readResultFile(resultPath).series("Time");
            return times.empty() ? -1.0 : times.back();
        } catch (const std::exception&) {
            return -1.0;
        }
    };
    const double whenFull = lastRow();
    double later = whenFull;
    for (int tries = 0; tries < 2000 && later < whenFull + 0.5; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = lastRow();
    }
    ASSERT_GE(later, whenFull + 0.5) << "half a second more of the run, paced to real time";
    ASSERT_TRUE(processRunning(process));
    kill(process.pid, SIGINT);
    const ProcessResult run = finishProcess(process, 20);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents contents = readResultFile(resultPath);
    EXPECT_GE(contents.series("Time").back(), later);
    expectEveryRowUpToTheLast(contents, 100, 100000);
    expectNothingLeft(pipeId);
}

// A second simulator started on the id of a running one runs without the
// channel and leaves the first one's FIFOs alone; the first controller
// keeps driving the first run only.
TEST_F(PipeChannel, ASecondSimulatorOnAnIdInUseDoesNotTakeItOver) {
    start(kLongPacedRun, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    ASSERT_TRUE(client.send({"time();"}));
    std::vector<double> times = {std::atof(client.reply().value_or("-1").c_str())};

    const std::string secondDirectory = makeTemporaryDirectory();
    const std::string secondInit =
        writeExampleInitFile(secondDirectory, "Velmo4_init.sim", {{"end", "1"}, {"outputSteps", "100"}}, {});
    addOption(secondInit, "SyncWithRealTime", {{"enable", "true"}});
    StartedProcess second = startProcess(
        builtExecutable("simulator_a"),
        {"-f", secondInit, "-r", secondDirectory + "/second.mat", "-c", pipeId, "-v"}, secondDirectory);
    // While the second run goes on, every message gets one reply, from the
    // first run: its time never goes back.
    while (processRunning(second) && times.size() < 100) {
        ASSERT_TRUE(client.send({"time();"}));
        times.push_back(std::atof(client.reply().value_or("-1").c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProcessResult secondRun = finishProcess(second, 60);
    EXPECT_EQ(secondRun.exitStatus, 0) << secondRun.out << secondRun.err;
    EXPECT_NE(secondRun.out.find("Initialize Message server returning -1 using pipeId " + pipeId + "\n"),
              std::string::npos)
        << secondRun.out;
    EXPECT_EQ(readResultFile(secondDirectory + "/second.mat").series("Time").back(), 1.0);
    std::system(("rm -rf " + secondDirectory).c_str());
    EXPECT_GT(times.size(), 5u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_FALSE(client.reply(100).has_value()) << "no reply from the second run";
    EXPECT_TRUE(fileExists(client.commandPath()));
    EXPECT_TRUE(fileExists(client.replyPath()));

    ASSERT_TRUE(client.send({"terminate();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const double last = readResultFile(resultPath).series("Time").back();
    EXPECT_LT(last, 30.0);
    EXPECT_GE(last, times.back());
    expectNothingLeft(pipeId);
}

// SIGTERM and SIGHUP end the run as Ctrl-C does, whatever the channel is
// doing, and leave nothing of it in /tmp.
TEST_F(PipeChannel, SigtermAndSighupRemoveTheFifos) {
    enum class State { WaitingForTheController, Running, Paused };
    struct Case {
        const char* what;
        State state;
        int signal;
    };
    const Case cases[] = {
        {"waiting for the controller", State::WaitingForTheController, SIGTERM},
        {"running", State::Running, SIGHUP},
        {"paused", State::Paused, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipeId = uniquePipeId("signal");
        start(kLongPacedRun, true);
        PipeClient client(pipeId);
        if (c.state == State::WaitingForTheController) {
            ASSERT_TRUE(appears(client.commandPath(), 20000));
        } else {
            ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
            ASSERT_TRUE(client.send({c.state == State::Paused ? "pause();" : "time();"}));
            ASSERT_TRUE(client.reply().has_value());
        }
        // Well inside the wait, the run or the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(process.pid, c.signal);
        const ProcessResult run = finishProcess(process, 20);
        EXPECT_EQ(run.exitStatus, 128 + c.signal) << run.out << run.err;
        expectNothingLeft(pipeId);
    }
}

// A paced run that was paused goes on at real-time speed afterwards: the
// pause is not lateness to catch up on.
TEST_F(PipeChannel, APausedRunPacedToRealTimeDoesNotRaceAfterwards) {
    start(kLongPacedRun, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(client.send({"time();", "pause();"}));
    const double paused = std::atof(client.reply().value_or("-1").c_str());
    ASSERT_EQ(client.reply().value_or("<none>"), "true");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(client.send({"continue();"}));
    ASSERT_EQ(client.reply().value_or("<none>"), "true");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(client.send({"time();"}));
    const double later = std::atof(client.reply().value_or("-1").c_str());
    // Half a second of real time, not the two of the pause on top.
    EXPECT_GT(later - paused, 0.3);
    EXPECT_LT(later - paused, 1.2);
    ASSERT_TRUE(client.send({"terminate();"}));
    EXPECT_EQ(client.reply().value_or("<none>"), "true");
    EXPECT_EQ(finish().exitStatus, 0);
}

TEST_F(PipeChannel, AJobThatEndsTheProcessLeavesNoFifoBehind) {
    const std::vector<std::string> args = {"-f", directory + "/missing_init.sim", "-c", pipeId};
    process = startProcess(builtExecutable("simulator_a"), args, directory);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    const ProcessResult run = finish();
    EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
    expectNothingLeft(pipeId);
}

// Names the channel must not use: the run goes on without it and leaves
// what it found alone.
TEST_F(PipeChannel, NamesTakenByAnythingButAPrivateFifoOfThisUserAreRefused) {
    enum class Planted {
        FileAtReply,
        FileAtCommand,
        LinkAtReply,
        OpenFifoAtReply,
        OpenFifoAtCommand,
        OneFifoAtBothNames,
        Nothing
    };
    struct Case {
        const char* what;
        std::string id;
        Planted planted;
        int code;
    };
    const std::string base = uniquePipeId("taken");
    const Case cases[] = {
        {"file at the reply name", base + "r", Planted::FileAtReply, -1},
        {"file at the command name", base + "c", Planted::FileAtCommand, -2},
        {"link to a FIFO of this user at the reply name", base + "l", Planted::LinkAtReply, -1},
        {"FIFO that anyone may write at the reply name", base + "o", Planted::OpenFifoAtReply, -1},
        {"FIFO that the group may read at the command name", base + "g", Planted::OpenFifoAtCommand, -2},
        {"one FIFO at both names", base + "b", Planted::OneFifoAtBothNames, -2},
        {"id leading out of the directory", "/../" + base, Planted::Nothing, -1},
    };
    const std::string linkTarget = directory + "/own_fifo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipeClient paths(c.id);
        switch (c.planted) {
        case Planted::FileAtReply: std::ofstream(paths.replyPath()) << "keep"; break;
        case Planted::FileAtCommand: std::ofstream(paths.commandPath()) << "keep"; break;
        case Planted::LinkAtReply:
            ASSERT_EQ(mkfifo(linkTarget.c_str(), 0600), 0);
            ASSERT_EQ(symlink(linkTarget.c_str(), paths.replyPath().c_str()), 0);
            break;
        case Planted::OpenFifoAtReply:
            ASSERT_EQ(mkfifo(paths.replyPath().c_str(), 0600), 0);
            ASSERT_EQ(chmod(paths.replyPath().c_str(), 0666), 0);
            break;
        case Planted::OpenFifoAtCommand:
            ASSERT_EQ(mkfifo(paths.commandPath().c_str(), 0600), 0);
            ASSERT_EQ(chmod(paths.commandPath().c_str(), 0640), 0);
            break;
        case Planted::OneFifoAtBothNames:
            ASSERT_EQ(mkfifo(paths.replyPath().c_str(), 0600), 0);
            ASSERT_EQ(link(paths.replyPath().c_str(), paths.commandPath().c_str()), 0);
            break;
        case Planted::Nothing: break;
        }
        pipeId = c.id;
        start({}, false, {"-v"});
        const ProcessResult run = finish();
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Initialize Message server returning " + std::to_string(c.code) + " using pipeId " +
                               c.id + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(readResultFile(resultPath).series("Time").back(), 4.0);
        struct stat status {};
        switch (c.planted) {
        case Planted::FileAtReply: EXPECT_EQ(fileContent(paths.replyPath()), "keep"); break;
        case Planted::FileAtCommand:
            EXPECT_EQ(fileContent(paths.commandPath()), "keep");
            EXPECT_FALSE(fileExists(paths.replyPath())) << "the reply FIFO made by the run is removed";
            break;
        case Planted::LinkAtReply:
            ASSERT_EQ(lstat(paths.replyPath().c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            unlink(linkTarget.c_str());
            break;
        case Planted::OpenFifoAtReply:
            ASSERT_EQ(lstat(paths.replyPath().c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0666u);
            break;
        case Planted::OpenFifoAtCommand:
            ASSERT_EQ(lstat(paths.commandPath().c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0640u);
            EXPECT_FALSE(fileExists(paths.replyPath())) << "the reply FIFO made by the run is removed";
            break;
        case Planted::OneFifoAtBothNames:
            EXPECT_TRUE(fileExists(paths.replyPath()));
            EXPECT_TRUE(fileExists(paths.commandPath()));
            EXPECT_EQ(run.err.find("Unknown command"), std::string::npos) << run.err;
            break;
        case Planted::Nothing:
            EXPECT_FALSE(fileExists("/tmp/" + base + "_srv_reply"));
            EXPECT_FALSE(fileExists("/tmp/" + base + "_srv_cmd"));
            break;
        }
        EXPECT_FALSE(fileExists(lockPathOf(c.id)));
        if (c.planted != Planted::Nothing) {
            unlink(paths.replyPath().c_str());
            unlink(paths.commandPath().c_str());
        }
    }
}

TEST_F(PipeChannel, FifosOfThisUserAlreadyThereAreUsedAndLeftInPlace) {
    PipeClient client(pipeId);
    // Both FIFOs exist before the simulator starts, with access for this user alone, so it must
    // take them over instead of making its own.
    ASSERT_EQ(mkfifo(client.replyPath().c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(client.commandPath().c_str(), 0600), 0);
    start({});
    ASSERT_TRUE(client.openCommand(20000));
    ASSERT_TRUE(client.send({"getModelName();"}));
    ASSERT_TRUE(client.openReply(20000));
    EXPECT_EQ(client.reply().value_or("<none>"), "{\"Velmo4\"}");
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // The simulator did not make these, so it leaves them in place, unlike its own in the tests
    // above. TearDown removes them.
    EXPECT_TRUE(fileExists(client.commandPath()));
    EXPECT_TRUE(fileExists(client.replyPath()));
}

// The replies in bytes that arrived, split at NULs; a last piece without
// NUL is kept as it is, so that it shows.
std::vector<std::string> splitReplies(const std::string& bytes) {
    std::vector<std::string> replies;
    size_t begin = 0;
    for (size_t nul; (nul = bytes.find('\0', begin)) != std::string::npos; begin = nul + 1)
        replies.push_back(bytes.substr(begin, nul - begin));
    if (begin < bytes.size()) replies.push_back("<piece without NUL: " + bytes.substr(begin) + ">");
    return replies;
}

std::string repeated(const std::string& message, int times) {
    std::string bytes;
    for (int i = 0; i < times; ++i) bytes += message + '\0';
    return bytes;
}

// A controller that sends far more queries than the reply pipe holds the
// replies of, reads nothing and then stops the run, reads after the exit
// whole replies only, in order.
TEST_F(PipeChannel, AControllerThatReadsOnlyAfterTheExitReadsWholeReplies) {
    start(kMillisecondRows, true);
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    ASSERT_TRUE(client.sendRaw(repeated("getParameterNames();", 700) + repeated("terminate();", 1)));
    const ProcessResult run = finish();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<std::string> replies = splitReplies(client.rest());
    ASSERT_GT(replies.size(), 200u);
    ASSERT_LE(replies.size(), 701u);
    EXPECT_EQ(replies[0].rfind("{\"Fi.k\",", 0), 0u) << replies[0];
    for (size_t k = 0; k < replies.size(); ++k) {
        if (k == 700) {
            EXPECT_EQ(replies[k], "true");
        } else {
            ASSERT_EQ(replies[k], replies[0]) << "reply " << k;
        }
    }
}

// A controller that sends the same and leaves without reading; a second
// one connects right after it and writes once the simulator serves it (as
// a blocking open of the reply FIFO waits for): it reads the replies to
// its own messages and nothing else.
TEST_F(PipeChannel, TheControllerAfterOneThatLeftWithoutReadingGetsOnlyItsOwnReplies) {
    for (const PipeClient::Order order : {PipeClient::Order::CommandFirst, PipeClient::Order::ReplyFirst}) {
        SCOPED_TRACE(order == PipeClient::Order::CommandFirst ? "command pipe first" : "reply pipe first");
        pipeId = uniquePipeId("next");
        start(kMillisecondRows, true);
        {
            PipeClient first(pipeId);
            ASSERT_TRUE(first.connect(PipeClient::Order::CommandFirst));
            ASSERT_TRUE(first.sendRaw(repeated("getParameterNames();", 700)));
            // Until the reply pipe is full.
            for (int tries = 0; tries < 20000 && first.bytesWaiting() < 60000; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_GE(first.bytesWaiting(), 60000u);
        }
        PipeClient second(pipeId);
        ASSERT_TRUE(second.connect(order));
        ASSERT_TRUE(second.waitUntilServedBy(process.pid));
        ASSERT_TRUE(second.send({"getModelName();"}));
        EXPECT_EQ(second.reply().value_or("<none>"), "{\"Velmo4\"}");
        ASSERT_TRUE(second.send({"terminate();"}));
        EXPECT_EQ(second.reply().value_or("<none>"), "true");
        const ProcessResult run = finish();
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(splitReplies(second.rest()), std::vector<std::string>{});
        expectNothingLeft(pipeId);
    }
}

// The id's names removed or replaced while a run is live (a user clearing
// leftovers, a cleaner of the temporary directory): a second simulator on
// the id either makes names of its own, which the first one's end leaves
// alone, or is refused because the first one still serves its FIFOs; the
// first controller drives the first run only, and the second simulator's
// controller the second run only.
TEST_F(PipeChannel, NamesRemovedOrReplacedWhileARunIsLiveAreNotPassedOn) {
    enum class Change { AllThreeRemoved, LockRemoved, LockReplaced };
    struct Case {
        const char* what;
        Change change;
        int secondCode;
    };
    const Case cases[] = {
        {"the three names removed", Change::AllThreeRemoved, 0},
        {"the lock file removed", Change::LockRemoved, -1},
        {"the lock file replaced", Change::LockReplaced, -1},
    };
    // Runs of simulator_a and simulator_b tell themselves apart by their
    // algebraics: only unit B has a feedback loop.
    auto ofUnitB = [](const std::string& algebraics) {
        return algebraics.find("\"feedback1.u1\"") != std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipeId = uniquePipeId("renamed");
        start(kLongPacedRun, true);
        PipeClient firstController(pipeId);
        ASSERT_TRUE(firstController.connect(PipeClient::Order::CommandFirst));
        ASSERT_TRUE(firstController.send({"getAlgebraicVariableNames();"}));
        const std::string firstAlgebraics = firstController.reply().value_or("<none>");
        ASSERT_EQ(firstAlgebraics.rfind("{\"", 0), 0u) << firstAlgebraics;
        ASSERT_FALSE(ofUnitB(firstAlgebraics));

        const std::string lock = lockPathOf(pipeId);
        if (c.change == Change::AllThreeRemoved) {
            ASSERT_EQ(unlink(firstController.commandPath().c_str()), 0);
            ASSERT_EQ(unlink(firstController.replyPath().c_str()), 0);
        }
        ASSERT_EQ(unlink(lock.c_str()), 0);
        if (c.change == Change::LockReplaced) {
            std::ofstream(lock) << "";
            ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
        }

        const std::string secondDirectory = makeTemporaryDirectory();
        const std::string secondInit =
            writeExampleInitFile(kUnitB, secondDirectory, "Velmo4_init.sim", kLongPacedRun, {});
        addOption(secondInit, "SyncWithRealTime", {{"enable", "true"}});
        StartedProcess second = startProcess(
            builtExecutable("simulator_b"),
            {"-f", secondInit, "-r", secondDirectory + "/second.mat", "-c", pipeId, "-v", "4", "-ls", "LOG_COM"},
            secondDirectory);
        PipeClient secondController(pipeId);
        if (c.secondCode == 0) {
            ASSERT_TRUE(secondController.connect(PipeClient::Order::ReplyFirst));
            ASSERT_TRUE(secondController.send({"getAlgebraicVariableNames();"}));
            EXPECT_TRUE(ofUnitB(secondController.reply().value_or("<none>")));
        }
        ASSERT_FALSE(waitForOutput(second, "(Initialize Message server returning " + std::to_string(c.secondCode) +
                                               " using pipeId )",
                                   60)
                         .empty())
            << processOutput(second);

        // The first run still answers its controller, and only it.
        ASSERT_TRUE(firstController.send({"getAlgebraicVariableNames();"}));
        EXPECT_EQ(firstController.reply().value_or("<none>"), firstAlgebraics);
        ASSERT_TRUE(firstController.send({"terminate();"}));
        EXPECT_EQ(firstController.reply().value_or("<none>"), "true");
        const ProcessResult firstRun = finish();
        EXPECT_EQ(firstRun.exitStatus, 0) << firstRun.out << firstRun.err;
        EXPECT_LT(readResultFile(resultPath).series("Time").back(), 30.0);
        EXPECT_TRUE(processRunning(second)) << "the first controller's stop reached the first run only";

        if (c.secondCode == 0) {
            // The second simulator's names survived the first one's end.
            EXPECT_TRUE(fileExists(secondController.commandPath()));
            EXPECT_TRUE(fileExists(secondController.replyPath()));
            EXPECT_TRUE(fileExists(lock));
            ASSERT_TRUE(secondController.send({"terminate();"}));
            EXPECT_EQ(secondController.reply().value_or("<none>"), "true");
        } else {
            EXPECT_FALSE(fileExists(firstController.commandPath())) << "the first run removed its own FIFOs";
            kill(second.pid, SIGINT);
        }
        const ProcessResult secondRun = finishProcess(second, 60);
        EXPECT_EQ(secondRun.exitStatus, 0) << secondRun.out << secondRun.err;
        EXPECT_LT(readResultFile(secondDirectory + "/second.mat").series("Time").back(), 30.0);
        std::system(("rm -rf " + secondDirectory).c_str());
        expectNothingLeft(pipeId);
    }
}

// A stop with a "pause();" queued behind another message: the stop is
// honoured at a row that serves the first message, the closing row serves
// the pause, which is over at once, and the process ends with the stop's
// status and leaves nothing of the channel. The messages reach the pipe
// while the simulator stands still (SIGSTOP), and the signal is handled
// as it goes on.
TEST_F(PipeChannel, AStopWithAPauseQueuedEndsTheProcess) {
    struct Case {
        const char* what;
        int signal;  // 0: the stop is the "terminate();" before the pause
        int status;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 143},
        {"SIGHUP", SIGHUP, 129},
        {"SIGINT", SIGINT, 0},
        {"terminate();", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipeId = uniquePipeId("stop_pause");
        start(kLongPacedRun, true);
        PipeClient client(pipeId);
        ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
        ASSERT_TRUE(client.send({"time();"}));
        ASSERT_TRUE(client.reply().has_value());
        if (c.signal == 0) {
            ASSERT_TRUE(client.send({"terminate();", "pause();"}));
        } else {
            ASSERT_EQ(kill(process.pid, SIGSTOP), 0);
            ASSERT_TRUE(client.send({"time();", "pause();"}));
            ASSERT_EQ(kill(process.pid, c.signal), 0);
            ASSERT_EQ(kill(process.pid, SIGCONT), 0);
        }
        const ProcessResult run = finishProcess(process, 20);
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        const std::vector<std::string> replies = splitReplies(client.rest());
        if (c.signal == 0) {
            EXPECT_EQ(replies, (std::vector<std::string>{"true", "true", "true"}));
        } else {
            // Served at the row that honoured the stop, then by the closing
            // row (a signal that arrives inside the row between the two
            // leaves the pause unserved).
            ASSERT_FALSE(replies.empty());
            EXPECT_EQ(replies[0], fixed(std::atof(replies[0].c_str())));
            if (replies.size() > 1) {
                EXPECT_EQ(replies, (std::vector<std::string>{replies[0], "true", "true"}));
            }
        }
        expectEveryRowUpToTheLast(readResultFile(resultPath), 30, 3000);
        expectNothingLeft(pipeId);
    }
}

// A server-mode start that fails after the channel has connected (the
// port is in use) ends the process with status 1, and the channel's names
// go with it.
TEST_F(PipeChannel, AFailedServerStartRemovesTheNames) {
    const int listener = platform::createTcpSocket();
    ASSERT_GE(listener, 0);
    platform::SocketAddress address;
    ASSERT_TRUE(platform::parseIPv4Address("127.0.0.1", address.address));
    ASSERT_TRUE(platform::bindSocket(listener, address));
    ASSERT_TRUE(platform::listenOnSocket(listener, 1));
    ASSERT_TRUE(platform::boundAddress(listener, address));
    start({}, false, {"-server", "127.0.0.1:" + std::to_string(address.port)});
    PipeClient client(pipeId);
    ASSERT_TRUE(client.connect(PipeClient::Order::CommandFirst));
    const ProcessResult run = finish();
    platform::closeSocket(listener);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Failed to start communication server."), std::string::npos) << run.err;
    expectNothingLeft(pipeId);
}

}  // namespace
