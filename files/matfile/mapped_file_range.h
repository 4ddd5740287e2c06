// A few bytes of an open file mapped into memory, so that a field on disk
// can be rewritten by a plain store instead of a system call per update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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

private:
    MappedFileRange(void* base, size_t mappedLength, char* range) : base(base), mappedLength(mappedLength), range(range) {}

    void* base;
    size_t mappedLength;
    char* range;
};
