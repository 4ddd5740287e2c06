// Private FIFOs on POSIX: mkfifo 0600, lstat and O_NOFOLLOW so that a file
// or link someone else placed at the name is never used.
#include "platform/fifo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Creates, opens, reads and writes named pipes that belong to the current user. Both open
// functions pass their descriptor through keepIfOwnFifo, which closes it unless it is such a pipe.
// The read end stays non-blocking, which readFifo needs to report NothingYet, while the write end
// is switched to blocking for writeAll.
constexpr mode_t kPrivateFifoMode = 0600;

bool isOwnFifo(const struct stat& status) { return S_ISFIFO(status.st_mode) && status.st_uid == geteuid(); }

// The opened file must be what the name showed: a FIFO of this user.
int keepIfOwnFifo(int fd) {
    // errno from the failed open is left alone, so ENXIO reaches the caller of
    // tryOpenFifoWriteEnd.
    if (fd < 0) return -1;
    struct stat status {};
    // Checks the descriptor and not the path, because the name could be pointed at another file
    // between a check and the open.
    if (fstat(fd, &status) != 0 || !isOwnFifo(status)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EPERM;
        return -1;
    }
    return fd;
}

}  // namespace

FifoCreation createPrivateFifo(const std::string& path) {
    if (mkfifo(path.c_str(), kPrivateFifoMode) == 0) return FifoCreation::Created;
    if (errno != EEXIST) return FifoCreation::Refused;
    struct stat status {};
    // lstat looks at a link itself, so a symbolic link is refused even if it leads to a FIFO of
    // this user.
    if (lstat(path.c_str(), &status) != 0 || !isOwnFifo(status)) return FifoCreation::Refused;
    return FifoCreation::Existing;
}

int openFifoReadEnd(const std::string& path) {
    return keepIfOwnFifo(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

int tryOpenFifoWriteEnd(const std::string& path) {
    // O_NONBLOCK makes the open fail at once when there is no reader; without it the call would
    // wait for one.
    const int fd = keepIfOwnFifo(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

size_t fifoBytesWaiting(int fd) {
    int count = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<size_t>(count);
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

// Expects a blocking descriptor, since a full pipe would otherwise end in EAGAIN and false.
// SIGPIPE must be ignored for a vanished reader to show up as a failed write. Size 0 succeeds on a
// valid fd without writing.
bool writeAll(int fd, const char* bytes, size_t size) {
    if (fd < 0) return false;
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool closeDescriptor(int fd) { return close(fd) == 0; }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace platform
