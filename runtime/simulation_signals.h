// The console interrupt: a stop request like any other.
#pragma once

#include <atomic>

// Set with userTermination by the interrupt, so that the stop can be
// logged as coming from the console where it is acted on.
extern std::atomic<int> consoleInterruptReceived;

void registerSignals();
void onBreak(int signal);
