// Large arrays as mappings of their own with transparent huge pages.
#include "platform/large_array.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// Whole small pages: a mapping that ends inside a huge page can get no huge
// page there, whatever the system's setting.
std::size_t mappedBytes(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* allocateLargeArray(std::size_t bytes) {
    if (bytes < kLargeArrayBytes) return ::operator new(bytes);
    const std::size_t length = mappedBytes(bytes);
    // Mapped one huge page longer, then trimmed to an aligned start.
    const std::size_t reserved = length + kHugePageBytes;
    if (length < bytes || reserved < length) throw std::bad_alloc();
    void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > begin) munmap(mapping, aligned - begin);
    const std::uintptr_t end = begin + reserved;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Only advice: without huge pages the array works the same, slower.
    // A last stretch shorter than a huge page stays in small pages, so that
    // no more memory backs the array than it fills.
    madvise(reinterpret_cast<void*>(aligned), bytes & ~(kHugePageBytes - 1), MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseLargeArray(void* storage, std::size_t bytes) noexcept {
    if (storage == nullptr) return;
    if (bytes < kLargeArrayBytes) {
        ::operator delete(storage);
        return;
    }
    munmap(storage, mappedBytes(bytes));
}

}  // namespace platform
