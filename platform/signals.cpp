// One-shot SIGINT handler and ignored SIGPIPE.
#include "platform/signals.h"

#include <csignal>

namespace platform {

// Sets the process-wide reactions to an interrupt and to a broken pipe.
void installInterruptHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action as the handler is entered; SA_RESTART resumes
    // restartable system calls.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

void ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
