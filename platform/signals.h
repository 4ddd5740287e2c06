// Signal set-up on POSIX: handlers for the signals that end a run, and the
// signals of failed writes ignored.
#pragma once

namespace platform {

// Installs handler for those of SIGINT, SIGTERM and SIGHUP that are not
// ignored: a signal inherited as ignored stays ignored.
void installInterruptHandler(void (*handler)(int));

// From a handler: the signal's default action, which ends the process once
// the handler returns (async-signal-safe).
void endBySignal(int signal);

// True for SIGTERM and SIGHUP, whose ends the exit status reports.
bool isTerminationSignal(int signal);

// A peer that goes away (SIGPIPE) or a file-size limit (SIGXFSZ) must never
// kill the process: the write fails instead.
void ignoreWriteFailureSignals();

}  // namespace platform
