// The pipe operations of the message channel over two FIFOs in /tmp. Reads
// are split at NULs into a queue, so several messages written at once are
// still served one at a time.
#include "server/simulation_message_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/fifo.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

namespace {

// The system's temporary directory and the channel's fixed word.
const std::string pipeBaseName = "/tmp/orlith";

constexpr size_t kMessageReadSize = 4000;
constexpr uint64_t kConnectPollMilliseconds = 10;

int serverReplyPipe = -1;
int serverCommandPipe = -1;

// Paths of the FIFOs made by this process, removed when the channel closes.
std::string createdReplyPath;
std::string createdCommandPath;

std::deque<std::string> pendingMessages;

bool removalAtExitRegistered = false;

// False when the FIFO could not be made; notes a FIFO made here.
bool createPipe(const std::string& path, std::string& createdPath) {
    const platform::FifoCreation creation = platform::createPrivateFifo(path);
    if (creation == platform::FifoCreation::Created) createdPath = path;
    return creation != platform::FifoCreation::Refused;
}

// Both waits end early on a stop request (the console interrupt), which the
// run then honours at its first row.
bool waitForReplyReader(const std::string& path) {
    while (userTermination == 0) {
        serverReplyPipe = platform::tryOpenFifoWriteEnd(path);
        if (serverReplyPipe >= 0) return true;
        if (errno != ENXIO) return false;
        platform::sleepMilliseconds(kConnectPollMilliseconds);
    }
    return false;
}

bool waitForCommandWriter() {
    char buffer[kMessageReadSize];
    while (userTermination == 0) {
        size_t count = 0;
        switch (platform::readFifo(serverCommandPipe, buffer, sizeof buffer, count)) {
        case platform::FifoRead::Data: queueMessages(buffer, count, pendingMessages); return true;
        case platform::FifoRead::NothingYet: return true;
        case platform::FifoRead::NoWriter: platform::sleepMilliseconds(kConnectPollMilliseconds); break;
        case platform::FifoRead::Failed: return false;
        }
    }
    return false;
}

void closePipe(int& fd) {
    if (fd < 0) return;
    if (!platform::closeDescriptor(fd)) sim_error() << "Internal error closing named pipe handle " << std::endl;
    fd = -1;
}

void removeCreated(std::string& path) {
    if (!path.empty()) platform::removeFile(path);
    path.clear();
}

void removeCreatedFifos() {
    removeCreated(createdCommandPath);
    removeCreated(createdReplyPath);
}

char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

std::string commandPipePath(const std::string& pipeId) { return pipeBaseName + pipeId + "_srv_cmd"; }

std::string replyPipePath(const std::string& pipeId) { return pipeBaseName + pipeId + "_srv_reply"; }

void queueMessages(const char* bytes, size_t count, std::deque<std::string>& queue) {
    size_t begin = 0;
    while (begin < count) {
        const void* nul = std::memchr(bytes + begin, '\0', count - begin);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : count;
        queue.emplace_back(bytes + begin, end - begin);
        begin = end + 1;
    }
}

int initializeMessageServer(const std::string& pipeId) {
    // A job that ends the process on its way (an unusable init file) leaves
    // no FIFO behind either.
    if (!removalAtExitRegistered) removalAtExitRegistered = std::atexit(removeCreatedFifos) == 0;
    pendingMessages.clear();
    // A "/" would lead out of the temporary directory.
    if (pipeId.find('/') != std::string::npos) return -1;
    const std::string replyPath = replyPipePath(pipeId);
    if (!createPipe(replyPath, createdReplyPath)) return -1;
    const std::string commandPath = commandPipePath(pipeId);
    if (!createPipe(commandPath, createdCommandPath)) return -2;
    serverCommandPipe = platform::openFifoReadEnd(commandPath);
    if (serverCommandPipe < 0) return -2;
    if (!waitForReplyReader(replyPath) || !waitForCommandWriter()) return -3;
    return 0;
}

void finalizeMessageServer() {
    closePipe(serverCommandPipe);
    closePipe(serverReplyPipe);
    removeCreatedFifos();
    pendingMessages.clear();
}

bool hasIncommingMessage() { return !pendingMessages.empty() || platform::fifoBytesWaiting(serverCommandPipe) > 0; }

int readMessage(char** message) {
    if (pendingMessages.empty()) {
        if (serverCommandPipe < 0) return -1;
        char buffer[kMessageReadSize];
        size_t count = 0;
        switch (platform::readFifo(serverCommandPipe, buffer, sizeof buffer, count)) {
        case platform::FifoRead::Data: queueMessages(buffer, count, pendingMessages); break;
        case platform::FifoRead::NoWriter: return -2;
        case platform::FifoRead::NothingYet:
        case platform::FifoRead::Failed: return -1;
        }
    }
    *message = copyOf(pendingMessages.front());
    pendingMessages.pop_front();
    return 0;
}

int writeResponse(const char* text) {
    return platform::writeAll(serverReplyPipe, text, std::strlen(text) + 1) ? 0 : -1;
}
