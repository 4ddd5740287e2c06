// Deferred solver and model messages, shown only when a run ends badly,
// with runs of identical messages collapsed.
#pragma once

#include <list>
#include <ostream>
#include <sstream>
#include <string>

class ErrorMsgQueue {
public:
    // Inline: the main loop clears the queue after every step.
    static ErrorMsgQueue& getInstance() {
        static ErrorMsgQueue instance;
        return instance;
    }

    // The stream for one new message; a message lasts until the next call.
    std::ostream& stream();
    void beginMsg();
    void clear() { messages.clear(); }
    void print();
    void messageCheckPoint();
    void messageRollback();
    std::string getMessages();

private:
    ErrorMsgQueue() = default;

    std::ostringstream currentMessage;
    std::ostringstream discardSink;
    std::list<std::string> messages;
    std::list<std::string> checkpointMessages;
    bool hasCheckpoint = false;
};
