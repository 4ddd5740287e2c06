// Stop-request handler: only stores into atomics and signals a wake-up
// descriptor (async-signal-safe); the run ends at its next result row.
#include "runtime/simulation_signals.h"

#include "platform/signals.h"
#include "platform/tcp_socket.h"
#include "runtime/run_globals.h"

std::atomic<int> consoleInterruptReceived{0};
std::atomic<int> terminationSignalReceived{0};

namespace {
std::atomic<int> stopRequestWakeUp{-1};
}  // namespace

void onBreak(int signal) {
    if (platform::isTerminationSignal(signal)) terminationSignalReceived = signal;
    consoleInterruptReceived = 1;
    userTermination = 1;
    platform::signalWakeUp(stopRequestWakeUp);
}

void wakeOnStopRequest(int descriptor) { stopRequestWakeUp = descriptor; }

void registerSignals() { platform::installInterruptHandler(onBreak); }

int exitStatusAfterSignals(int status) {
    const int signal = terminationSignalReceived;
    return signal != 0 ? 128 + signal : status;
}
