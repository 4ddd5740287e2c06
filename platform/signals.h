// Signal set-up on POSIX: a one-shot interrupt handler and SIGPIPE ignored.
#pragma once

namespace platform {

// Installs handler for SIGINT with one-shot semantics: the handler runs for
// the first interrupt, a second one ends the process as by default.
void installInterruptHandler(void (*handler)(int));

// A peer that goes away must never kill the process.
void ignoreBrokenPipes();

}  // namespace platform
