// A writer killed at every step of a batch write: a forked writer ends
// itself with SIGKILL right after the k-th change that the batch makes to
// the file, for every k, and what it leaves is read by the library, by a
// plain record scan and by scipy. Every file holds the counted columns
// exactly and ends in complete records.
#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/matfile/matfile.h"
#include "tests/files/matfile/batch_scenario.h"
#include "tests/files/raw_mat_records.h"
#include "tests/fixtures/independent_reader.h"
#include "tests/fixtures/run_process.h"

using matfile::MATFile;
using matfile::Matrix;

namespace {

using batch_scenario::Scenario;
using batch_scenario::valueAt;

int stepsToGo = 0;
char stepName[64];
int stepReport = -1;

void stopAtStep(const char* step) {
    std::strncpy(stepName, step, sizeof(stepName) - 1);
    if (--stepsToGo > 0) return;
    // The step's name reaches the test before the writer dies.
    const ssize_t ignored = write(stepReport, stepName, std::strlen(stepName));
    (void)ignored;
    raise(SIGKILL);
}

// The writer: everything before the batch under test undisturbed, then the
// batch with the hook armed for its k-th step. Exits 0 when the batch has
// fewer steps.
[[noreturn]] void runWriter(const std::string& file, const Scenario& scenario, int k, int report) {
    signal(SIGXFSZ, SIG_IGN);
    if (scenario.sizeLimit > 0) {
        rlimit limit{static_cast<rlim_t>(scenario.sizeLimit), static_cast<rlim_t>(scenario.sizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    MATFile out(file);
    batch_scenario::startWriter(out, scenario);
    batch_scenario::writeUpToTheBatch(out, scenario);
    stepsToGo = k;
    stepReport = report;
    MATFile::setBatchWriteStepHook(stopAtStep);
    try {
        out.flushSequentialColumns();
    } catch (const matfile::MATFileError&) {
    }
    _exit(0);
}

struct KilledFile {
    std::string path;
    std::string step;
};

// Kills writers at step 1, 2, ... until one finishes its batch.
std::vector<KilledFile> killAtEveryStep(const std::string& directory, const Scenario& scenario) {
    std::vector<KilledFile> files;
    for (int k = 1; k < 100; ++k) {
        const std::string file = directory + "/" + scenario.name + "." + std::to_string(k) + ".mat";
        int report[2];
        EXPECT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            runWriter(file, scenario, k, report[1]);
        }
        close(report[1]);
        char step[64] = {};
        const ssize_t got = read(report[0], step, sizeof(step) - 1);
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_GT(k, 2) << "the batch took fewer steps than expected";
            return files;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_GT(got, 0);
        files.push_back({file, std::string(step, got > 0 ? static_cast<size_t>(got) : 0)});
    }
    ADD_FAILURE() << "the batch write never ended";
    return files;
}

// What scipy makes of each file: "ok COLS BAD..." with the columns of
// "data" whose values are not the written ones, or "error TEXT".
std::vector<std::string> loadWithScipy(const std::string& python, const std::vector<KilledFile>& files) {
    std::vector<std::string> args = {
        "-c",
        "import sys, scipy.io\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        d = scipy.io.loadmat(path)['data']\n"
        "        bad = [c for c in range(d.shape[1]) if any(d[r, c] != 1000.0 * c + r for r in range(d.shape[0]))]\n"
        "        print('ok', d.shape[1], *bad)\n"
        "    except Exception as e:\n"
        "        print('error', str(e).replace('\\n', ' '))\n"};
    for (const KilledFile& file : files) args.push_back(file.path);
    const ProcessResult run = runProcess(python, args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first count bytes of a reserve header (a 1 x n double matrix named
// "reservation"; n is taken as found), as a dead writer may leave them at
// the start of the batch.
bool isReserveHeaderPrefix(const unsigned char* bytes, size_t count) {
    unsigned char header[32] = {};
    const int32_t fields[5] = {0, 1, 0, 0, 12};
    std::memcpy(header, fields, sizeof(fields));
    std::memcpy(header + 8, bytes + 8, count > 8 ? std::min<size_t>(4, count - 8) : 0);
    std::memcpy(header + 20, "reservation", 12);
    return count <= sizeof(header) && std::memcmp(header, bytes, count) == 0;
}

class BatchWriteKill : public ::testing::TestWithParam<Scenario> {};

TEST_P(BatchWriteKill, EveryStepLeavesCompleteRecords) {
    const Scenario& scenario = GetParam();
    const std::string python = pythonWithScipy();
    ASSERT_FALSE(python.empty()) << "scipy is needed (python3-scipy)";
    std::string pattern = ::testing::TempDir() + "batchkillXXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    const std::string directory = pattern;

    int32_t before = 0;
    for (int32_t batch : scenario.earlierBatches) before += batch;
    const int32_t after = before + scenario.batch;
    const std::vector<KilledFile> files = killAtEveryStep(directory, scenario);
    const std::vector<std::string> scipy = loadWithScipy(python, files);
    ASSERT_EQ(scipy.size(), files.size());
    const size_t columnBytes = 8 * static_cast<size_t>(scenario.rows);

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("killed after \"" + files[i].step + "\"");
        // The library, by name as result readers find "data".
        MATFile in(files[i].path);
        in.open(MATFile::OPEN_READ);
        ASSERT_TRUE(in.goToMatrix("data"));
        std::unique_ptr<Matrix<double>> data(in.getCurrentMatrix<double>(false));
        in.close();
        const int32_t counted = data->cols();
        EXPECT_TRUE(counted == before || (counted > before && counted <= after)) << counted;
        bool unrecorded = false;
        for (const std::string& step : scenario.unrecordedSteps) unrecorded = unrecorded || step == files[i].step;
        // The plain scan: "head", "data", then a complete reserve, or the
        // zeros of a reserve that grows, or nothing.
        size_t trailing = 0;
        const std::vector<raw_mat::Record> records = raw_mat::readRecords(files[i].path, &trailing);
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[1].name, "data");
        EXPECT_LE(records.size(), 3u);
        if (records.size() == 3) {
            EXPECT_EQ(records[2].name, "reservation");
        }
        const std::vector<unsigned char> bytes = [&] {
            std::ifstream file(files[i].path, std::ios::binary);
            return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }();
        bool tailIsZero = true;
        for (size_t b = bytes.size() - trailing; b < bytes.size(); ++b) tailIsZero = tailIsZero && bytes[b] == 0;
        if (!unrecorded) {
            EXPECT_TRUE(tailIsZero && trailing % 20 == 0) << trailing << " bytes behind the records";
        }

        // Every counted column is the written one; only right after the
        // count grew may the batch still begin with the old reserve
        // header (its first 32 bytes, or all of a shorter batch), which the
        // batch's first bytes replace next.
        const size_t batchStart = static_cast<size_t>(before) * columnBytes;
        const size_t headerBytes = std::min<size_t>(32, static_cast<size_t>(scenario.batch) * columnBytes);
        const bool headerLeft = files[i].step == "columns counted" && counted == after &&
                                isReserveHeaderPrefix(&records[1].data[batchStart], headerBytes);
        std::vector<int32_t> differing;
        for (int32_t c = 0; c < counted; ++c)
            for (int32_t r = 0; r < scenario.rows; ++r) {
                if ((*data)(r, c) == valueAt(c, r)) continue;
                const size_t offset = static_cast<size_t>(c) * columnBytes + 8 * static_cast<size_t>(r);
                EXPECT_TRUE(headerLeft && offset >= batchStart && offset < batchStart + headerBytes)
                    << "column " << c << " row " << r << ": " << (*data)(r, c);
                if (differing.empty() || differing.back() != c) differing.push_back(c);
            }

        if (unrecorded) {
            EXPECT_EQ(scipy[i].rfind("error", 0), 0u) << scipy[i];
            continue;
        }
        std::string expected = "ok " + std::to_string(counted);
        for (int32_t c : differing) expected += " " + std::to_string(c);
        EXPECT_EQ(scipy[i], expected);
    }
    std::system(("rm -rf '" + directory + "'").c_str());
}

// A batch of 5-row columns is 40 bytes a column; the reserve's first room
// holds 160 KiB; its blocks are allocated from the 128th batch on, and then
// batches up to 4 KiB are stored through the mapping.
INSTANTIATE_TEST_SUITE_P(
    Batches, BatchWriteKill,
    ::testing::Values(
        Scenario{"first", 5, {}, 3},
        Scenario{"positioned", 5, {3}, 200},
        Scenario{"stored", 5, std::vector<int32_t>(130, 1), 2},
        Scenario{"growing", 5, {3}, 5000},
        // A column shorter than the reserve's header: its new header goes
        // over the old one's end, complete again once the count follows.
        Scenario{"short", 2, std::vector<int32_t>(3, 1), 1, 0, {"batch behind the header"}},
        // The limit leaves no room for the batch: it is appended up to the
        // limit; a reader that scans past the counted columns meets the
        // appended bytes until they are counted or cut off.
        Scenario{"appended", 5, {3}, 100, 2000, {"columns appended", "column piece cut off"}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
