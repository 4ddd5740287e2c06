// A small poll loop for the server's threads. Each round registers the
// descriptors to watch, with a handler each, and the deadlines that end the
// wait early; run() waits once, then calls the handlers of the descriptors
// that showed something, in the order they were registered. Another thread,
// or a signal handler, ends a wait through the loop's wake-up descriptor.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// What a wait found on a descriptor.
struct Readiness {
    bool input = false;   // data, or the end of the peer's stream
    bool output = false;  // room to send
    bool hangUp = false;  // a failed connection, or one closed both ways
    bool urgent = false;  // out-of-band data
};

// Writes to a wake-up descriptor; async-signal-safe.
void signalWakeUp(int descriptor);

class EventLoop {
public:
    using Handler = std::function<void(const Readiness&)>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches the descriptor in the next run: for a hang-up always, for
    // input and for room to send when asked.
    void watch(int descriptor, bool input, bool output, Handler handler);
    // The next run's wait ends by this coarse tick (0: no deadline).
    void wakeAt(uint64_t tickMs);
    // Waits at most timeoutMs (-1: without a limit), up to the earliest
    // deadline, for a watched descriptor or a wake-up; calls the handlers
    // of what showed activity, then forgets the round's registrations.
    void run(int timeoutMs);
    // Ends the current or the next wait (any thread).
    void wakeUp() { signalWakeUp(wakeUpFd); }
    int wakeUpDescriptor() const { return wakeUpFd; }

private:
    int waitMilliseconds(int timeoutMs) const;
    // Calls the handlers of the first count descriptors found active.
    void dispatch(size_t count);

    int wakeUpFd;
    std::vector<pollfd> polled;  // this round's, then the wake-up descriptor
    std::vector<Handler> handlers;
    std::vector<pollfd> found;  // the round being dispatched
    std::vector<Handler> called;
    uint64_t deadline = 0;
};

}  // namespace platform
