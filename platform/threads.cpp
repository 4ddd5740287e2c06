// POSIX threads with a stack size, the spinning mutex and the auto-reset
// event.
#include "platform/threads.h"

namespace platform {

// Runs POSIX threads and an event that lets one waiter through per trigger. A Thread is joined or,
// failing that, detached here, so its system resources are freed either way. The event keeps its
// state under one mutex.
Thread::~Thread() {
    if (isStarted) pthread_detach(handle);
}

bool Thread::start(void* (*entry)(void*), void* argument, size_t stackSize) {
    if (isStarted) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ok = stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize) == 0;
    ok = ok && pthread_create(&handle, &attributes, entry, argument) == 0;
    pthread_attr_destroy(&attributes);
    isStarted = ok;
    return ok;
}

void Thread::join() {
    if (!isStarted) return;
    pthread_join(handle, nullptr);
    isStarted = false;
}

Mutex::Mutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() { pthread_mutex_destroy(&mutex); }

void AutoResetEvent::trigger() {
    std::lock_guard<std::mutex> lock(mutex);
    // Compares counts because a released waiter stays in waiters until it wakes: with one waiter,
    // a first trigger raises pendingReleases to 1, and a second finds 1 > 1 false and sets
    // signalled.
    if (waiters > pendingReleases) {
        ++pendingReleases;
        released.notify_one();
    } else {
        signalled = true;
    }
}

bool AutoResetEvent::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    if (signalled) {
        signalled = false;
        return true;
    }
    ++waiters;
    // The predicate makes spurious wake-ups go back to waiting.
    released.wait(lock, [this] { return pendingReleases > 0; });
    --pendingReleases;
    --waiters;
    return true;
}

bool AutoResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
    return true;
}

}  // namespace platform
