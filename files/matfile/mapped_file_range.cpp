// Shared file mappings of a byte range.
#include "files/matfile/mapped_file_range.h"

#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<MappedFileRange> MappedFileRange::map(int fd, int64_t position, size_t length) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    // The sign is tested before the casts to unsigned. Touching a mapped page wholly past the end
    // of the file would raise SIGBUS.
    if (position < 0 || static_cast<uint64_t>(position) + length > static_cast<uint64_t>(info.st_size))
        return nullptr;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return nullptr;
    // mmap needs a page-aligned offset. With 4096-byte pages, position 5000 and length 8 map 912
    // bytes from 4096, and range points 904 bytes in.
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
