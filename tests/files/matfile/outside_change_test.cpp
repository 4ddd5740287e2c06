// A file that another process shortens or overwrites while it is written.
// The guard of mapped accesses turns a page cut off the file into a result
// and leaves every other SIGBUS fatal. A column-wise writer whose file is
// changed right after any step of a batch write (as another process may do
// at any moment) never dies by a signal: it fails with the reason at that
// batch or the next and then writes nothing more into the file, or the
// change took nothing of what it wrote and the file holds every column.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/matfile/mapped_file_range.h"
#include "files/matfile/matfile.h"
#include "tests/files/matfile/batch_scenario.h"
#include "tests/fixtures/file_content.h"

using matfile::MATFile;

namespace {

const char* const kChangedFromOutside = "The file was shortened or overwritten by another process";

class OutsideChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "outsideXXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

// A file of two pages, mapped whole.
struct TwoPageFile {
    explicit TwoPageFile(const std::string& path) : path(path) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(2 * page)), 0);
        range = MappedFileRange::map(fd, 0, 2 * page);
        EXPECT_NE(range, nullptr);
    }
    ~TwoPageFile() {
        range.reset();
        close(fd);
    }

    const std::string path;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    int fd = -1;
    std::unique_ptr<MappedFileRange> range;
};

TEST_F(OutsideChangeTest, AGuardedAccessToACutPageFailsAndTheProcessGoesOn) {
    TwoPageFile file(dir + "/mapped");
    const size_t page = file.page;
    MappedFileRange* range = file.range.get();
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(MappedFileRange::guardAccesses([&] { range->storeInt32(page + 8, 7); }));

    // Cut to its first page: a store there is fine, one behind it fails;
    // loads the same.
    ASSERT_EQ(truncate(file.path.c_str(), static_cast<off_t>(page)), 0);
    EXPECT_TRUE(MappedFileRange::guardAccesses([&] { range->storeInt32(8, 7); }));
    EXPECT_FALSE(MappedFileRange::guardAccesses([&] { range->storeInt32(page + 8, 7); }));
    int32_t value = 0;
    EXPECT_FALSE(MappedFileRange::guardAccesses([&] { range->load(page + 8, &value, sizeof(value)); }));
    // Accesses stop at the faulting one.
    int stores = 0;
    EXPECT_FALSE(MappedFileRange::guardAccesses([&] {
        range->storeInt32(0, 1);
        ++stores;
        range->storeInt32(page, 2);
        ++stores;
    }));
    EXPECT_EQ(stores, 1);

    // Grown again, the page is a hole of zeros.
    ASSERT_EQ(ftruncate(file.fd, static_cast<off_t>(2 * page)), 0);
    EXPECT_TRUE(MappedFileRange::guardAccesses([&] { range->load(page + 8, &value, sizeof(value)); }));
    EXPECT_EQ(value, 0);
}

// The guard catches its own faults only: an access outside it, and a
// SIGBUS that another process sends, still end the process.
TEST_F(OutsideChangeTest, EveryOtherBusErrorStillEndsTheProcess) {
    TwoPageFile file(dir + "/mapped");
    MappedFileRange* range = file.range.get();
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(ftruncate(file.fd, 0), 0);
    EXPECT_FALSE(MappedFileRange::guardAccesses([&] { range->storeInt32(0, 1); }));
    EXPECT_DEATH(range->storeInt32(0, 1), "");
    EXPECT_DEATH(kill(getpid(), SIGBUS), "");
}

using batch_scenario::Scenario;
using batch_scenario::valueAt;

// What another process does to the file: cut it to a size (-1: to the end
// of the head, where the columns begin; -2: behind the first value of the
// first column) or write over its start.
struct Change {
    const char* name;
    int64_t cutTo;
    bool overwrite = false;
};

struct Case {
    Scenario scenario;
    Change change;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.scenario.name << "_" << c.change.name; }

int stepsToGo = 0;
const char* changedFile = nullptr;
Change pendingChange;
int64_t columnsStart = 0;
bool changed = false;

void changeAtStep(const char*) {
    if (changed || --stepsToGo > 0) return;
    changed = true;
    if (pendingChange.overwrite) {
        const int fd = ::open(changedFile, O_WRONLY);
        const std::vector<char> other(64, 'Z');
        EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
        close(fd);
        return;
    }
    const int64_t size = pendingChange.cutTo == -1   ? columnsStart
                         : pendingChange.cutTo == -2 ? columnsStart + 8
                                                     : pendingChange.cutTo;
    EXPECT_EQ(truncate(changedFile, static_cast<off_t>(size)), 0);
}

class ChangeAtEveryStep : public OutsideChangeTest, public ::testing::WithParamInterface<Case> {};

// Every column written, read back.
void expectEveryColumn(const std::string& file, int32_t rows, int32_t columns) {
    MATFile in(file);
    in.open(MATFile::OPEN_READ);
    ASSERT_TRUE(in.goToMatrix("data"));
    std::unique_ptr<matfile::Matrix<double>> data(in.getCurrentMatrix<double>(false));
    in.close();
    ASSERT_EQ(data->rows(), rows);
    ASSERT_EQ(data->cols(), columns);
    for (int32_t c = 0; c < columns; ++c)
        for (int32_t r = 0; r < rows; ++r) ASSERT_EQ((*data)(r, c), valueAt(c, r)) << "column " << c << " row " << r;
}

TEST_P(ChangeAtEveryStep, FailsOrLosesNothing) {
    const Scenario& scenario = GetParam().scenario;
    int k = 1;
    for (; k < 100; ++k) {
        SCOPED_TRACE("changed after step " + std::to_string(k));
        const std::string file = dir + "/" + std::to_string(k) + ".mat";
        MATFile out(file);
        batch_scenario::startWriter(out, scenario);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        columnsStart = st.st_size;
        int32_t written = batch_scenario::writeUpToTheBatch(out, scenario);
        stepsToGo = k;
        changedFile = file.c_str();
        pendingChange = GetParam().change;
        changed = false;
        MATFile::setBatchWriteStepHook(changeAtStep);
        std::string failure, reason;
        // This batch, or else the next one, finds the change.
        for (int attempt = 0; attempt < 2 && failure.empty(); ++attempt) {
            try {
                if (attempt == 1) batch_scenario::writeColumns(out, written, 1, scenario.rows);
                out.flushSequentialColumns();
            } catch (const matfile::MATFileError& e) {
                failure = e.what();
                reason = e.reason();
            }
            MATFile::setBatchWriteStepHook(nullptr);
            if (!changed) break;
        }
        if (!changed) {
            // The batch has fewer steps than k.
            EXPECT_TRUE(failure.empty()) << failure << ": " << reason;
            out.close();
            break;
        }
        if (failure.empty()) {
            out.endSequentialMatrixWrite<double>();
            out.close();
            expectEveryColumn(file, scenario.rows, written);
            continue;
        }
        EXPECT_EQ(failure, "Failed to write");
        EXPECT_EQ(reason, kChangedFromOutside);
        EXPECT_FALSE(out.isOpen());

        const std::string left = fileContent(file);
        const double value = 1.0;
        EXPECT_THROW(out.writePartialColumn<double>(&value, 0, 1), matfile::MATFileError);
        out.flushSequentialColumns();
        EXPECT_THROW(out.endSequentialMatrixWrite<double>(), matfile::MATFileError);
        out.close();
        EXPECT_EQ(fileContent(file), left);
    }
    EXPECT_GT(k, 3) << "the batch took fewer steps than expected";
}

// A batch of 5-row columns is 40 bytes a column: the first batch creates
// the reserve, later ones are positioned writes, from the 128th batch on
// small ones are stored through the mapping, and a large one grows the
// reserve.
const Scenario kScenarios[] = {
    {"first", 5, {}, 3},
    {"positioned", 5, {3}, 200},
    {"stored", 5, std::vector<int32_t>(130, 1), 2},
    {"growing", 5, {3}, 5000},
};
const Change kChanges[] = {
    {"emptied", 0},
    {"cut_to_the_head", -1},
    {"cut_inside_the_columns", -2},
    {"overwritten", 0, true},
};

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Scenario& scenario : kScenarios)
        for (const Change& change : kChanges) cases.push_back({scenario, change});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Batches, ChangeAtEveryStep, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.scenario.name) + "_" + info.param.change.name;
                         });

}  // namespace
