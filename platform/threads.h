// Threads, a mutex and an auto-reset event on POSIX threads, with the
// semantics the server's thread wrappers promise on every platform.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>

namespace platform {

// A joinable thread with a chosen stack size. A thread that is destroyed
// without having been joined is detached, never terminated.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs entry(argument) on a new thread; stackSize 0 is the platform
    // default. False when the thread could not be created.
    bool start(void* (*entry)(void*), void* argument, size_t stackSize);
    // Waits without a time limit until the thread has ended.
    void join();
    bool started() const { return isStarted; }

private:
    pthread_t handle{};
    bool isStarted = false;
};

// A non-recursive mutual-exclusion lock. Held only for short copies, so a
// thread that finds it taken spins briefly before it sleeps: the holder
// then need not wake it with a system call.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};

// An auto-reset event, initially clear. A trigger with a waiter releases
// exactly one waiter and leaves the event clear; without a waiter the
// event stays signalled until the next wait consumes it; triggers without
// a waiter coalesce; a trigger handed to a waiter followed by a second one
// leaves the event signalled.
class AutoResetEvent {
public:
    void trigger();
    // Waits without a time limit; true when the event was signalled.
    bool wait();
    // Discards a pending signal; releases already granted stand.
    bool reset();

private:
    std::mutex mutex;
    std::condition_variable released;
    bool signalled = false;
    long waiters = 0;          // threads inside wait
    long pendingReleases = 0;  // triggers granted to waiters not yet woken
};

}  // namespace platform
