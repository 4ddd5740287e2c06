// The built simulators when the head of the result file cannot be written:
// a file-size limit of 0 bytes or one byte short of the end of each head
// record ("Aclass", "name", "description", "dataInfo", "data_1" and the
// header of "data_2"), and a full disk. The run ends with status 1, the
// failure's own text, a line naming the file and the system's reason, and
// no file that cannot be loaded: the old file of that name, cut when the
// run opened it, is gone. A limit at the end of the head leaves a loadable
// file without rows, and a full disk a device that is not removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/files/raw_mat_records.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/independent_reader.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/simulator_units.h"

namespace {

// Where a limit ends the file: one byte short of the end of a head record
// (the header of "data_2" for the last), or at 0 bytes (record -1), or at
// the end of the head itself (shortBy 0).
struct HeadPoint {
    const char* name;
    int record;
    int shortBy;
    const char* failure;

    bool breaksOffTheHead() const { return record < 0 || shortBy > 0; }
};

const HeadPoint kHeadPoints[] = {
    {"nothing", -1, 0, "Unable to write matrix data"},
    {"Aclass", 0, 1, "Unable to write matrix data"},
    {"name", 1, 1, "Unable to write matrix data"},
    {"description", 2, 1, "Unable to write matrix data"},
    {"dataInfo", 3, 1, "Unable to write matrix data"},
    {"data_1", 4, 1, "Unable to write matrix data"},
    {"data_2_header", 5, 1, "Failed to write matrix header"},
    {"whole_head", 5, 0, "Failed to write"},
};

struct HeadCase {
    SimulatorUnit unit;
    HeadPoint point;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.unit << "_" << c.point.name; }

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// The end of each head record of the unit's result file, the header of
// "data_2" last, from an undisturbed run; also left as the old file that a
// failing run replaces.
struct Reference {
    std::string file;
    std::vector<long> headEnds;
};

Reference referenceOf(const SimulatorUnit& unit, const std::string& directory) {
    Reference reference;
    const std::string init = writeExampleInitFile(unit, directory, "reference.sim", {}, {});
    reference.file = directory + "/reference.mat";
    const ProcessResult run =
        runProcess(builtExecutable(unit.executable), {"-f", init, "-r", reference.file}, directory);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    long at = 0;
    for (const raw_mat::Record& record : raw_mat::readRecords(reference.file)) {
        const long headerEnd = at + 20 + record.namlen;
        if (record.name == "data_2") {
            reference.headEnds.push_back(headerEnd);
            break;
        }
        at = headerEnd + static_cast<long>(record.data.size());
        reference.headEnds.push_back(at);
    }
    EXPECT_EQ(reference.headEnds.size(), 6u);
    return reference;
}

class ResultFileHead : public ::testing::TestWithParam<HeadCase> {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string directory;
};

TEST_P(ResultFileHead, ALimitNamesTheReasonAndLeavesNoUnloadableFile) {
    const SimulatorUnit& unit = GetParam().unit;
    const HeadPoint& point = GetParam().point;
    const Reference reference = referenceOf(unit, directory);
    ASSERT_EQ(reference.headEnds.size(), 6u);
    const long limit = point.record < 0 ? 0 : reference.headEnds[static_cast<size_t>(point.record)] - point.shortBy;
    SCOPED_TRACE("limit " + std::to_string(limit));

    const std::string init = writeExampleInitFile(unit, directory, "init.sim", {}, {});
    const std::string result = directory + "/result.mat";
    copyFile(reference.file, result);
    const ProcessResult run =
        runProcessWithFileSizeLimit(builtExecutable(unit.executable), {"-f", init, "-r", result}, directory, limit, 60);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    const std::string named = std::string(point.failure) + "\n[error]: Could not write the result file " + result +
                              ": File too large\n";
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;

    if (point.breaksOffTheHead()) {
        EXPECT_NE(run.err.find(named + "[error]: Allocating result data structures\n"), std::string::npos) << run.err;
        EXPECT_FALSE(exists(result)) << "a head that breaks off is left";
        return;
    }
    // The head complete, the first row meets the limit: all six matrices,
    // no row, and scipy loads it.
    const ResultFileContents contents = readResultFile(result);
    EXPECT_TRUE(contents.rows.empty());
    const std::string python = pythonWithScipy();
    ASSERT_FALSE(python.empty()) << "scipy is needed (python3-scipy)";
    const ProcessResult loaded = runProcess(
        python, {"-c", "import sys, scipy.io; m = scipy.io.loadmat(sys.argv[1]); assert m['data_2'].shape[1] == 0",
                 result});
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
}

std::vector<HeadCase> headCases() {
    std::vector<HeadCase> cases;
    for (const SimulatorUnit& unit : {kUnitA, kUnitB})
        for (const HeadPoint& point : kHeadPoints) cases.push_back({unit, point});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SizeLimits, ResultFileHead, ::testing::ValuesIn(headCases()),
                         [](const ::testing::TestParamInfo<HeadCase>& info) {
                             return std::string(info.param.unit.executable) + "_" + info.param.point.name;
                         });

// A device that takes no byte: the reason named, the device left alone.
TEST(ResultFileFullDisk, AFullDeviceIsNamedAndNotRemoved) {
    const std::string directory = makeTemporaryDirectory();
    const std::string init = writeExampleInitFile(directory, "init.sim", {}, {});
    const ProcessResult run = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", "/dev/full"}, directory);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Unable to write matrix data\n[error]: Could not write the result file /dev/full: No space "
                           "left on device\n[error]: Allocating result data structures\n"),
              std::string::npos)
        << run.err;
    struct stat device {};
    EXPECT_TRUE(stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode));
    std::system(("rm -rf '" + directory + "'").c_str());
}

// A disk with 4 KiB free (a file system of one page, where the root user
// may mount one): the head breaks off and is removed; with 64 KiB free the
// head fits and the rows that fit stay, loadable.
class ResultFileSmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        directory = makeTemporaryDirectory();
        disk = directory + "/disk";
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    }
    void TearDown() override {
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
        std::system(("rm -rf '" + directory + "'").c_str());
    }
    bool mountDisk(const char* size) {
        if (geteuid() != 0) return false;
        mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        return mounted;
    }

    std::string directory, disk;
    bool mounted = false;
};

TEST_F(ResultFileSmallDisk, AFullDiskNamesTheReason) {
    const std::string init = writeExampleInitFile(directory, "init.sim", {}, {});
    const std::string result = disk + "/result.mat";
    if (!mountDisk("4k")) GTEST_SKIP() << "no small file system to mount (needs root); the size limits cover the path";
    ProcessResult run = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("[error]: Could not write the result file " + result +
                           ": No space left on device\n[error]: Allocating result data structures\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists(result));

    ASSERT_EQ(umount2(disk.c_str(), 0), 0);
    mounted = false;
    ASSERT_TRUE(mountDisk("64k"));
    run = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", result}, directory);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Failed to write\n[error]: Could not write the result file " + result +
                           ": No space left on device\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(readResultFile(result).rows.empty());
}

}  // namespace
