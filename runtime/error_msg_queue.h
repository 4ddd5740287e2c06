// Deferred solver and model messages, shown only when a run ends badly,
// with runs of identical messages collapsed.
#pragma once

#include <list>
#include <ostream>
#include <sstream>
#include <string>

class ErrorMsgQueue {
public:
    static ErrorMsgQueue& getInstance();

    // The stream for one new message; a message lasts until the next call.
    std::ostream& stream();
    void beginMsg();
    void clear();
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
