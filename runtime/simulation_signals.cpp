// Stop-request handler: only reads the clock, stores into atomics and
// signals a wake-up descriptor (async-signal-safe); the run ends at its
// next result row. A second stop signal ends the process at once, unless it
// comes right after the first: that is the same request delivered twice
// (timeout signals the process and then its process group; a hung-up
// terminal's SIGHUP comes from the terminal and from the shell).
#include "runtime/simulation_signals.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/signals.h"
#include "runtime/run_globals.h"

std::atomic<int> consoleInterruptReceived{0};
std::atomic<int> terminationSignalReceived{0};
std::atomic<bool> stopSignalReceived{false};

namespace {

constexpr uint64_t kSameRequestMilliseconds = 500;

// The tick of the first stop signal, plus 1 (0: none yet).
std::atomic<uint64_t> firstStopSignalTick{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "used by a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "used by a signal handler");

std::atomic<int> stopRequestWakeUp{-1};

}  // namespace

void onBreak(int signal) {
    const uint64_t now = platform::tickMilliseconds() + 1;
    uint64_t first = 0;
    if (!firstStopSignalTick.compare_exchange_strong(first, now) && now - first >= kSameRequestMilliseconds) {
        platform::endBySignal(signal);
        return;
    }
    if (platform::isTerminationSignal(signal)) terminationSignalReceived = signal;
    consoleInterruptReceived = 1;
    stopSignalReceived = true;
    userTermination = 1;
    platform::signalWakeUp(stopRequestWakeUp);
}

void wakeOnStopRequest(int descriptor) { stopRequestWakeUp = descriptor; }

void registerSignals() {
    firstStopSignalTick = 0;
    platform::installInterruptHandler(onBreak);
}

int exitStatusAfterSignals(int status) {
    const int signal = terminationSignalReceived;
    return signal != 0 ? 128 + signal : status;
}
