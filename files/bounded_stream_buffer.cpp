// Reading through a byte bound.
#include "files/bounded_stream_buffer.h"

#include <algorithm>

namespace {

constexpr size_t kBufferBytes = size_t{64} << 10;

}  // namespace

BoundedStreamBuffer::BoundedStreamBuffer(std::streambuf* source, int64_t limit)
    : source(source), remaining(limit), buffer(kBufferBytes) {}

// Refills only when the buffer is used up. With a limit of 100000, the source is asked for 65536
// bytes and then for the remaining 34464.
BoundedStreamBuffer::int_type BoundedStreamBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (remaining <= 0) {
        // sgetc looks at the next byte without consuming it, so an input of exactly the limit does
        // not count as exceeded.
        if (!sourceHadMore && !traits_type::eq_int_type(source->sgetc(), traits_type::eof())) sourceHadMore = true;
        return traits_type::eof();
    }
    const std::streamsize wanted =
        static_cast<std::streamsize>(std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size())));
    const std::streamsize got = source->sgetn(buffer.data(), wanted);
    if (got <= 0) return traits_type::eof();
    remaining -= got;
    setg(buffer.data(), buffer.data(), buffer.data() + got);
    return traits_type::to_int_type(*gptr());
}
