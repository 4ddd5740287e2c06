// The thread entry and the running flag of the thread implementation.
#include "server/kv_thread_pimpl.h"

#include <cstdint>

namespace {

// A new thread goes through posixEntry into threadMain, which sets the running flag, executes the
// owner's body and clears the flag, while other threads read it under runningMutex.
void* posixEntry(void* argument) {
    KvThreadPimpl::threadMain(argument);
    return nullptr;
}

}  // namespace

bool KvThreadPimpl::isRunning() {
    KvMutexLocker lock(runningMutex);
    return running;
}

void KvThreadPimpl::setIsRunning(bool value) {
    KvMutexLocker lock(runningMutex);
    running = value;
}

uint32_t KvThreadPimpl::threadMain(void* argument) {
    if (argument == nullptr) return 0;
    KvThreadPimpl* self = static_cast<KvThreadPimpl*>(argument);
    self->setIsRunning(true);
    self->run();
    self->setIsRunning(false);
    return 0;
}

bool KvThreadPimplPosix::start() {
    // A negative stackSize becomes 0 here instead of wrapping to a huge size_t.
    return thread.start(posixEntry, this, stackSize > 0 ? static_cast<size_t>(stackSize) : 0);
}

void KvThreadPimplPosix::join() { thread.join(); }
