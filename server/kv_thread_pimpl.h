// Platform implementations behind KvThread, KvMutex and KvEvent, here on
// the POSIX layer of platform/threads.
#pragma once

#include <cstdint>

#include "platform/threads.h"
#include "server/kv_thread.h"

class KvThreadPimpl {
public:
    explicit KvThreadPimpl(KvThread* owner) : owner(owner) {}
    virtual ~KvThreadPimpl() = default;
    KvThreadPimpl(const KvThreadPimpl&) = delete;
    KvThreadPimpl& operator=(const KvThreadPimpl&) = delete;

    virtual bool start() = 0;
    virtual void join() = 0;
    virtual bool isRunning();

    // The owner's body.
    void run() { owner->run(); }
    void setIsRunning(bool value);

    // Thread entry: the argument is the implementation object; the exit
    // code is always 0 (a body keeps its own result).
    static uint32_t threadMain(void* argument);

private:
    bool running = false;
    KvMutex runningMutex;
    KvThread* owner;
};

class KvThreadPimplPosix : public KvThreadPimpl {
public:
    KvThreadPimplPosix(KvThread* owner, int stackSize) : KvThreadPimpl(owner), stackSize(stackSize) {}

    bool start() override;
    void join() override;

private:
    platform::Thread thread;  // detached by its destructor when never joined
    int stackSize;            // bytes; 0 = the platform default
};

class KvMutexPimpl {
public:
    virtual ~KvMutexPimpl() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class KvMutexPimplPosix : public KvMutexPimpl {
public:
    void lock() override { mutex.lock(); }
    void unlock() override { mutex.unlock(); }

private:
    platform::Mutex mutex;
};

class KvEventPimpl {
public:
    virtual ~KvEventPimpl() = default;
    virtual void trigger() = 0;
    virtual bool wait() = 0;
    virtual bool reset() = 0;
};

class KvEventPimplPosix : public KvEventPimpl {
public:
    void trigger() override { event.trigger(); }
    bool wait() override { return event.wait(); }
    bool reset() override { return event.reset(); }

private:
    platform::AutoResetEvent event;
};
