// The pipe operations of the message channel over two FIFOs in /tmp,
// claimed for this process by a lock file beside them and by a lock on
// each FIFO it serves. Reads are split at NULs into a queue, so several
// messages written at once are still served one at a time. Once
// connected, nothing here waits for the application: replies the reply
// FIFO cannot take at once are kept for later, and every reply reaches it
// whole. Each application that opens the reply FIFO gets one of its own;
// one that closes it has left, and nothing meant for it reaches the next.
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
// More reads of the command pipe than it takes to empty it.
constexpr int kReadsThatEmptyTheCommandPipe = 20;

// A name of the channel and the file it showed when the channel took it,
// held so that no other file can take its device and inode while the
// channel lives. Made here: removed at the end, as long as the name still
// shows that file.
struct ChannelName {
    std::string path;
    platform::FileIdentity file;
    int held = -1;
    bool removeAtEnd = false;
};

ChannelName lockName, replyName, commandName;
int pipeIdLock = -1;
int serverReplyPipe = -1;
int serverCommandPipe = -1;
bool connected = false;

// Who reads the reply pipe: nobody yet (an application that wrote and
// left before the pipe was opened may still come to read its replies),
// an application (the write end is open), or nobody since the one that
// read it left.
enum class ReplyReader { NotYetCome, Reading, Left };
ReplyReader replyReader = ReplyReader::NotYetCome;

std::deque<std::string> pendingMessages;
std::string unterminatedMessage;
// The first pending messages came from an application that has left: they
// are served, but their replies would reach the next one.
size_t unansweredMessages = 0;
bool answeringCurrentMessage = true;

// Whole replies with their NULs, in order; the pipe holds the first
// firstReplyWritten bytes of the first.
std::deque<std::string> keptReplies;
size_t keptBytes = 0;
size_t firstReplyWritten = 0;

MessageLookSchedule lookSchedule(platform::tickMicroseconds);

bool removalAtExitRegistered = false;

void releaseHold(int& held) {
    if (held >= 0) platform::closeDescriptor(held);
    held = -1;
}

// False when the FIFO could not be made or taken.
bool createPipe(ChannelName& name, const std::string& path) {
    name = ChannelName{path, {}, -1, false};
    const platform::FifoCreation creation = platform::createPrivateFifo(path, name.file);
    name.removeAtEnd = creation == platform::FifoCreation::Created;
    platform::FileIdentity held;
    name.held = platform::holdFile(path, held);
    if (creation == platform::FifoCreation::Refused || name.held < 0 || held != name.file) {
        releaseHold(name.held);
        return false;
    }
    return true;
}

void closePipe(int& fd) {
    if (fd < 0) return;
    if (!platform::closeDescriptor(fd)) sim_error() << "Internal error closing named pipe handle " << std::endl;
    fd = -1;
}

platform::FifoRead readCommandPipe() {
    char buffer[kMessageReadSize];
    size_t count = 0;
    const platform::FifoRead result = platform::readFifo(serverCommandPipe, buffer, sizeof buffer, count);
    if (result == platform::FifoRead::Data) queueMessages(buffer, count, unterminatedMessage, pendingMessages);
    return result;
}

void dropKeptReplies() {
    keptReplies.clear();
    keptBytes = 0;
    firstReplyWritten = 0;
}

// The application that read the reply pipe has closed it. Closing the
// write end lets the system discard what it did not read (nobody has that
// FIFO open any more, and its name shows another one), and its kept
// replies go too. What it sent that the run has not served yet is still
// served (a stop it sent still ends the run), without replies.
void forgetDepartedApplication() {
    closePipe(serverReplyPipe);
    replyReader = ReplyReader::Left;
    dropKeptReplies();
    // The message being served, if any, came from it too.
    answeringCurrentMessage = false;
    for (int read = 0; read < kReadsThatEmptyTheCommandPipe && readCommandPipe() == platform::FifoRead::Data; ++read) {
    }
    unansweredMessages = pendingMessages.size() + (unterminatedMessage.empty() ? 0 : 1);
}

void noticeDepartedApplication() {
    if (serverReplyPipe >= 0 && platform::lookAtFifos(-1, serverReplyPipe).readerLeft) forgetDepartedApplication();
}

// Taken: the name shows another FIFO now, or another process holds it.
enum class ReplyPipe { Open, NoReader, Taken, Failed };

// Opens the write end once an application reads the reply pipe: only the
// FIFO the channel took at its start, and only while no other process has
// it locked (a simulator started after the names were removed or
// replaced, serving this FIFO).
ReplyPipe openReplyPipe() {
    if (serverReplyPipe >= 0) return ReplyPipe::Open;
    const int fd = platform::tryOpenFifoWriteEnd(replyName.path);
    if (fd < 0) return errno == ENXIO ? ReplyPipe::NoReader : ReplyPipe::Failed;
    platform::FileIdentity opened;
    if (!platform::identityOf(fd, opened) || opened != replyName.file || !platform::lockExclusively(fd)) {
        platform::closeDescriptor(fd);
        return ReplyPipe::Taken;
    }
    serverReplyPipe = fd;
    replyReader = ReplyReader::Reading;
    // The application reading it holds this FIFO now; the name gets a new
    // one. Whoever opens the name next (the next application, however soon)
    // never finds what this one leaves unread, and waits in a blocking open
    // until this one has left and the channel opens the new FIFO for it.
    platform::FileIdentity renewed;
    const int renewedHeld = platform::replaceWithNewFifo(replyName.path, replyName.file, renewed);
    if (renewedHeld >= 0) {
        releaseHold(replyName.held);
        replyName = ChannelName{replyName.path, renewed, renewedHeld, replyName.removeAtEnd};
    }
    return ReplyPipe::Open;
}

// The pipe took count more bytes of the kept replies.
void consumeKeptReplies(size_t count) {
    count += firstReplyWritten;
    while (!keptReplies.empty() && count >= keptReplies.front().size()) {
        count -= keptReplies.front().size();
        keptBytes -= keptReplies.front().size();
        keptReplies.pop_front();
    }
    firstReplyWritten = count;
}

// Hands the open reply pipe whole replies only: as many as fit in one
// write that the pipe takes whole or not at all, or a longer reply alone
// into an empty pipe, which holds all of it. Should the system ever take
// part of a reply, its rest goes before anything else. False when the
// application has left.
bool flushKeptReplies() {
    while (!keptReplies.empty()) {
        const std::string& first = keptReplies.front();
        const char* bytes = first.data() + firstReplyWritten;
        size_t size = first.size() - firstReplyWritten;
        std::string joined;
        if (firstReplyWritten == 0 && first.size() > platform::kAtomicFifoWrite) {
            if (first.size() > platform::fifoCapacity(serverReplyPipe)) {
                // The pipe can never hold it whole.
                consumeKeptReplies(first.size());
                continue;
            }
            if (platform::fifoBytesWaiting(serverReplyPipe) != 0) return true;
        } else if (firstReplyWritten == 0) {
            size_t count = 1;
            size_t total = first.size();
            while (count < keptReplies.size() && total + keptReplies[count].size() <= platform::kAtomicFifoWrite)
                total += keptReplies[count++].size();
            if (count > 1) {
                joined.reserve(total);
                for (size_t k = 0; k < count; ++k) joined += keptReplies[k];
                bytes = joined.data();
                size = joined.size();
            }
        }
        size_t written = 0;
        switch (platform::writeFifo(serverReplyPipe, bytes, size, written)) {
        case platform::FifoWrite::Written:
            if (written == 0) return true;
            consumeKeptReplies(written);
            break;
        case platform::FifoWrite::Full: return true;
        case platform::FifoWrite::NoReader:
        case platform::FifoWrite::Failed: forgetDepartedApplication(); return false;
        }
    }
    return true;
}

enum class Connection { Made, Refused, Failed };

// Connected once the application reads the reply pipe and has the command
// pipe open (or has written into it), whichever it opened first; or once it
// has opened the command pipe and closed it again before the wait saw it,
// however quickly (what it wrote is served). Ends early on a stop request
// (a signal), which the run then honours at its first row.
Connection waitForApplication() {
    while (userTermination == 0) {
        // One that opened the reply pipe and closed it again is not waited
        // for: the next one to open it is.
        noticeDepartedApplication();
        const ReplyPipe reply = openReplyPipe();
        if (reply == ReplyPipe::Taken) return Connection::Refused;
        if (reply == ReplyPipe::Failed) return Connection::Failed;
        if (platform::fifoWriterHasLeft(serverCommandPipe)) return Connection::Made;
        if (reply == ReplyPipe::Open) {
            switch (readCommandPipe()) {
            case platform::FifoRead::Data:
            case platform::FifoRead::NothingYet: return Connection::Made;
            case platform::FifoRead::NoWriter: break;
            case platform::FifoRead::Failed: return Connection::Failed;
            }
        }
        platform::sleepMilliseconds(kConnectPollMilliseconds);
    }
    return Connection::Failed;
}

void removeIfMadeHere(ChannelName& name) {
    if (name.removeAtEnd) platform::removeIfSameFile(name.path, name.file);
    releaseHold(name.held);
    name = ChannelName{};
}

void forgetTraffic() {
    pendingMessages.clear();
    unterminatedMessage.clear();
    unansweredMessages = 0;
    answeringCurrentMessage = true;
    dropKeptReplies();
    replyReader = ReplyReader::NotYetCome;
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
    if (!removalAtExitRegistered) removalAtExitRegistered = std::atexit(removeMessageChannelNames) == 0;
    forgetTraffic();
    // A "/" would lead out of the temporary directory.
    if (pipeId.find('/') != std::string::npos) return -1;
    // Two simulators on one id would take each other's messages and
    // replies, and the first to end would remove the other's FIFOs.
    lockName = ChannelName{pipeLockPath(pipeId), {}, -1, false};
    pipeIdLock = platform::claimLockFile(lockName.path, lockName.file);
    if (pipeIdLock < 0) return -1;
    lockName.removeAtEnd = true;
    if (!createPipe(replyName, replyPipePath(pipeId))) return -1;
    if (!createPipe(commandName, commandPipePath(pipeId))) return -2;
    // One FIFO at both names would hand every reply back as a message.
    if (commandName.file == replyName.file) return -2;
    serverCommandPipe = platform::openFifoReadEnd(commandName.path);
    platform::FileIdentity opened;
    if (!platform::identityOf(serverCommandPipe, opened) || opened != commandName.file) {
        closePipe(serverCommandPipe);
        return -2;
    }
    // The claim that outlives the names: whoever serves these FIFOs holds a
    // lock on the command FIFO itself, so a simulator that finds the lock
    // file removed or replaced still keeps its hands off them.
    if (!platform::lockExclusively(serverCommandPipe)) {
        closePipe(serverCommandPipe);
        return -1;
    }
    switch (waitForApplication()) {
    case Connection::Made: break;
    case Connection::Refused: closePipe(serverCommandPipe); return -1;
    case Connection::Failed: return -3;
    }
    connected = true;
    return 0;
}

void finalizeMessageServer() {
    // A last chance for replies the application has not taken yet.
    writeKeptReplies();
    connected = false;
    // While the pipes are still open, no other file can show their device
    // and inode at a name.
    removeMessageChannelNames();
    closePipe(serverCommandPipe);
    closePipe(serverReplyPipe);
    forgetTraffic();
}

// The FIFOs go before the claim, so that no other simulator ever finds
// them while it holds the id.
void removeMessageChannelNames() {
    // An application waiting in a blocking open of the reply FIFO to be
    // served next is let go: it finds the end of the replies.
    platform::releaseWaitingReaders(replyName.held);
    removeIfMadeHere(commandName);
    removeIfMadeHere(replyName);
    if (pipeIdLock >= 0) platform::releaseLockFile(lockName.path, pipeIdLock, lockName.file);
    pipeIdLock = -1;
    lockName = ChannelName{};
}

bool isMessageLookDue() { return !pendingMessages.empty() || lookSchedule.rowLooks(); }

bool hasIncommingMessage() {
    if (!pendingMessages.empty()) return true;
    // The same look notices an application that has left.
    const platform::FifoLook look = platform::lookAtFifos(serverCommandPipe, serverReplyPipe);
    if (look.readerLeft) forgetDepartedApplication();
    return !pendingMessages.empty() || look.dataWaiting;
}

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
    answeringCurrentMessage = unansweredMessages == 0;
    if (!answeringCurrentMessage) --unansweredMessages;
    lookSchedule.noteServedMessage();
    return 0;
}

int writeResponse(const char* text) {
    // An application that has left is noticed by the write at the latest:
    // the pipe it had has no reader any more.
    if (!connected || !answeringCurrentMessage) return -1;
    const ReplyPipe reply = openReplyPipe();
    // Nobody would read it: the application that read the pipe has left,
    // and no other has come.
    if (replyReader == ReplyReader::Left && reply != ReplyPipe::Open) return -1;
    const size_t size = std::strlen(text) + 1;
    if (keptBytes + size > kKeptReplyBytes) return -1;
    keptReplies.emplace_back(text, size);
    keptBytes += size;
    if (reply != ReplyPipe::Open) return 0;
    return flushKeptReplies() ? 0 : -1;
}

bool writeKeptReplies() {
    if (!connected) return true;
    if (openReplyPipe() != ReplyPipe::Open) return replyReader != ReplyReader::Left;
    return flushKeptReplies();
}

void waitWatchingTheReplyPipe(int milliseconds) {
    const uint64_t end = platform::tickMilliseconds() + static_cast<uint64_t>(std::max(milliseconds, 0));
    for (uint64_t now = platform::tickMilliseconds(); now < end && userTermination == 0;
         now = platform::tickMilliseconds()) {
        if (serverReplyPipe < 0) {
            platform::sleepMilliseconds(end - now);
            return;
        }
        if (platform::waitForFifoReaderToLeave(serverReplyPipe, static_cast<int>(end - now)))
            forgetDepartedApplication();
    }
}
