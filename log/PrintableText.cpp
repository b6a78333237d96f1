#include "log/PrintableText.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "text/Utf8.h"

namespace tarnwick {

namespace {

// Enough of a peer's own text (an id, a header) to recognise it.
constexpr std::size_t kShownPeerText = 200;
// An error's text names an operation and a reason, then the one or two paths it failed on:
// this holds them whole for usual folders and names, and still keeps short a line that quotes
// an id of 64 KiB.
constexpr std::size_t kShownErrorText = 1024;

// Characters that act on a console rather than show on it.
bool IsControlCharacter(char32_t codePoint) {
    return codePoint < 0x20 || codePoint == 0x7F ||
           (codePoint >= 0x80 && codePoint <= 0x9F) ||      // C1 controls
           (codePoint >= 0x202A && codePoint <= 0x202E) ||  // bidirectional embeddings, overrides
           (codePoint >= 0x2066 && codePoint <= 0x2069) ||  // bidirectional isolates
           codePoint == 0x2028 || codePoint == 0x2029;      // line and paragraph separators
}

// The printable form of the text's first shownBytes bytes, and "..." when that is not all.
std::string PrintableStart(std::string_view text, std::size_t shownBytes) {
    std::string printable;
    std::size_t at = 0;
    // Characters are shown whole: one that begins within the shown bytes ends them.
    while (at < text.size() && at < shownBytes) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text.substr(at), codePoint);
        if (length == 0 || (length == 1 && IsControlCharacter(codePoint))) {
            printable += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[at]));
            at += 1;
        } else if (IsControlCharacter(codePoint)) {
            printable += fmt::format("\\u{{{:04X}}}", static_cast<std::uint32_t>(codePoint));
            at += length;
        } else {
            printable += text.substr(at, length);
            at += length;
        }
    }
    return at < text.size() ? printable + "..." : printable;
}

}  // namespace

std::string PrintableText(std::string_view text) { return PrintableStart(text, kShownPeerText); }

std::string PrintableErrorText(std::string_view text) {
    return PrintableStart(text, kShownErrorText);
}

}  // namespace tarnwick
