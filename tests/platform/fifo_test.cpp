// Private FIFOs: what is accepted at a name, and the non-blocking opens
// and reads that tell whether the other end is there.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fifo.h"
#include "tests/fixtures/example_init_file.h"

namespace {

// These tests run the private FIFO functions against real names in a temporary directory that is
// made for each case and removed after it. The first case checks which existing names are
// accepted. The second takes one FIFO through its states in order (no reader, no writer, idle
// writer, data, writer gone), so each step relies on the descriptors the earlier ones left open or
// closed.
class Fifo : public ::testing::Test {
protected:
    void SetUp() override {
        dir = makeTemporaryDirectory();
        path = dir + "/pipe";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string dir, path;
};

TEST_F(Fifo, OnlyAFifoOfThisUserIsAcceptedAtTheName) {
    EXPECT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Created);
    struct stat status {};
    // lstat does not follow links, so this is the mode of the entry at the name itself.
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Existing);

    const std::string file = dir + "/file", link = dir + "/link", folder = dir + "/folder";
    std::ofstream(file) << "x";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& taken : {file, link, folder, dir + "/missing/pipe"})
        EXPECT_EQ(platform::createPrivateFifo(taken), platform::FifoCreation::Refused) << taken;
    // The link leads to the real FIFO, so the refusal concerns the link and not its target.
    EXPECT_EQ(platform::openFifoReadEnd(link), -1);
    EXPECT_EQ(platform::openFifoReadEnd(file), -1);
}

TEST_F(Fifo, OpensAndReadsTellWhetherTheOtherEndIsThere) {
    ASSERT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Created);
    // A non-blocking open for writing fails with ENXIO while nobody reads, so this must precede
    // opening the read end.
    EXPECT_EQ(platform::tryOpenFifoWriteEnd(path), -1);
    EXPECT_EQ(errno, ENXIO);

    const int readEnd = platform::openFifoReadEnd(path);
    ASSERT_GE(readEnd, 0);
    char buffer[16];
    size_t count = 0;
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);

    const int writeEnd = platform::tryOpenFifoWriteEnd(path);
    ASSERT_GE(writeEnd, 0);
    EXPECT_EQ(fcntl(writeEnd, F_GETFL) & O_NONBLOCK, 0) << "writes block";
    // An open but silent writer gives NothingYet, where the same read gave NoWriter before.
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NothingYet);
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), 0u);
    // The third byte is a zero, so the length is passed explicitly and the comparison below uses
    // count.
    ASSERT_TRUE(platform::writeAll(writeEnd, "ab\0", 3));
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), 3u);
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::Data);
    EXPECT_EQ(std::string(buffer, count), std::string("ab\0", 3));

    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);
    EXPECT_TRUE(platform::closeDescriptor(readEnd));
    EXPECT_TRUE(platform::removeFile(path));
    EXPECT_FALSE(platform::removeFile(path));
}

}  // namespace
