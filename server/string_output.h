// An output stream that appends to a string of its own, which is taken out
// without a copy (std::ostringstream copies its text out): replies of many
// megabytes are built once.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

class StringOutputBuffer : public std::streambuf {
public:
    StringOutputBuffer() { setp(chunk, chunk + sizeof chunk); }
    // Room for a text of this length, taken at once rather than by doubling.
    void reserve(size_t bytes) { text.reserve(bytes); }
    // The text written so far; the buffer is empty afterwards.
    std::string take() {
        flushChunk();
        return std::move(text);
    }

protected:
    int_type overflow(int_type c) override {
        flushChunk();
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count <= epptr() - pptr()) {
            traits_type::copy(pptr(), bytes, static_cast<size_t>(count));
            pbump(static_cast<int>(count));
        } else {
            flushChunk();
            text.append(bytes, static_cast<size_t>(count));
        }
        return count;
    }

private:
    void flushChunk() {
        text.append(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(chunk, chunk + sizeof chunk);
    }

    std::string text;
    char chunk[4096];
};

// The buffer is a base constructed before the stream that writes to it.
class StringOutput : private StringOutputBuffer, public std::ostream {
public:
    StringOutput() : std::ostream(static_cast<StringOutputBuffer*>(this)) {}
    using StringOutputBuffer::reserve;
    using StringOutputBuffer::take;
};
