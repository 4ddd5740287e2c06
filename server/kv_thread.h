// The server's thread, mutex and auto-reset event: facades over the
// platform implementation objects of kv_thread_pimpl.
#pragma once

class KvThreadPimpl;
class KvMutexPimpl;
class KvEventPimpl;

// A thread whose body is the derived class's run(). It is joined before
// it is destroyed; the destructor neither waits for nor stops it.
class KvThread {
public:
    explicit KvThread(int stackSize);
    virtual ~KvThread();
    KvThread(const KvThread&) = delete;
    KvThread& operator=(const KvThread&) = delete;

    virtual void run() = 0;

    // False when the thread could not be created. The running flag is set
    // by the new thread itself.
    bool start();
    void join();
    // True from the start of the body until it has returned.
    bool isRunning();

private:
    KvThreadPimpl* pimpl;
};

class KvMutex {
public:
    KvMutex();
    ~KvMutex();
    KvMutex(const KvMutex&) = delete;
    KvMutex& operator=(const KvMutex&) = delete;

    void lock();
    void unlock();

private:
    KvMutexPimpl* pimpl;
};

// Holds a KvMutex for the lifetime of a scope.
class KvMutexLocker {
public:
    explicit KvMutexLocker(KvMutex& mutex) : mutex(mutex) { mutex.lock(); }
    ~KvMutexLocker() { mutex.unlock(); }
    KvMutexLocker(const KvMutexLocker&) = delete;
    KvMutexLocker& operator=(const KvMutexLocker&) = delete;

private:
    KvMutex& mutex;
};

// An auto-reset event, initially clear: one trigger releases one waiter;
// triggers without a waiter coalesce into one pending signal.
class KvEvent {
public:
    KvEvent();
    ~KvEvent();
    KvEvent(const KvEvent&) = delete;
    KvEvent& operator=(const KvEvent&) = delete;

    void trigger();
    // Waits without a time limit; true when the event was signalled.
    bool wait();
    // Discards a pending signal; true on success.
    bool reset();

private:
    KvEventPimpl* pimpl;
};
