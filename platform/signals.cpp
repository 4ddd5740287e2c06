// Handlers for SIGINT, SIGTERM and SIGHUP (unless ignored from the start);
// SIGPIPE and SIGXFSZ ignored.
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

bool isIgnored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

// A stop signal ignored from the start (nohup, a parent that ignores it)
// stays ignored: whoever started the process asked for that.
void installInterruptHandler(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        if (!isIgnored(signal)) setDisposition(signal, handler, SA_RESTART);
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
