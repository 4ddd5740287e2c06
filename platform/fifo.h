// Private FIFOs (named pipes) on POSIX: creation that refuses anything at
// the path but a FIFO of this user that nobody else may read or write,
// opening either end without waiting, byte-level reads and writes that
// never wait, exclusive locks on opened files, the lock file by which one
// process claims a pair of them, a FIFO renewed under its name, and removal
// of a name only while it still shows the file this process made or opened
// there.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

// The file a name or a descriptor refers to.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The file open at fd; false on failure.
bool identityOf(int fd, FileIdentity& identity);

enum class FifoCreation {
    Created,   // made here with mode 0600: remove it when done
    Existing,  // a FIFO of this user, closed to group and others, was already there
    Refused,   // something else is at the path, or mkfifo failed
};

// Makes sure a private FIFO of this user exists at path; never follows a
// link. identity: the FIFO the name shows (unless refused).
FifoCreation createPrivateFifo(const std::string& path, FileIdentity& identity);

// A descriptor that holds the file at path (never through a link) without
// opening it for reading or writing: while it is open the file stays, and
// no other file can take its device and inode. -1 on failure. identity:
// the held file.
int holdFile(const std::string& path, FileIdentity& identity);

// Opens the FIFO held by held (holdFile) for writing and closes it again:
// a reader waiting in a blocking open goes on and finds the end of the
// data. Nothing happens when nobody has the FIFO open for reading.
void releaseWaitingReaders(int held);

// Puts a new private FIFO at path in place of the file of expected, in one
// step (made under a sibling name first, then renamed over path); those
// who have the old FIFO open keep it, and nobody can open it any more.
// A descriptor that holds the new FIFO (as holdFile), or -1, and nothing
// changed, when path shows another file or the new FIFO could not be
// made. made: the new FIFO.
int replaceWithNewFifo(const std::string& path, const FileIdentity& expected, FileIdentity& made);

// Opens the read end without waiting for a writer; reads on it do not
// block. -1 on failure, or when the opened file is not a private FIFO of
// this user.
int openFifoReadEnd(const std::string& path);

// Opens the write end when a reader is there; writes on it do not block.
// -1 with errno ENXIO while nobody reads the FIFO; -1 on other failures too.
int tryOpenFifoWriteEnd(const std::string& path);

// Bytes in the FIFO not read yet, seen from either end (0 on failure).
size_t fifoBytesWaiting(int fd);

// The most bytes the FIFO holds unread (0 on failure).
size_t fifoCapacity(int fd);

// True when a writer has opened the FIFO since the read end above was
// opened and none has it open any more: someone came and left (whatever
// it wrote is still there to read).
bool fifoWriterHasLeft(int fd);

// One look at a read end and a write end (either may be -1): whether bytes
// wait to be read, and whether nobody reads the FIFO of the write end any
// more.
struct FifoLook {
    bool dataWaiting = false;
    bool readerLeft = false;
};
FifoLook lookAtFifos(int readEnd, int writeEnd);

// Waits up to milliseconds until nobody reads the FIFO of this write end
// any more; true when that happened. Returns early, false, when a signal
// interrupts the wait.
bool waitForFifoReaderToLeave(int fd, int milliseconds);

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
// A FIFO takes a write of at most kAtomicFifoWrite bytes whole or not at
// all, and a larger one whole when it holds nothing unread and the bytes
// fit its capacity.
FifoWrite writeFifo(int fd, const char* bytes, size_t size, size_t& count);
extern const size_t kAtomicFifoWrite;

// An exclusive lock on the file open at fd, held until the last
// descriptor of that opening is closed; false when another opening of the
// file holds one.
bool lockExclusively(int fd);

// Claims path for this process: an exclusive lock on a private file of
// this user there (made with mode 0600 when missing, never through a
// link), held until releaseLockFile. -1 when another process holds the
// lock, or something else is at the path. identity: the claimed file.
int claimLockFile(const std::string& path, FileIdentity& identity);

// Removes the claimed file while the name still shows it, then gives up
// the lock.
void releaseLockFile(const std::string& path, int fd, const FileIdentity& identity);

// Closes fd; false when the system reports a failure.
bool closeDescriptor(int fd);

// Removes the name when it still shows the file of identity (not one that
// replaced it); false when it does not or the removal failed.
bool removeIfSameFile(const std::string& path, const FileIdentity& identity);

}  // namespace platform
