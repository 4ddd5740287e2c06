// Private FIFOs: what is accepted at a name, the non-blocking opens and
// reads that tell whether the other end is there, writes that never wait
// and are taken whole, locks on opened FIFOs, the lock file that claims a
// name for one process, a FIFO renewed under its name, and removal of a
// name only while it shows the same file.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    platform::FileIdentity identity;
};

TEST_F(Fifo, OnlyAFifoOfThisUserIsAcceptedAtTheName) {
    EXPECT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Existing);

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
        EXPECT_EQ(platform::createPrivateFifo(taken, identity), platform::FifoCreation::Refused) << taken;
    for (const std::string& taken : open) {
        EXPECT_EQ(platform::createPrivateFifo(taken, identity), platform::FifoCreation::Refused) << taken;
        EXPECT_EQ(platform::openFifoReadEnd(taken), -1) << taken;
    }
    EXPECT_EQ(platform::openFifoReadEnd(link), -1);
    EXPECT_EQ(platform::openFifoReadEnd(file), -1);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    EXPECT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Existing)
        << "execute bits give no access";
}

TEST_F(Fifo, OpensAndReadsTellWhetherTheOtherEndIsThere) {
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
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
    EXPECT_FALSE(platform::lookAtFifos(readEnd, -1).dataWaiting);
    EXPECT_FALSE(platform::fifoWriterHasLeft(readEnd));
    ASSERT_EQ(platform::writeFifo(writeEnd, "ab\0", 3, count), platform::FifoWrite::Written);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(platform::fifoBytesWaiting(readEnd), 3u);
    EXPECT_TRUE(platform::lookAtFifos(readEnd, writeEnd).dataWaiting);
    EXPECT_FALSE(platform::lookAtFifos(readEnd, writeEnd).readerLeft);
    EXPECT_FALSE(platform::fifoWriterHasLeft(readEnd)) << "the writer is still there";
    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
    EXPECT_TRUE(platform::fifoWriterHasLeft(readEnd));
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::Data);
    EXPECT_EQ(std::string(buffer, count), std::string("ab\0", 3));
    EXPECT_EQ(platform::readFifo(readEnd, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);
    EXPECT_TRUE(platform::closeDescriptor(readEnd));
    EXPECT_TRUE(platform::removeIfSameFile(path, identity));
    EXPECT_FALSE(platform::removeIfSameFile(path, identity));
}

// A reader that does not read never holds up a write: the FIFO takes what
// fits, then nothing; a reader that has gone is told apart.
TEST_F(Fifo, WritesNeverWait) {
    platform::ignoreWriteFailureSignals();  // as the simulators do
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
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

// A write of at most the atomic size goes in whole or not at all, however
// full the FIFO; an empty FIFO takes its whole capacity in one write.
TEST_F(Fifo, WritesAreTakenWholeUpToTheAtomicSizeAndIntoAnEmptyFifo) {
    platform::ignoreWriteFailureSignals();
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    const int readEnd = platform::openFifoReadEnd(path);
    const int writeEnd = platform::tryOpenFifoWriteEnd(path);
    ASSERT_GE(writeEnd, 0);
    const size_t capacity = platform::fifoCapacity(writeEnd);
    ASSERT_GE(capacity, platform::kAtomicFifoWrite);
    const std::string whole(capacity, 'w');
    size_t count = 0;
    ASSERT_EQ(platform::writeFifo(writeEnd, whole.data(), whole.size(), count), platform::FifoWrite::Written);
    EXPECT_EQ(count, capacity);
    EXPECT_EQ(platform::fifoBytesWaiting(writeEnd), capacity) << "seen from the write end too";

    // Room made by the reader in odd amounts: every write is all or nothing.
    const std::string atomic(platform::kAtomicFifoWrite, 'a');
    char buffer[1500];
    for (int round = 0; round < 200; ++round) {
        size_t taken = 0;
        platform::readFifo(readEnd, buffer, 1 + (round * 677) % sizeof buffer, taken);
        const size_t size = 1 + (round * 1931) % atomic.size();
        const platform::FifoWrite result = platform::writeFifo(writeEnd, atomic.data(), size, count);
        ASSERT_TRUE(result == platform::FifoWrite::Full || (result == platform::FifoWrite::Written && count == size))
            << "round " << round << ": " << count << " of " << size;
    }
    EXPECT_TRUE(platform::closeDescriptor(readEnd));
    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
}

// A write end tells when its reader has gone, also to a wait that is under
// way when it goes.
TEST_F(Fifo, AWriteEndTellsThatItsReaderHasLeft) {
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    const int readEnd = platform::openFifoReadEnd(path);
    const int writeEnd = platform::tryOpenFifoWriteEnd(path);
    ASSERT_GE(writeEnd, 0);
    EXPECT_FALSE(platform::lookAtFifos(-1, writeEnd).readerLeft);
    EXPECT_FALSE(platform::waitForFifoReaderToLeave(writeEnd, 20));
    std::thread leaving([readEnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::closeDescriptor(readEnd);
    });
    EXPECT_TRUE(platform::waitForFifoReaderToLeave(writeEnd, 60000));
    leaving.join();
    EXPECT_TRUE(platform::lookAtFifos(-1, writeEnd).readerLeft);
    EXPECT_TRUE(platform::closeDescriptor(writeEnd));
}

// The lock on an opened FIFO has one holder; a name is removed only while
// it shows the file it was taken for, not one that replaced it.
TEST_F(Fifo, LocksOnOpenedFifosAndRemovalOfTheSameFileOnly) {
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    const int first = platform::openFifoReadEnd(path);
    const int second = platform::openFifoReadEnd(path);
    EXPECT_TRUE(platform::lockExclusively(first));
    EXPECT_FALSE(platform::lockExclusively(second));
    platform::FileIdentity opened;
    ASSERT_TRUE(platform::identityOf(second, opened));
    EXPECT_EQ(opened, identity);

    // Removed by someone else and made anew: the new FIFO stays.
    ASSERT_EQ(unlink(path.c_str()), 0);
    platform::FileIdentity renewed;
    ASSERT_EQ(platform::createPrivateFifo(path, renewed), platform::FifoCreation::Created);
    EXPECT_NE(renewed, identity);
    EXPECT_FALSE(platform::removeIfSameFile(path, identity));
    EXPECT_TRUE(platform::removeIfSameFile(path, renewed));
    EXPECT_TRUE(platform::closeDescriptor(first));
    EXPECT_TRUE(platform::lockExclusively(second)) << "the lock went with its holder";
    EXPECT_TRUE(platform::closeDescriptor(second));

    // A lock file replaced under its holder: the replacement stays.
    const std::string lock = dir + "/id.lock";
    platform::FileIdentity claimed;
    const int holder = platform::claimLockFile(lock, claimed);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(unlink(lock.c_str()), 0);
    std::ofstream(lock) << "replacement";
    platform::releaseLockFile(lock, holder, claimed);
    struct stat status {};
    EXPECT_EQ(lstat(lock.c_str(), &status), 0);
}

// A FIFO renewed under its name: those who have the old one open keep it
// and its bytes, whoever opens the name gets the new, empty one; a name
// that shows another file is left alone. A held file keeps its device and
// inode to itself after its name is gone.
TEST_F(Fifo, AFifoRenewedUnderItsNameAndAHeldFile) {
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    const int oldReader = platform::openFifoReadEnd(path);
    const int oldWriter = platform::tryOpenFifoWriteEnd(path);
    size_t count = 0;
    ASSERT_EQ(platform::writeFifo(oldWriter, "old", 3, count), platform::FifoWrite::Written);

    platform::FileIdentity renewed;
    const int held = platform::replaceWithNewFifo(path, identity, renewed);
    ASSERT_GE(held, 0);
    EXPECT_NE(renewed, identity);
    platform::FileIdentity named;
    ASSERT_EQ(platform::createPrivateFifo(path, named), platform::FifoCreation::Existing);
    EXPECT_EQ(named, renewed);
    const int newReader = platform::openFifoReadEnd(path);
    char buffer[8];
    EXPECT_EQ(platform::readFifo(newReader, buffer, sizeof buffer, count), platform::FifoRead::NoWriter);
    ASSERT_EQ(platform::readFifo(oldReader, buffer, sizeof buffer, count), platform::FifoRead::Data);
    EXPECT_EQ(std::string(buffer, count), "old");

    platform::FileIdentity unused;
    EXPECT_EQ(platform::replaceWithNewFifo(path, identity, unused), -1) << "the name shows another FIFO";
    EXPECT_EQ(platform::createPrivateFifo(path, named), platform::FifoCreation::Existing);
    EXPECT_EQ(named, renewed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no sibling name left";

    // Held, the renewed FIFO's inode is not taken by a FIFO made anew at
    // the name once it is removed.
    ASSERT_EQ(unlink(path.c_str()), 0);
    platform::FileIdentity remade;
    ASSERT_EQ(platform::createPrivateFifo(path, remade), platform::FifoCreation::Created);
    EXPECT_NE(remade, renewed);
    EXPECT_FALSE(platform::removeIfSameFile(path, renewed));
    for (const int fd : {oldReader, oldWriter, newReader, held}) EXPECT_TRUE(platform::closeDescriptor(fd));
}

// A reader waiting in a blocking open of a held FIFO is let go and finds
// the end of the data.
TEST_F(Fifo, AReaderWaitingToOpenAHeldFifoIsLetGo) {
    ASSERT_EQ(platform::createPrivateFifo(path, identity), platform::FifoCreation::Created);
    platform::FileIdentity heldFile;
    const int held = platform::holdFile(path, heldFile);
    ASSERT_GE(held, 0);
    EXPECT_EQ(heldFile, identity);
    std::promise<ssize_t> readResult;
    std::future<ssize_t> result = readResult.get_future();
    std::thread reader([this, &readResult] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        readResult.set_value(fd < 0 ? -2 : read(fd, &byte, 1));
        if (fd >= 0) close(fd);
    });
    // Until the reader waits in its open: before that there is nobody to
    // let go.
    for (int tries = 0; tries < 10000 && result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;
         ++tries)
        platform::releaseWaitingReaders(held);
    const bool letGo = result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!letGo) close(open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY));
    reader.join();
    EXPECT_TRUE(letGo);
    EXPECT_EQ(result.get(), 0) << "end of file";
    EXPECT_TRUE(platform::closeDescriptor(held));
}

// One holder at a time; the file goes with the holder; only a private
// regular file of this user, never through a link, is taken.
TEST_F(Fifo, ALockFileHasOneHolderAtATime) {
    const std::string lock = dir + "/id.lock";
    platform::FileIdentity firstClaim, otherClaim;
    const int first = platform::claimLockFile(lock, firstClaim);
    ASSERT_GE(first, 0);
    struct stat status {};
    ASSERT_EQ(lstat(lock.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::claimLockFile(lock, otherClaim), -1);
    platform::releaseLockFile(lock, first, firstClaim);
    EXPECT_NE(lstat(lock.c_str(), &status), 0);

    // A file left by a holder that was killed is taken over.
    std::ofstream(lock) << "";
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    const int second = platform::claimLockFile(lock, otherClaim);
    EXPECT_GE(second, 0);
    platform::releaseLockFile(lock, second, otherClaim);

    const std::string shared = dir + "/shared.lock", link = dir + "/link.lock", fifo = dir + "/fifo.lock";
    std::ofstream(shared) << "";
    ASSERT_EQ(chmod(shared.c_str(), 0644), 0);
    ASSERT_EQ(symlink(lock.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& taken : {shared, link, fifo})
        EXPECT_EQ(platform::claimLockFile(taken, otherClaim), -1) << taken;
    EXPECT_NE(lstat(lock.c_str(), &status), 0) << "nothing made through the link";
}

}  // namespace
