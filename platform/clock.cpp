// Monotonic tick, sleeps and calendar time on POSIX.
#include "platform/clock.h"

#include <cerrno>
#include <sched.h>

namespace platform {

namespace {
constexpr uint64_t kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000;
constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr long kNanosPerMicro = 1000;
}  // namespace

uint64_t tickMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast comes before the multiplication so that it runs in 64 bits. Nanoseconds are
    // truncated: 5 s and 999999999 ns give 5999.
    return static_cast<uint64_t>(now.tv_sec) * kMillisPerSecond +
           static_cast<uint64_t>(now.tv_nsec / kNanosPerMilli);
}

uint64_t tickMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond +
           static_cast<uint64_t>(now.tv_nsec / kNanosPerMicro);
}

uint64_t coarseTickMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint64_t>(now.tv_sec) * kMillisPerSecond +
           static_cast<uint64_t>(now.tv_nsec / kNanosPerMilli);
}

void sleepMilliseconds(uint64_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(ms / kMillisPerSecond);
    // Only the remainder goes here, as nanosleep rejects a tv_nsec of a full second or more: 1500
    // ms becomes 1 s and 500000000 ns.
    remaining.tv_nsec = static_cast<long>(ms % kMillisPerSecond) * kNanosPerMilli;
    // An interrupted nanosleep stores the unslept time back into remaining, so each retry sleeps
    // only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void beginTimerResolution() {}
void endTimerResolution() {}

std::time_t calendarSeconds() { return std::time(nullptr); }

}  // namespace platform
