#include "server/LineAtOnceStream.h"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

namespace tarnwick {

LineAtOnceStream::LineAtOnceStream(std::FILE* target) : std::ostream(nullptr), buffer(target) {
    rdbuf(&buffer);
}

LineAtOnceStream::Buffer::int_type LineAtOnceStream::Buffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    const char_type text = traits_type::to_char_type(character);
    return xsputn(&text, 1) == 1 ? character : traits_type::eof();
}

std::streamsize LineAtOnceStream::Buffer::xsputn(const char_type* text, std::streamsize count) {
    pending.append(text, static_cast<std::size_t>(count));
    if (pending.size() >= kMostPending && sync() != 0) {
        return 0;
    }
    return count;
}

int LineAtOnceStream::Buffer::sync() {
    if (pending.empty()) {
        return 0;
    }
    // What the C stream holds goes first; then the text in one write of its descriptor, past
    // the C runtime's character-at-a-time writing of an unbuffered stream.
    bool written = std::fflush(target) == 0;
    const int descriptor = fileno(target);
    if (descriptor < 0) {
        // The C runtime's mark of a process without that stream (a windowed program started
        // without one): the C stream writes nothing there either.
        pending.clear();
        return 0;
    }
    std::size_t done = 0;
    while (written && done < pending.size()) {
#if defined(_WIN32)
        const int wrote =
            _write(descriptor, pending.data() + done, static_cast<unsigned>(pending.size() - done));
#else
        const ssize_t wrote = ::write(descriptor, pending.data() + done, pending.size() - done);
#endif
        written = wrote > 0;
        done += written ? static_cast<std::size_t>(wrote) : 0;
    }
    pending.clear();
    return written ? 0 : -1;
}

}  // namespace tarnwick
