// The built simulator_a writing a long run with many events (a batch at
// every event, so that small batches are stores into the mapped file)
// while another process changes its result file: shortened, emptied,
// copied over, or cut to one byte by a second run on the same file. The
// writer never ends by a signal: its write fails (status 1) with a line
// naming the file and the reason, and it leaves the file to the other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "files/matfile/matfile.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/file_content.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

// The rows "data_2" counts (-1 while the file holds no "data_2").
long countedRows(const std::string& path) {
    try {
        matfile::MATFile file(path);
        file.open(matfile::MATFile::OPEN_READ);
        const long rows = file.goToMatrix("data_2") ? file.getCurrentMatrixNCols() : -1;
        file.close();
        return rows;
    } catch (const matfile::MATFileError&) {
        return -1;
    }
}

struct Change {
    const char* name;
    // Changes result; directory holds the init files of the runs.
    std::function<void(const std::string& result, const std::string& directory)> apply;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

void shell(const std::string& command) { EXPECT_EQ(std::system(command.c_str()), 0) << command; }

// A second run on the same file, undisturbed from its start: its rows.
constexpr const char* kSecondRunEnd = "100";

const Change kChanges[] = {
    {"truncated_to_nothing", [](const std::string& result, const std::string&) { shell("truncate -s 0 " + result); }},
    {"truncated_to_4096_bytes",
     [](const std::string& result, const std::string&) { shell("truncate -s 4096 " + result); }},
    {"emptied_by_a_redirection", [](const std::string& result, const std::string&) { shell(": > " + result); }},
    {"copied_over",
     [](const std::string& result, const std::string& directory) { shell("cp " + directory + "/long.sim " + result); }},
    {"cut_by_a_second_run",
     [](const std::string& result, const std::string& directory) {
         const std::string init = writeExampleInitFile(directory, "second.sim", {{"end", kSecondRunEnd}}, {});
         const ProcessResult second = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory);
         // The second run ends by itself, never by a signal; the first one
         // lets go of the file at its next batch, so the second one keeps
         // it (only a batch of the first that the second run's cut met in
         // the instant between the first's check and its write could make
         // the second run find the file changed as well).
         EXPECT_TRUE(second.exitStatus == 0 || second.exitStatus == 1) << second.out << second.err;
         if (second.exitStatus == 0) {
             const std::vector<double> times = readResultFile(result).series("Time");
             ASSERT_FALSE(times.empty());
             EXPECT_EQ(times.back(), std::stod(kSecondRunEnd));
         }
     }},
};

class ResultFileOutsideChange : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string directory;
};

TEST_P(ResultFileOutsideChange, TheWriterFailsWithoutASignal) {
    // About 12 s undisturbed, a batch (two rows) per event; the file-size
    // limit ends a writer that never notices the change long before that.
    const std::string init =
        writeExampleInitFile(directory, "long.sim", {{"end", "1000000"}, {"outputSteps", "2000"}}, {});
    const std::string result = directory + "/result.mat";
    ProcessLimits limits;
    limits.outputBytes = 256L << 20;
    StartedProcess writer = startProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory, limits);
    // Well past the 128th batch, from which small batches are stores.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (countedRows(result) < 2000 && processRunning(writer) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(processRunning(writer)) << "the run ended before the change";

    GetParam().apply(result, directory);
    const ProcessResult run = finishProcess(writer, 60);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Failed to write\n[error]: Could not write the result file " + result +
                           ": The file was shortened or overwritten by another process\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Internal error writing to result file"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Changes, ResultFileOutsideChange, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
