// The pipe operations of the message channel over two FIFOs in /tmp,
// claimed for this process by a lock file beside them. Reads are split at
// NULs into a queue, so several messages written at once are still served
// one at a time. Once connected, nothing here waits for the application:
// replies the reply FIFO cannot take at once are kept for later.
#include "server/simulation_message_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/fifo.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "server/message_look_schedule.h"

namespace {

// The system's temporary directory and the channel's fixed word.
const std::string pipeBaseName = "/tmp/orlith";

constexpr uint64_t kConnectPollMilliseconds = 1;
// Replies waiting for an application that does not read them, or has not
// opened the reply pipe yet; a reply that does not fit is dropped whole.
constexpr size_t kKeptReplyBytes = 65536;

int serverReplyPipe = -1;
int serverCommandPipe = -1;
int pipeIdLock = -1;
bool connected = false;

// The reply pipe of the open channel: an application that wrote and left
// before it was opened may still come back to read.
std::string replyPath;

// What this process claimed and made, given up when the channel closes.
std::string claimedLockPath;
std::string createdReplyPath;
std::string createdCommandPath;

std::deque<std::string> pendingMessages;
std::string unterminatedMessage;
std::string keptReplies;

MessageLookSchedule lookSchedule(platform::tickMicroseconds);

bool removalAtExitRegistered = false;

// False when the FIFO could not be made; notes a FIFO made here.
bool createPipe(const std::string& path, std::string& createdPath) {
    const platform::FifoCreation creation = platform::createPrivateFifo(path);
    if (creation == platform::FifoCreation::Created) createdPath = path;
    return creation != platform::FifoCreation::Refused;
}

// True once the reply pipe is open: the application has opened it to read.
bool openReplyPipe() {
    if (serverReplyPipe < 0) serverReplyPipe = platform::tryOpenFifoWriteEnd(replyPath);
    return serverReplyPipe >= 0;
}

platform::FifoRead readCommandPipe() {
    char buffer[kMessageReadSize];
    size_t count = 0;
    const platform::FifoRead result = platform::readFifo(serverCommandPipe, buffer, sizeof buffer, count);
    if (result == platform::FifoRead::Data) queueMessages(buffer, count, unterminatedMessage, pendingMessages);
    return result;
}

// Connected once the application reads the reply pipe and has the command
// pipe open (or has written into it), whichever it opened first; or once it
// has opened the command pipe and closed it again before the wait saw it,
// however quickly (what it wrote is served). Ends early on a stop request
// (a signal), which the run then honours at its first row.
bool waitForApplication() {
    while (userTermination == 0) {
        const bool replyPipeOpen = openReplyPipe();
        if (!replyPipeOpen && errno != ENXIO) return false;
        if (platform::fifoWriterHasLeft(serverCommandPipe)) return true;
        if (replyPipeOpen) {
            switch (readCommandPipe()) {
            case platform::FifoRead::Data:
            case platform::FifoRead::NothingYet: return true;
            case platform::FifoRead::NoWriter: break;
            case platform::FifoRead::Failed: return false;
            }
        }
        platform::sleepMilliseconds(kConnectPollMilliseconds);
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

// The FIFOs go before the claim, so that no other simulator ever finds
// them while it holds the id.
void leaveNothingBehind() {
    removeCreated(createdCommandPath);
    removeCreated(createdReplyPath);
    if (pipeIdLock >= 0) platform::releaseLockFile(claimedLockPath, pipeIdLock);
    pipeIdLock = -1;
    claimedLockPath.clear();
}

void forgetTraffic() {
    pendingMessages.clear();
    unterminatedMessage.clear();
    keptReplies.clear();
    lookSchedule.reset();
}

char* copyOf(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

std::string commandPipePath(const std::string& pipeId) { return pipeBaseName + pipeId + "_srv_cmd"; }

std::string replyPipePath(const std::string& pipeId) { return pipeBaseName + pipeId + "_srv_reply"; }

std::string pipeLockPath(const std::string& pipeId) { return pipeBaseName + pipeId + ".lock"; }

void queueMessages(const char* bytes, size_t count, std::string& tail, std::deque<std::string>& queue) {
    auto complete = [&tail, &queue] { queue.push_back(std::exchange(tail, std::string())); };
    size_t begin = 0;
    while (begin < count) {
        const size_t room = kMessageReadSize - tail.size();
        const size_t span = std::min(count - begin, room);
        const char* piece = bytes + begin;
        const void* nul = std::memchr(piece, '\0', span);
        const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - piece) : span;
        tail.append(piece, length);
        begin += length;
        if (nul) {
            complete();
            begin += 1;
        } else if (length == room) {
            // As long as a read without NUL: served, and the rest follows.
            complete();
        }
    }
    const bool filledBuffer = count == kMessageReadSize;
    if (!filledBuffer && !tail.empty()) complete();
}

int initializeMessageServer(const std::string& pipeId) {
    // A job that ends the process on its way (an unusable init file) leaves
    // no FIFO behind either.
    if (!removalAtExitRegistered) removalAtExitRegistered = std::atexit(leaveNothingBehind) == 0;
    forgetTraffic();
    // A "/" would lead out of the temporary directory.
    if (pipeId.find('/') != std::string::npos) return -1;
    // Two simulators on one id would take each other's messages and
    // replies, and the first to end would remove the other's FIFOs.
    const std::string lockPath = pipeLockPath(pipeId);
    pipeIdLock = platform::claimLockFile(lockPath);
    if (pipeIdLock < 0) return -1;
    claimedLockPath = lockPath;
    replyPath = replyPipePath(pipeId);
    if (!createPipe(replyPath, createdReplyPath)) return -1;
    const std::string commandPath = commandPipePath(pipeId);
    if (!createPipe(commandPath, createdCommandPath)) return -2;
    serverCommandPipe = platform::openFifoReadEnd(commandPath);
    if (serverCommandPipe < 0) return -2;
    if (!waitForApplication()) return -3;
    connected = true;
    return 0;
}

void finalizeMessageServer() {
    // A last chance for replies the application has not taken yet.
    writeKeptReplies();
    connected = false;
    closePipe(serverCommandPipe);
    closePipe(serverReplyPipe);
    leaveNothingBehind();
    forgetTraffic();
}

bool isMessageLookDue() { return !pendingMessages.empty() || lookSchedule.rowLooks(); }

bool hasIncommingMessage() { return !pendingMessages.empty() || platform::fifoBytesWaiting(serverCommandPipe) > 0; }

int readMessage(char** message) {
    if (pendingMessages.empty()) {
        if (serverCommandPipe < 0) return -1;
        switch (readCommandPipe()) {
        case platform::FifoRead::Data: break;
        case platform::FifoRead::NoWriter: return -2;
        case platform::FifoRead::NothingYet:
        case platform::FifoRead::Failed: return -1;
        }
    }
    *message = copyOf(pendingMessages.front());
    pendingMessages.pop_front();
    lookSchedule.noteServedMessage();
    return 0;
}

int writeResponse(const char* text) {
    const size_t size = std::strlen(text) + 1;
    if (!connected || keptReplies.size() + size > kKeptReplyBytes) return -1;
    keptReplies.append(text, size);
    return writeKeptReplies() ? 0 : -1;
}

bool writeKeptReplies() {
    if (keptReplies.empty() || !openReplyPipe()) return true;
    size_t written = 0;
    while (written < keptReplies.size()) {
        size_t count = 0;
        const platform::FifoWrite result =
            platform::writeFifo(serverReplyPipe, keptReplies.data() + written, keptReplies.size() - written, count);
        if (result == platform::FifoWrite::Full) break;
        if (result != platform::FifoWrite::Written) {
            // Nobody will read them: the application closed the reply pipe.
            keptReplies.clear();
            return false;
        }
        written += count;
    }
    keptReplies.erase(0, written);
    return true;
}
