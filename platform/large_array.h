// Storage for arrays of many megabytes that lookups visit all over: such an
// array gets a mapping of its own, aligned to the huge-page size and marked
// for transparent huge pages (but for a last stretch shorter than one), so
// that a visit to a part not seen for a while costs a cache miss and not
// also a walk of the page tables. Smaller arrays come from the heap as
// usual.
#pragma once

#include <cstddef>
#include <new>

namespace platform {

// From this size on, an array is mapped on its own.
constexpr std::size_t kLargeArrayBytes = std::size_t{2} << 20;

// bytes of storage aligned for any type; throws std::bad_alloc.
void* allocateLargeArray(std::size_t bytes);
// Gives back what allocateLargeArray(bytes) returned.
void releaseLargeArray(void* storage, std::size_t bytes) noexcept;

// The standard allocator interface over those two.
template <typename T>
struct LargeArrayAllocator {
    using value_type = T;

    LargeArrayAllocator() = default;
    template <typename U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocateLargeArray(count * sizeof(T)));
    }
    void deallocate(T* storage, std::size_t count) noexcept { releaseLargeArray(storage, count * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeArrayAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeArrayAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace platform
