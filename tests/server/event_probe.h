// Bounded probes of a KvEvent for tests: whether a wait returns, without
// ever hanging (a wait still blocked at the end is released by a trigger).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "server/kv_thread.h"

namespace event_probe {

constexpr int kBlockedMs = 100;   // a wait that has not returned by then blocks
constexpr int kReleaseMs = 5000;  // bound of every wait that must return

// Polls condition every millisecond for at most ms; its last value.
template <typename Condition>
bool eventually(Condition condition, int ms = kReleaseMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// A wait on its own thread.
class Waiter {
public:
    explicit Waiter(KvEvent& watched) : event(watched), thread([this] {
        result = event.wait();
        done = true;
    }) {}
    ~Waiter() {
        if (!done) event.trigger();
        thread.join();
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // True when the wait has returned within ms.
    bool returnsWithin(int ms) {
        return eventually([this] { return done.load(); }, ms);
    }
    bool succeeded() const { return result; }

private:
    KvEvent& event;
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};
    std::thread thread;
};

// True when the event holds a signal, or gets one within kReleaseMs: a
// wait returns (and consumes it). For a signal the test expects.
inline bool holdsSignal(KvEvent& event) {
    Waiter waiter(event);
    return waiter.returnsWithin(kReleaseMs);
}

// True when a wait on the event has not returned within kBlockedMs (the
// probe's own release leaves the event clear). For no signal expected: a
// slow machine can make this pass wrongly, never fail wrongly.
inline bool waitBlocks(KvEvent& event) {
    Waiter waiter(event);
    return !waiter.returnsWithin(kBlockedMs);
}

}  // namespace event_probe
