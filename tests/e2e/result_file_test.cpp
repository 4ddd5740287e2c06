// The built simulator_a writing a dense run: Ctrl-C in the middle of it
// leaves every row up to the interruption and the stop values.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

TEST(ResultFile, CtrlCLeavesEveryRowAndTheStopValues) {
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
    kill(started.pid, SIGINT);
    const ProcessResult run = finishProcess(started);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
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

}  // namespace
