// KvThread, KvMutex and KvEvent forward to their implementation objects.
#include "server/kv_thread.h"

#include "server/kv_thread_pimpl.h"

// Each facade creates its POSIX implementation in the constructor, deletes it in the destructor
// and forwards its calls unchanged; the thread also hands over a pointer to itself, through which
// the new thread reaches the derived class's run().
KvThread::KvThread(int stackSize) : pimpl(new KvThreadPimplPosix(this, stackSize)) {}

KvThread::~KvThread() { delete pimpl; }

bool KvThread::start() { return pimpl->start(); }

void KvThread::join() { pimpl->join(); }

bool KvThread::isRunning() { return pimpl->isRunning(); }

KvMutex::KvMutex() : pimpl(new KvMutexPimplPosix()) {}

KvMutex::~KvMutex() { delete pimpl; }

void KvMutex::lock() { pimpl->lock(); }

void KvMutex::unlock() { pimpl->unlock(); }

KvEvent::KvEvent() : pimpl(new KvEventPimplPosix()) {}

KvEvent::~KvEvent() { delete pimpl; }

void KvEvent::trigger() { pimpl->trigger(); }

bool KvEvent::wait() { return pimpl->wait(); }

bool KvEvent::reset() { return pimpl->reset(); }
