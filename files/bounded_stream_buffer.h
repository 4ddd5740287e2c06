// A read-only stream buffer that passes on at most a given number of bytes
// of another one and remembers whether the source held more, so that a
// reader of an endless or oversized input stops at the bound and can say
// why.
#pragma once

#include <cstdint>
#include <streambuf>
#include <vector>

class BoundedStreamBuffer : public std::streambuf {
public:
    BoundedStreamBuffer(std::streambuf* source, int64_t limit);
    BoundedStreamBuffer(const BoundedStreamBuffer&) = delete;
    BoundedStreamBuffer& operator=(const BoundedStreamBuffer&) = delete;

    // True once a read reached the bound while the source had more bytes.
    bool exceeded() const { return sourceHadMore; }

protected:
    int_type underflow() override;

private:
    std::streambuf* source;
    int64_t remaining;
    bool sourceHadMore = false;
    std::vector<char> buffer;
};
