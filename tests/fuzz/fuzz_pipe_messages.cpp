// Fuzz target: bytes as they arrive on the command pipe of the named-pipe
// channel, split into messages and each served against model unit A's
// record (the replies go nowhere: no application has opened the channel).
#include <cstdint>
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
    queueMessages(reinterpret_cast<const char*>(bytes), size, messages);
    for (const std::string& message : messages) {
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
