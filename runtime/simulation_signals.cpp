// Stop-request handler: only stores into atomics (async-signal-safe); the
// run ends at its next result row.
#include "runtime/simulation_signals.h"

#include "platform/signals.h"
#include "runtime/run_globals.h"

std::atomic<int> consoleInterruptReceived{0};
std::atomic<int> terminationSignalReceived{0};

void onBreak(int signal) {
    if (platform::isTerminationSignal(signal)) terminationSignalReceived = signal;
    consoleInterruptReceived = 1;
    userTermination = 1;
}

void registerSignals() { platform::installInterruptHandler(onBreak); }

int exitStatusAfterSignals(int status) {
    const int signal = terminationSignalReceived;
    return signal != 0 ? 128 + signal : status;
}
