// Private FIFOs on POSIX: mkfifo 0600, lstat and O_NOFOLLOW so that a file
// or link someone else placed at the name is never used, and nothing that
// another user may read or write is accepted; O_NONBLOCK on both ends so
// that the application can never hold up the process; flock for the
// claims; device and inode to tell a name's file from one that replaced it.
#include "platform/fifo.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const size_t kAtomicFifoWrite = PIPE_BUF;

namespace {

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kGroupOrOthersAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
// A claim races only with a holder that removes the file as it ends.
constexpr int kLockAttempts = 3;

bool isPrivate(const struct stat& status) {
    return status.st_uid == geteuid() && (status.st_mode & kGroupOrOthersAccess) == 0;
}

bool isPrivateFifo(const struct stat& status) { return S_ISFIFO(status.st_mode) && isPrivate(status); }

FileIdentity identityFrom(const struct stat& status) { return FileIdentity{status.st_dev, status.st_ino}; }

// The opened file must be what the name showed: a private FIFO of this user.
int keepIfPrivateFifo(int fd) {
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !isPrivateFifo(status)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool identityAt(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return false;
    identity = identityFrom(status);
    return true;
}

}  // namespace

bool identityOf(int fd, FileIdentity& identity) {
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) return false;
    identity = identityFrom(status);
    return true;
}

FifoCreation createPrivateFifo(const std::string& path, FileIdentity& identity) {
    const bool created = mkfifo(path.c_str(), kPrivateMode) == 0;
    if (!created && errno != EEXIST) return FifoCreation::Refused;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !isPrivateFifo(status)) return FifoCreation::Refused;
    identity = identityFrom(status);
    return created ? FifoCreation::Created : FifoCreation::Existing;
}

int holdFile(const std::string& path, FileIdentity& identity) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && identityOf(fd, identity)) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

void releaseWaitingReaders(int held) {
    if (held < 0) return;
    // The held file itself, whatever its name shows by now.
    const std::string opened = "/proc/self/fd/" + std::to_string(held);
    const int fd = open(opened.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
}

int replaceWithNewFifo(const std::string& path, const FileIdentity& expected, FileIdentity& made) {
    const std::string sibling = path + ".new" + std::to_string(getpid());
    if (mkfifo(sibling.c_str(), kPrivateMode) != 0) return -1;
    const int held = holdFile(sibling, made);
    FileIdentity named;
    if (held >= 0 && identityAt(path, named) && named == expected && rename(sibling.c_str(), path.c_str()) == 0)
        return held;
    unlink(sibling.c_str());
    if (held >= 0) close(held);
    return -1;
}

int openFifoReadEnd(const std::string& path) {
    return keepIfPrivateFifo(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

int tryOpenFifoWriteEnd(const std::string& path) {
    return keepIfPrivateFifo(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

size_t fifoBytesWaiting(int fd) {
    int count = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
}

size_t fifoCapacity(int fd) {
    const int size = fd < 0 ? -1 : fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

bool fifoWriterHasLeft(int fd) {
    pollfd state{fd, POLLIN, 0};
    return fd >= 0 && poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
}

FifoLook lookAtFifos(int readEnd, int writeEnd) {
    // poll passes over a negative descriptor.
    pollfd ends[2] = {{readEnd, POLLIN, 0}, {writeEnd, 0, 0}};
    FifoLook look;
    if (poll(ends, 2, 0) <= 0) return look;
    look.dataWaiting = (ends[0].revents & POLLIN) != 0;
    look.readerLeft = (ends[1].revents & POLLERR) != 0;
    return look;
}

bool waitForFifoReaderToLeave(int fd, int milliseconds) {
    // No events asked for: only the error of a write end without reader
    // ends the wait.
    pollfd state{fd, 0, 0};
    return fd >= 0 && poll(&state, 1, milliseconds) == 1 && (state.revents & POLLERR) != 0;
}

FifoRead readFifo(int fd, char* buffer, size_t capacity, size_t& count) {
    count = 0;
    ssize_t n;
    do {
        n = read(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return FifoRead::Data;
    }
    // A FIFO that no writer has opened yet also reads as end of file, so NoWriter does not prove
    // that a writer has left.
    if (n == 0) return FifoRead::NoWriter;
    return errno == EAGAIN || errno == EWOULDBLOCK ? FifoRead::NothingYet : FifoRead::Failed;
}

FifoWrite writeFifo(int fd, const char* bytes, size_t size, size_t& count) {
    count = 0;
    if (fd < 0) return FifoWrite::Failed;
    ssize_t n;
    do {
        n = write(fd, bytes, size);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
        count = static_cast<size_t>(n);
        return FifoWrite::Written;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return FifoWrite::Full;
    return errno == EPIPE ? FifoWrite::NoReader : FifoWrite::Failed;
}

bool lockExclusively(int fd) { return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0; }

int claimLockFile(const std::string& path, FileIdentity& identity) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
        if (fd < 0) return -1;
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !isPrivate(opened) || !lockExclusively(fd)) {
            close(fd);
            return -1;
        }
        // The previous holder may have removed the file between our open
        // and our lock: only a lock on the file the name still shows counts.
        FileIdentity named;
        identity = identityFrom(opened);
        if (identityAt(path, named) && named == identity) return fd;
        close(fd);
    }
    return -1;
}

void releaseLockFile(const std::string& path, int fd, const FileIdentity& identity) {
    removeIfSameFile(path, identity);
    close(fd);
}

bool closeDescriptor(int fd) { return close(fd) == 0; }

bool removeIfSameFile(const std::string& path, const FileIdentity& identity) {
    // Between the look and the removal only a process of this user could
    // swap the name (the temporary directory is sticky).
    FileIdentity named;
    return identityAt(path, named) && named == identity && unlink(path.c_str()) == 0;
}

}  // namespace platform
