// Shared file mappings of a byte range, and the SIGBUS handler that turns
// a guarded access to a page cut off the file into a result.
#include "files/matfile/mapped_file_range.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a guarded access that faults continues; set only while guarded
// accesses run on this thread. Initial-exec: the handler reads it without
// a call.
thread_local sigjmp_buf* guardLanding __attribute__((tls_model("initial-exec"))) = nullptr;
struct sigaction previousBusErrorAction;

void onBusError(int signal, siginfo_t* info, void* context) {
    sigjmp_buf* landing = guardLanding;
    // A fault (the kernel's codes are positive; kill and raise send others)
    // of a guarded access.
    if (landing != nullptr && info != nullptr && info->si_code > 0) {
        guardLanding = nullptr;
        siglongjmp(*landing, 1);
    }
    // Any other SIGBUS gets what the process had before.
    const struct sigaction& previous = previousBusErrorAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGBUS, &defaultAction, nullptr);
    // A fault repeats when the handler returns and now ends the process; a
    // signal that was sent is sent again.
    if (info == nullptr || info->si_code <= 0) raise(SIGBUS);
}

void installBusErrorHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        sigemptyset(&action.sa_mask);
        // Not blocked while the handler runs, which it may leave by
        // siglongjmp without restoring a signal mask (a system call that
        // each guard would pay).
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigaction(SIGBUS, &action, &previousBusErrorAction);
    });
}

}  // namespace

std::unique_ptr<MappedFileRange> MappedFileRange::map(int fd, int64_t position, size_t length) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (position < 0 || static_cast<uint64_t>(position) + length > static_cast<uint64_t>(info.st_size))
        return nullptr;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return nullptr;
    // Before any access to a mapping can fault.
    installBusErrorHandler();
    const int64_t pageStart = position - position % pageSize;
    const size_t mappedLength = static_cast<size_t>(position - pageStart) + length;
    void* base = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(pageStart));
    if (base == MAP_FAILED) return nullptr;
    char* range = static_cast<char*>(base) + (position - pageStart);
    return std::unique_ptr<MappedFileRange>(new MappedFileRange(base, mappedLength, range));
}

MappedFileRange::~MappedFileRange() { munmap(base, mappedLength); }

// The caller keeps offset + count within the length given to map.
void MappedFileRange::store(size_t offset, const void* bytes, size_t count) { std::memcpy(range + offset, bytes, count); }

bool MappedFileRange::runGuarded(void (*body)(void*), void* context) {
    sigjmp_buf landing;
    if (sigsetjmp(landing, 0) != 0) return false;
    guardLanding = &landing;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guardLanding = nullptr;
    return true;
}
