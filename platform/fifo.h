// Private FIFOs (named pipes) on POSIX: creation that refuses anything at
// the path but a FIFO of this user that nobody else may read or write,
// opening either end without waiting, byte-level reads and writes that
// never wait, and the lock file by which one process claims a pair of them.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

enum class FifoCreation {
    Created,   // made here with mode 0600: remove it when done
    Existing,  // a FIFO of this user, closed to group and others, was already there
    Refused,   // something else is at the path, or mkfifo failed
};

// Makes sure a private FIFO of this user exists at path; never follows a
// link.
FifoCreation createPrivateFifo(const std::string& path);

// Opens the read end without waiting for a writer; reads on it do not
// block. -1 on failure, or when the opened file is not a private FIFO of
// this user.
int openFifoReadEnd(const std::string& path);

// Opens the write end when a reader is there; writes on it do not block.
// -1 with errno ENXIO while nobody reads the FIFO; -1 on other failures too.
int tryOpenFifoWriteEnd(const std::string& path);

// Bytes that a read would return at once (0 on failure).
size_t fifoBytesWaiting(int fd);

// True when a writer has opened the FIFO since the read end above was
// opened and none has it open any more: someone came and left (whatever
// it wrote is still there to read).
bool fifoWriterHasLeft(int fd);

enum class FifoRead {
    Data,        // count bytes were read
    NoWriter,    // end of file: no writer has the FIFO open
    NothingYet,  // a writer is there, no bytes yet
    Failed,
};

// One read of at most capacity bytes from a read end opened above.
FifoRead readFifo(int fd, char* buffer, size_t capacity, size_t& count);

enum class FifoWrite {
    Written,   // the FIFO took count bytes, perhaps fewer than offered
    Full,      // the reader has not made room yet: nothing was written
    NoReader,  // nobody has the FIFO open for reading any more
    Failed,
};

// One write of at most size bytes to a write end opened above; never waits.
FifoWrite writeFifo(int fd, const char* bytes, size_t size, size_t& count);

// Claims path for this process: an exclusive lock on a private file of
// this user there (made with mode 0600 when missing, never through a
// link), held until releaseLockFile. -1 when another process holds the
// lock, or something else is at the path.
int claimLockFile(const std::string& path);

// Removes the claimed file, then gives up the lock.
void releaseLockFile(const std::string& path, int fd);

// Closes fd; false when the system reports a failure.
bool closeDescriptor(int fd);

// Removes the file at path; false on failure.
bool removeFile(const std::string& path);

}  // namespace platform
