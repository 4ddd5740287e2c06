// Signal set-up on POSIX: one-shot handlers for the signals that end a run,
// and the signals of failed writes ignored.
#pragma once

namespace platform {

// Installs handler for SIGINT, SIGTERM and SIGHUP with one-shot semantics:
// the handler runs for the first of each, a second one ends the process as
// by default.
void installInterruptHandler(void (*handler)(int));

// True for SIGTERM and SIGHUP, whose ends the exit status reports.
bool isTerminationSignal(int signal);

// A peer that goes away (SIGPIPE) or a file-size limit (SIGXFSZ) must never
// kill the process: the write fails instead.
void ignoreWriteFailureSignals();

}  // namespace platform
