// Whole runs of model unit A through the driver, written in batches and row
// by row: the result files are byte-identical, for the example-like run and
// for a run with thousands of events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/simulation_runtime.h"
#include "files/simulation_result.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "tests/fixtures/destroy_record.h"
#include "tests/fixtures/example_init_file.h"

namespace {

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int runDriver(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    testing::internal::CaptureStdout();
    const int status = simMain(static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    // What the driver keeps of the record for the process.
    destroyRecord(globalData);
    setGlobalData(nullptr);
    setLocalData(nullptr);
    return status;
}

class ResultBatches : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override {
        setResultRowBatchBytes(64 * 1024);
        std::system(("rm -rf " + directory).c_str());
    }

    // The result file of one run, batched (64 KiB) or row by row.
    std::vector<char> resultOf(const std::map<std::string, std::string>& settings, size_t batchBytes) {
        const std::map<std::string, std::string> values = {
            {"Ia.startTime", "0.1"}, {"Ia.period", "0.7"}, {"Ia.width", "30"}, {"Ia.amplitude", "2"}, {"Mh.k", "0.5"}};
        const std::string init = writeExampleInitFile(directory, "Velmo4_init.sim", settings, values);
        const std::string result = directory + "/result" + std::to_string(batchBytes) + ".mat";
        setResultRowBatchBytes(batchBytes);
        EXPECT_EQ(runDriver({"simulator_a", "-f", init, "-r", result}), 0);
        return bytesOf(result);
    }

    std::string directory;
};

TEST_F(ResultBatches, RunsGiveTheBytesOfRowByRowWriting) {
    struct Case {
        const char* end;
        const char* outputSteps;
    };
    // W1's grid, and a run of about 4,700 events.
    for (const Case& c : {Case{"10", "500"}, Case{"1000", "1000"}}) {
        SCOPED_TRACE(c.end);
        const std::map<std::string, std::string> settings = {{"end", c.end}, {"outputSteps", c.outputSteps}};
        const std::vector<char> batched = resultOf(settings, 64 * 1024);
        const std::vector<char> rowByRow = resultOf(settings, 0);
        ASSERT_GT(batched.size(), 50000u);
        EXPECT_TRUE(batched == rowByRow);
    }
}

}  // namespace
