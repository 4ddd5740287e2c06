// The built simulator_a writing a dense run: Ctrl-C, SIGTERM or SIGHUP in
// the middle of it leave every row up to the interruption, the stop values
// and exactly the six matrices; the status tells a cut-short run. Early
// ends leave the six matrices too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "tests/files/raw_mat_records.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

const std::vector<std::string> kSixMatrices = {"Aclass", "name", "description", "dataInfo", "data_1", "data_2"};

// The names of the complete records of a file, in order.
std::vector<std::string> matrixNames(const std::string& path) {
    std::vector<std::string> names;
    for (const raw_mat::Record& record : raw_mat::readRecords(path)) names.push_back(record.name);
    return names;
}

struct EndingSignal {
    int signal;
    int exitStatus;
};

class ResultFileSignal : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(ResultFileSignal, LeavesEveryRowAndTheStopValues) {
    const std::string directory = makeTemporaryDirectory();
    const std::string init =
        writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", "100"}, {"outputSteps", "1000000"}}, {});
    const std::string result = directory + "/result.mat";
    // Interrupted once the file has grown by megabytes, well before the end.
    StartedProcess started = startProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory);
    struct stat st {};
    for (int i = 0; i < 2000 && processRunning(started); ++i) {
        if (stat(result.c_str(), &st) == 0 && st.st_size > 4000000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(processRunning(started));
    kill(started.pid, GetParam().signal);
    const ProcessResult run = finishProcess(started);
    EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.out << run.err;
    EXPECT_EQ(matrixNames(result), kSixMatrices);
    const ResultFileContents contents = readResultFile(result);
    const std::vector<double> times = contents.series("Time");
    ASSERT_GT(times.size(), 1000u);
    ASSERT_LT(times.back(), 99.0);
    // Every output point up to the last row is there (event rows besides).
    const double h = 100.0 / 1000000;
    size_t r = 0;
    for (long k = 0; k * h <= times.back() - h; ++k) {
        while (r < times.size() && times[r] < k * h - 1e-9) ++r;
        ASSERT_LT(r, times.size());
        ASSERT_NEAR(times[r], k * h, 1e-9) << "no row at output point " << k;
    }
    EXPECT_EQ(contents.constants[1][0], times.back());  // stop time in "data_1"
    std::system(("rm -rf " + directory).c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, ResultFileSignal,
                         ::testing::Values(EndingSignal{SIGINT, 0}, EndingSignal{SIGTERM, 128 + SIGTERM},
                                           EndingSignal{SIGHUP, 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<EndingSignal>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param.signal);
                         });

// A run paced to real time (a row every 0.2 s) ended by timeout, and by a
// signal that comes twice within a few milliseconds, as timeout sends it
// (to the process, then to its group) and a hung-up terminal's SIGHUP
// comes (from the terminal and from the shell): one request, an ordinary
// end at the next row.
std::vector<std::string> pacedRunArgs(const std::string& directory, const std::string& result) {
    const std::string init =
        writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", "100"}, {"outputSteps", "500"}}, {});
    addOption(init, "SyncWithRealTime", {{"enable", "true"}});
    return {"-f", init, "-r", result};
}

void expectClosedBeforeTenSeconds(const std::string& result) {
    EXPECT_EQ(matrixNames(result), kSixMatrices);
    const ResultFileContents contents = readResultFile(result);
    const std::vector<double> times = contents.series("Time");
    ASSERT_GE(times.size(), 1u);
    EXPECT_LT(times.back(), 10.0);
    EXPECT_EQ(contents.constants[1][0], times.back());
}

TEST(ResultFile, TimeoutEndsARunLikeCtrlC) {
    const std::string directory = makeTemporaryDirectory();
    const std::string result = directory + "/result.mat";
    std::vector<std::string> args = {"--preserve-status", "1000", builtExecutable("simulator_a")};
    for (const std::string& arg : pacedRunArgs(directory, result)) args.push_back(arg);
    StartedProcess started = startProcess("/usr/bin/timeout", args, directory);
    // The file exists once the handlers are in place; then timeout's own
    // alarm makes it act as on expiry (the signal to the run, then to its group).
    struct stat st {};
    for (int i = 0; i < 30000 && processRunning(started) && stat(result.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(processRunning(started));
    kill(started.pid, SIGALRM);
    const ProcessResult run = finishProcess(started);
    EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.out << run.err;
    expectClosedBeforeTenSeconds(result);
    std::system(("rm -rf " + directory).c_str());
}

TEST(ResultFile, ASignalRepeatedRightAwayIsOneRequest) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string directory = makeTemporaryDirectory();
        const std::string result = directory + "/result.mat";
        StartedProcess started = startProcess(builtExecutable("simulator_a"), pacedRunArgs(directory, result), directory);
        struct stat st {};
        for (int i = 0; i < 2000 && stat(result.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(started.pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(started.pid, signal);
        const ProcessResult run = finishProcess(started);
        EXPECT_EQ(run.exitStatus, 128 + signal) << run.out << run.err;
        expectClosedBeforeTenSeconds(result);
        std::system(("rm -rf " + directory).c_str());
    }
}

// A file-size limit is a failed write, never a killed process: the file is
// cut back to its last counted row and holds the stop values.
TEST(ResultFile, AFileSizeLimitEndsTheRunWithALoadableFile) {
    const std::string directory = makeTemporaryDirectory();
    const std::string init =
        writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", "100"}, {"outputSteps", "1000000"}}, {});
    const std::string result = directory + "/result.mat";
    ProcessLimits limits;
    limits.outputBytes = 1000000;
    const ProcessResult run =
        runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory, 120, limits);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Could not write the result file " + result + ": File too large"), std::string::npos)
        << run.err;
    const ResultFileContents contents = readResultFile(result);
    const std::vector<double> times = contents.series("Time");
    ASSERT_GT(times.size(), 100u);
    EXPECT_GT(contents.constants[1][0], times.back());  // where the run stopped, after the last counted row
    EXPECT_EQ(matrixNames(result), kSixMatrices);
    std::system(("rm -rf " + directory).c_str());
}

// A run that ends early in its initialization pass (a parameter outside
// its min/max range) closes the file all the same: exactly the six
// matrices, the row of the initialization pass, the start time as the
// stop time.
TEST(ResultFile, AnEndInTheInitializationPassLeavesExactlyTheSixMatrices) {
    const std::string directory = makeTemporaryDirectory();
    const std::string init = writeExampleInitFile(directory, "Velmo4_init.sim", {}, {{"Mz.width", "150"}});
    addOption(init, "CheckMinMax", {{"enable", "true"}});
    const std::string result = directory + "/result.mat";
    const ProcessResult run = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory, 60);
    EXPECT_EQ(run.exitStatus, 4) << run.out << run.err;
    EXPECT_NE(run.err.find("Parameter Mz.width = 150 is outside its region"), std::string::npos) << run.err;
    EXPECT_EQ(matrixNames(result), kSixMatrices);
    const ResultFileContents contents = readResultFile(result);
    EXPECT_EQ(contents.series("Time"), std::vector<double>{0.0});
    EXPECT_EQ(contents.constants[1][0], 0.0);
    EXPECT_EQ(contents.parameters().at("Mz.width"), 150.0);
    std::system(("rm -rf " + directory).c_str());
}

}  // namespace
