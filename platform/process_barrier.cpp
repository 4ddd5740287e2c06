// The process-wide memory barrier on Linux membarrier(2).
#include "platform/process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

bool registerProcess() {
    const long supported = membarrier(MEMBARRIER_CMD_QUERY);
    if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

bool enableProcessBarrier() {
    static const bool enabled = registerProcess();
    return enabled;
}

void processBarrier() { membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED); }

}  // namespace platform
