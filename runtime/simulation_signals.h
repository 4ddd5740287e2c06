// The console interrupt, SIGTERM and SIGHUP: stop requests like any other;
// a second one, not right after the first, ends the process at once.
#pragma once

#include <atomic>

// Set with userTermination by the handler, so that the stop can be logged
// as coming from the console where it is acted on.
extern std::atomic<int> consoleInterruptReceived;

// The number of the last SIGTERM or SIGHUP received, 0 for none.
extern std::atomic<int> terminationSignalReceived;

// A stop signal has arrived; never cleared, so that a run ending for
// another reason cannot swallow it (server mode starts no further run).
extern std::atomic<bool> stopSignalReceived;

void registerSignals();
void onBreak(int signal);

// A wake-up descriptor (of a platform::EventLoop) that the handler signals
// after setting the stop request, so that a thread waiting on it notices
// the request whichever thread the signal interrupted; -1 for none.
void wakeOnStopRequest(int descriptor);

// The process status after a run that ended with status: 128 + the signal
// number once SIGTERM or SIGHUP has cut the run short, so that a script can
// tell; status otherwise (Ctrl-C is an ordinary end).
int exitStatusAfterSignals(int status);
