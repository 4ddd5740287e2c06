// Large arrays live in mappings of their own, aligned to the huge-page size
// and marked for transparent huge pages, backed by no more memory than they
// fill; small ones come from the heap; both hold their values through
// copies and growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/large_array.h"

namespace {

using LargeVector = std::vector<double, platform::LargeArrayAllocator<double>>;

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// The "VmFlags" line of the mapping that holds address, from
// /proc/self/smaps; empty when there is none.
std::string mappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = at >= begin && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

// The resident kilobytes of the mappings that overlap [begin, end).
long residentKilobytes(const void* begin, const void* end) {
    std::ifstream smaps("/proc/self/smaps");
    const auto from = reinterpret_cast<std::uintptr_t>(begin), to = reinterpret_cast<std::uintptr_t>(end);
    std::string line;
    bool inside = false;
    long kilobytes = 0;
    while (std::getline(smaps, line)) {
        std::uintptr_t mappingBegin = 0, mappingEnd = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> mappingBegin >> dash >> mappingEnd && dash == '-') {
            inside = mappingBegin < to && mappingEnd > from;
            continue;
        }
        long value = 0;
        std::string key;
        std::istringstream field(line);
        if (inside && field >> key >> value && key == "Rss:") kilobytes += value;
    }
    return kilobytes;
}

TEST(LargeArray, LargeArraysAreAlignedHugePageMappings) {
    LargeVector values(3u << 20 >> 3);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kHugePage, 0u);
    EXPECT_NE(mappingFlags(values.data()).find(" hg"), std::string::npos) << mappingFlags(values.data());
    const LargeVector copy = values;
    values.resize(values.size() * 2, -1.0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kHugePage, 0u);
    for (size_t i = 0; i < copy.size(); ++i) {
        ASSERT_EQ(copy[i], static_cast<double>(i));
        ASSERT_EQ(values[i], static_cast<double>(i));
    }
    EXPECT_EQ(values.back(), -1.0);
}

TEST(LargeArray, NoMoreMemoryBacksAnArrayThanItFills) {
    // One huge page and one small page of values, every one written.
    LargeVector values((kHugePage + 4096) / sizeof(double), 1.0);
    const long filledKilobytes = static_cast<long>(values.size() * sizeof(double) / 1024);
    const long resident = residentKilobytes(values.data(), values.data() + values.size());
    EXPECT_GE(resident, filledKilobytes);
    EXPECT_LE(resident, filledKilobytes + 64);
}

TEST(LargeArray, SmallArraysAndImpossibleSizes) {
    LargeVector small(10, 2.5);
    small.push_back(3.5);
    EXPECT_EQ(small.front(), 2.5);
    EXPECT_EQ(small.back(), 3.5);
    platform::LargeArrayAllocator<double> allocator;
    EXPECT_THROW(allocator.allocate(static_cast<size_t>(-1) / 4), std::bad_alloc);
    EXPECT_THROW(allocator.allocate(static_cast<size_t>(1) << 60), std::bad_alloc);
}

}  // namespace
