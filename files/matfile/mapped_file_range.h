// A few bytes of an open file mapped into memory, so that a field on disk
// can be rewritten by a plain store instead of a system call per update;
// and a guard that lets such stores meet a file that another process has
// shortened without ending the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

class MappedFileRange {
public:
    // Maps [position, position + length) of fd, which must lie inside the
    // file; null when the file cannot be mapped (a pipe, say).
    static std::unique_ptr<MappedFileRange> map(int fd, int64_t position, size_t length);
    ~MappedFileRange();
    MappedFileRange(const MappedFileRange&) = delete;
    MappedFileRange& operator=(const MappedFileRange&) = delete;

    // Copies bytes to offset within the range; the page cache holds them
    // at once, so they survive the end of the process like a write.
    void store(size_t offset, const void* bytes, size_t count);
    // The same inline, for a size known here: one or two store
    // instructions, which may follow another store with nothing between.
    template <size_t count>
    void storeInline(size_t offset, const void* bytes) {
        std::memcpy(range + offset, bytes, count);
    }
    // One store instruction: a process that dies around it leaves the old
    // value or the new one, never a mix.
    void storeInt32(size_t offset, int32_t value) { storeInline<sizeof(value)>(offset, &value); }
    // Copies count bytes at offset within the range out to bytes.
    void load(size_t offset, void* bytes, size_t count) const { std::memcpy(bytes, range + offset, count); }

    // Runs accesses, a callable that stores into and loads from mapped
    // ranges on this thread and does nothing that could not be left at any
    // instruction (no allocation, no lock); false when one of them met a
    // page that is no longer in its file because another process shortened
    // the file. The system reports that with SIGBUS, which then ends the
    // accesses instead of the process. Not nested.
    template <typename Accesses>
    static bool guardAccesses(Accesses&& accesses) {
        using Body = std::remove_reference_t<Accesses>;
        return runGuarded([](void* body) { (*static_cast<Body*>(body))(); }, &accesses);
    }

private:
    MappedFileRange(void* base, size_t mappedLength, char* range) : base(base), mappedLength(mappedLength), range(range) {}
    static bool runGuarded(void (*body)(void*), void* context);

    void* base;
    size_t mappedLength;
    char* range;
};
