// The poll loop: registrations of one round, the wait, the dispatch, and
// the eventfd that ends a wait early.
#include "platform/event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clock.h"

namespace platform {

void signalWakeUp(int descriptor) {
    if (descriptor < 0) return;
    const int savedErrno = errno;
    const uint64_t one = 1;
    if (write(descriptor, &one, sizeof one) < 0) {
        // the counter is saturated: a wake-up is pending anyway
    }
    errno = savedErrno;
}

EventLoop::EventLoop() : wakeUpFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (wakeUpFd >= 0) close(wakeUpFd);
}

void EventLoop::watch(int descriptor, bool input, bool output, Handler handler) {
    // Hang-up and error are reported whatever is asked for.
    const short events = static_cast<short>((input ? POLLIN | POLLPRI : 0) | (output ? POLLOUT : 0));
    polled.push_back({descriptor, events, 0});
    handlers.push_back(std::move(handler));
}

void EventLoop::wakeAt(uint64_t tickMs) {
    if (tickMs != 0 && (deadline == 0 || tickMs < deadline)) deadline = tickMs;
}

int EventLoop::waitMilliseconds(int timeoutMs) const {
    if (deadline == 0) return timeoutMs;
    const uint64_t now = coarseTickMilliseconds();
    // A coarse tick may lag behind the deadline by a few milliseconds.
    const uint64_t wait = deadline > now ? deadline - now + 1 : 0;
    if (timeoutMs >= 0 && wait > static_cast<uint64_t>(timeoutMs)) return timeoutMs;
    return static_cast<int>(wait);
}

void EventLoop::run(int timeoutMs) {
    const int waitMs = waitMilliseconds(timeoutMs);
    const size_t count = polled.size();
    polled.push_back({wakeUpFd, POLLIN, 0});
    // An interrupting signal counts as the end of the wait.
    const int ready = poll(polled.data(), polled.size(), waitMs);
    // Handlers may register for the next round while these are called.
    found.swap(polled);
    called.swap(handlers);
    polled.clear();
    handlers.clear();
    deadline = 0;
    if (ready > 0) dispatch(count);
    called.clear();
}

void EventLoop::dispatch(size_t count) {
    if (found[count].revents != 0) {
        uint64_t signals;
        if (read(wakeUpFd, &signals, sizeof signals) < 0) {
            // a wake-up left unread ends the next wait: nothing is lost
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const short revents = found[i].revents;
        if (revents == 0) continue;
        Readiness readiness;
        readiness.input = (revents & POLLIN) != 0;
        readiness.output = (revents & POLLOUT) != 0;
        readiness.hangUp = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        readiness.urgent = (revents & POLLPRI) != 0;
        called[i](readiness);
    }
}

}  // namespace platform
