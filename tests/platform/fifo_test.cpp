// Private FIFOs: what is accepted at a name, the non-blocking opens and
// reads that tell whether the other end is there, writes that never wait,
// and the lock file that claims a name for one process.
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "platform/fifo.h"
#include "platform/signals.h"
#include "tests/fixtures/example_init_file.h"

namespace {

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
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Existing);

    const std::string file = dir + "/file", link = dir + "/link", folder = dir + "/folder";
    std::ofstream(file) << "x";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // FIFOs of this user that group or others may read or write.
    std::vector<std::string> open;
    for (const mode_t mode : {0666, 0620, 0640, 0602, 0604}) {
        open.push_back(dir + "/open" + std::to_string(mode));
        ASSERT_EQ(mkfifo(open.back().c_str(), 0600), 0);
        ASSERT_EQ(chmod(open.back().c_str(), mode), 0);
    }
    for (const std::string& taken : {file, link, folder, dir + "/missing/pipe"})
        EXPECT_EQ(platform::createPrivateFifo(taken), platform::FifoCreation::Refused) << taken;
    for (const std::string& taken : open) {
        EXPECT_EQ(platform::createPrivateFifo(taken), platform::FifoCreation::Refused) << taken;
        EXPECT_EQ(platform::openFifoReadEnd(taken), -1) << taken;
    }
    EXPECT_EQ(platform::openFifoReadEnd(link), -1);
    EXPECT_EQ(platform::openFifoReadEnd(file), -1);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    EXPECT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Existing) << "execute bits give no access";
}

TEST_F(Fifo, OpensAndReadsTellWhetherTheOtherEndIsThere) {
    ASSERT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Created);
    EXPECT_EQ(platform::tryOpenFifoWriteEnd(path), -1);
    EXPECT_EQ(errno, ENXIO);

    const int readEnd = platform::openFifoReadEnd(path);
    ASSERT_GE(readEnd, 0);
    char buffer[16];
    size_t count = 0;
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);

    const int writeEnd = platform::tryOpenFifoWriteEnd(path);
    ASSERT_GE(writeEnd, 0);
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NothingYet);
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), 0u);
    EXPECT_FALSE(platform::fifoWriterHasLeft(readEnd));
    ASSERT_EQ(platform::writeFifo(writeEnd, "ab\0", 3, count), platform::FifoWrite::Written);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), 3u);
    EXPECT_FALSE(platform::fifoWriterHasLeft(readEnd)) << "the writer is still there";
    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
    EXPECT_TRUE(platform::fifoWriterHasLeft(readEnd));
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::Data);
    EXPECT_EQ(std::string(buffer, count), std::string("ab\0", 3));
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);
    EXPECT_TRUE(platform::closeDescriptor(readEnd));
    EXPECT_TRUE(platform::removeFile(path));
    EXPECT_FALSE(platform::removeFile(path));
}

// A reader that does not read never holds up a write: the FIFO takes what
// fits, then nothing; a reader that has gone is told apart.
TEST_F(Fifo, WritesNeverWait) {
    platform::ignoreWriteFailureSignals();  // as the simulators do
    ASSERT_EQ(platform::createPrivateFifo(path), platform::FifoCreation::Created);
    const int readEnd = platform::openFifoReadEnd(path);
    const int writeEnd = platform::tryOpenFifoWriteEnd(path);
    ASSERT_GE(writeEnd, 0);
    const std::string block(100000, 'x');
    size_t count = 0, total = 0;
    platform::FifoWrite result;
    while ((result = platform::writeFifo(writeEnd, block.data(), block.size(), count)) == platform::FifoWrite::Written)
        total += count;
    EXPECT_EQ(result, platform::FifoWrite::Full);
    EXPECT_GT(total, 0u);
    EXPECT_LT(total, block.size() * 100);
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), total);
    EXPECT_TRUE(platform::closeDescriptor(readEnd));
    EXPECT_EQ(platform::writeFifo(writeEnd, "a", 1, count), platform::FifoWrite::NoReader);
    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
}

// One holder at a time; the file goes with the holder; only a private
// regular file of this user, never through a link, is taken.
TEST_F(Fifo, ALockFileHasOneHolderAtATime) {
    const std::string lock = dir + "/id.lock";
    const int first = platform::claimLockFile(lock);
    ASSERT_GE(first, 0);
    struct stat status {};
    ASSERT_EQ(lstat(lock.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::claimLockFile(lock), -1);
    platform::releaseLockFile(lock, first);
    EXPECT_NE(lstat(lock.c_str(), &status), 0);

    // A file left by a holder that was killed is taken over.
    std::ofstream(lock) << "";
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    const int second = platform::claimLockFile(lock);
    EXPECT_GE(second, 0);
    platform::releaseLockFile(lock, second);

    const std::string shared = dir + "/shared.lock", link = dir + "/link.lock", fifo = dir + "/fifo.lock";
    std::ofstream(shared) << "";
    ASSERT_EQ(chmod(shared.c_str(), 0644), 0);
    ASSERT_EQ(symlink(lock.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& taken : {shared, link, fifo}) EXPECT_EQ(platform::claimLockFile(taken), -1) << taken;
    EXPECT_NE(lstat(lock.c_str(), &status), 0) << "nothing made through the link";
}

}  // namespace
