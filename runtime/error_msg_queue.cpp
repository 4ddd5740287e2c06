// The process-wide queue of deferred messages.
#include "runtime/error_msg_queue.h"

#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

// Collects messages in one shared buffer and moves each to the list when the next begins, so
// printing and reading out first commit the pending text. Both then empty the list through the
// same collapsing walk, one to the error stream, the other to a string.
std::ostream& ErrorMsgQueue::stream() {
    if (noMessages) return discardSink;
    beginMsg();
    return currentMessage;
}

void ErrorMsgQueue::beginMsg() {
    std::string text = currentMessage.str();
    if (!text.empty()) messages.push_back(text);
    currentMessage.str(std::string());
    // Resets the stream's error flags, not its text, so a failed write does not mute the next
    // message.
    currentMessage.clear();
}

namespace {

// Walks the messages in order, emptying the list; a run of equal messages
// gives the message once and, when another message follows, a repeat count.
template <typename OnMessage, typename OnRepeat>
void drainCollapsed(std::list<std::string>& messages, OnMessage onMessage, OnRepeat onRepeat) {
    std::string previous;
    int repeats = 0;
    while (!messages.empty()) {
        std::string message = std::move(messages.front());
        messages.pop_front();
        if (message != previous) {
            // The count includes the first showing: A, A, A, B leaves repeats at 2 when B arrives,
            // so 3 is reported before B.
            if (repeats > 0) onRepeat(repeats + 1);
            onMessage(message);
            repeats = 0;
        } else {
            repeats += 1;
        }
        previous = std::move(message);
    }
}

}  // namespace

void ErrorMsgQueue::print() {
    beginMsg();
    drainCollapsed(
        messages, [](const std::string& message) { sim_error() << message; },
        [](int count) { sim_error() << "Last message repeated " << count << " times." << std::endl; });
}

void ErrorMsgQueue::messageCheckPoint() {
    // The first checkpoint stays in force until a rollback; later calls do not move it.
    if (hasCheckpoint) return;
    checkpointMessages = messages;
    hasCheckpoint = true;
}

void ErrorMsgQueue::messageRollback() {
    if (!hasCheckpoint) return;
    messages = checkpointMessages;
    hasCheckpoint = false;
}

std::string ErrorMsgQueue::getMessages() {
    beginMsg();
    std::ostringstream all;
    drainCollapsed(
        messages, [&all](const std::string& message) { all << "ERROR: " << message; },
        [&all](int count) { all << "ERROR: Last message repeated " << count << " times.\n"; });
    return all.str();
}
