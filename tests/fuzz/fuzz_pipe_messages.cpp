// Fuzz target: bytes as they arrive on the command pipe of the named-pipe
// channel, in reads of at most one read's size, split into messages and
// each served against model unit A's record (the replies go nowhere: no
// application has opened the channel).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runtime/run_globals.h"
#include "server/simulation_message_handler.h"
#include "server/simulation_message_server.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::deque<std::string> messages;
    std::string unterminated;
    for (size_t offset = 0; offset < size; offset += kMessageReadSize) {
        const size_t count = std::min(kMessageReadSize, size - offset);
        queueMessages(reinterpret_cast<const char*>(bytes) + offset, count, unterminated, messages);
    }
    // Whatever the reads, no message is longer than one read or holds a NUL.
    if (unterminated.size() >= kMessageReadSize) std::abort();
    for (const std::string& message : messages) {
        if (message.size() > kMessageReadSize || std::memchr(message.data(), '\0', message.size())) std::abort();
        std::vector<char> text(message.begin(), message.end());
        text.push_back('\0');
        // A pending stop ends a "pause();" at once instead of waiting for
        // an application that is not there.
        userTermination = 1;
        handleApplicationMessage(text.data());
    }
    userTermination = 0;
    hasReceivedStart = 0;
    return 0;
}
