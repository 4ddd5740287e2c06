// Handlers for SIGINT, SIGTERM and SIGHUP; SIGPIPE and SIGXFSZ ignored.
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

void setDisposition(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void installInterruptHandler(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) setDisposition(signal, handler, SA_RESTART);
}

// The signal is blocked while its handler runs: raised again, it is
// delivered with the default action when the handler returns.
void endBySignal(int signal) {
    setDisposition(signal, SIG_DFL, 0);
    raise(signal);
}

bool isTerminationSignal(int signal) { return signal == SIGTERM || signal == SIGHUP; }

void ignoreWriteFailureSignals() {
    for (const int signal : {SIGPIPE, SIGXFSZ}) setDisposition(signal, SIG_IGN, 0);
}

}  // namespace platform
