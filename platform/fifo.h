// Private FIFOs (named pipes) on POSIX: creation that refuses anything at
// the path but a FIFO of this user, opening either end without waiting,
// and the byte-level reads and writes over them.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

enum class FifoCreation {
    Created,   // made here with mode 0600: remove it when done
    Existing,  // a FIFO of this user was already there
    Refused,   // something else is at the path, or mkfifo failed
};

// Makes sure a FIFO of this user exists at path; never follows a link.
FifoCreation createPrivateFifo(const std::string& path);

// Opens the read end without waiting for a writer; reads on it do not
// block. -1 on failure, or when the opened file is not a FIFO of this user.
int openFifoReadEnd(const std::string& path);

// Opens the write end when a reader is there; writes on it block. -1 with
// errno ENXIO while nobody reads the FIFO; -1 on other failures too.
int tryOpenFifoWriteEnd(const std::string& path);

// Bytes that a read would return at once (0 on failure).
size_t fifoBytesWaiting(int fd);

enum class FifoRead {
    Data,        // count bytes were read
    NoWriter,    // end of file: no writer has the FIFO open
    NothingYet,  // a writer is there, no bytes yet
    Failed,
};

// One read of at most capacity bytes from a read end opened above.
FifoRead readFifo(int fd, char* buffer, size_t capacity, size_t& count);

// Writes all bytes, resuming after signals and short writes; false on
// failure (a reader that has gone away included).
bool writeAll(int fd, const char* bytes, size_t size);

// Closes fd; false when the system reports a failure.
bool closeDescriptor(int fd);

// Removes the file at path; false on failure.
bool removeFile(const std::string& path);

}  // namespace platform
