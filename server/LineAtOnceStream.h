#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace tarnwick {

// An output stream that writes what it was given to a C stream's descriptor in one write when
// it is flushed.
// The WebSocket library writes each line of its logs in pieces and then flushes it; by default
// to std::cout and std::cerr, and the C runtime writes the standard error, which it does not
// buffer, one character at a time. Each write is a system call, and under Wine (Proton included)
// a request to Wine's server besides: the error lines of a thousand connections ending made an
// unload wait 16 s there. The lines, and where they go, stay the same.
// Not thread-safe: the library's loggers write under their own lock.
class LineAtOnceStream : public std::ostream {
public:
    explicit LineAtOnceStream(std::FILE* target);
    LineAtOnceStream(const LineAtOnceStream&) = delete;
    LineAtOnceStream& operator=(const LineAtOnceStream&) = delete;

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(std::FILE* stream) : target(stream) {}

    protected:
        int_type overflow(int_type character) override;
        std::streamsize xsputn(const char_type* text, std::streamsize count) override;
        int sync() override;

    private:
        // A text never flushed is written once it reaches this size, so that it cannot grow
        // without bound.
        static constexpr std::size_t kMostPending = 64 * 1024;

        std::FILE* const target;
        std::string pending;
    };

    Buffer buffer;
};

}  // namespace tarnwick
