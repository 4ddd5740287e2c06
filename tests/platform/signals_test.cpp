// The stop-signal handlers: installed where the process inherited the
// default action, left out where it inherited an ignore (nohup).
#include <gtest/gtest.h>

#include <csignal>

#include "platform/signals.h"

namespace {

void handler(int) {}

void (*dispositionOf(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

void setDisposition(int signal, void (*disposition)(int)) {
    struct sigaction action {};
    action.sa_handler = disposition;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

TEST(StopSignals, AnInheritedIgnoreStaysAndTheOthersGetTheHandler) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int ignored : signals) {
        SCOPED_TRACE(ignored);
        for (const int signal : signals) setDisposition(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        platform::installInterruptHandler(handler);
        for (const int signal : signals) EXPECT_EQ(dispositionOf(signal), signal == ignored ? SIG_IGN : handler);
        // Installed once more (a server run's next job): unchanged.
        platform::installInterruptHandler(handler);
        for (const int signal : signals) EXPECT_EQ(dispositionOf(signal), signal == ignored ? SIG_IGN : handler);
    }
    for (const int signal : signals) setDisposition(signal, SIG_DFL);
}

}  // namespace
