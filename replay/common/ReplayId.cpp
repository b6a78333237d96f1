#include "replay/common/ReplayId.h"

#include <algorithm>
#include <array>

#include "text/AsciiText.h"
#include "text/Utf8.h"

namespace tarnwick {

namespace {

bool IsWhitespaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool NamesWindowsDevice(std::string_view id) {
    // Windows ignores what follows the first dot, and spaces before it, when it matches a
    // name against its devices.
    std::string_view stem = id.substr(0, id.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    static constexpr std::array<std::string_view, 6> kPlainDevices{"CON", "PRN",    "AUX",
                                                                   "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kPlainDevices.begin(), kPlainDevices.end(), upper) != kPlainDevices.end()) {
        return true;
    }
    const bool port = upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0;
    const std::string_view number =
        std::string_view(upper).substr(std::min<std::size_t>(3, upper.size()));
    // Ports 1 to 9, also written with the superscript digits 1, 2 and 3 (UTF-8).
    static constexpr std::array<std::string_view, 12> kPortNumbers{
        "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    return port &&
           std::find(kPortNumbers.begin(), kPortNumbers.end(), number) != kPortNumbers.end();
}

// Windows holds a file name to 255 UTF-16 code units, and answers a longer one as "not found"
// rather than as too long. Elsewhere the file system says so itself when the name is used.
bool IsCacheNameTooLong(std::string_view id) {
#if defined(_WIN32)
    constexpr std::size_t kLongestName = 255;
    constexpr std::size_t kExtensionUnits = std::string_view(".replay").size();
    // The id is taken as UTF-8: a character of four bytes takes two units, one of fewer bytes
    // one; continuation bytes add nothing.
    std::size_t units = kExtensionUnits;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0) {
            units += 2;
        } else if (byte < 0x80 || byte >= 0xC0) {
            units += 1;
        }
    }
    return units > kLongestName;
#else
    static_cast<void>(id);
    return false;
#endif
}

// "." and ".." are the dot segments of an address: an HTTP client removes them from the path
// (RFC 3986, section 5.2.4), so the request, token and all, would go to "/dl/replay/" or "/dl/"
// instead of a replay's address; sent as they are, they name no replay either.
bool IsDotSegment(std::string_view id) { return id == "." || id == ".."; }

}  // namespace

std::string TrimReplayId(std::string_view id) {
    while (!id.empty() && IsWhitespaceByte(id.back())) {
        id.remove_suffix(1);
    }
    while (!id.empty() && IsWhitespaceByte(id.front())) {
        id.remove_prefix(1);
    }
    return std::string(id);
}

bool IsUsableReplayId(std::string_view trimmedId) {
    // Windows takes none of these in a file name, and the game runs there: an id that holds one
    // would be downloaded in full and then not stored, so it is refused on every system alike.
    constexpr std::string_view kNotInWindowsNames = "<>\"|?*";
    const bool hasForbiddenByte = std::any_of(trimmedId.begin(), trimmedId.end(), [&](char c) {
        return c == '/' || c == '\\' || c == ':' || IsControlByte(c) ||
               kNotInWindowsNames.find(c) != std::string_view::npos;
    });
    // Its bytes name the cache file as UTF-8 on every system, and go back in replies that are
    // text frames: an id that is not UTF-8 can be neither.
    if (!IsUtf8(trimmedId)) {
        return false;
    }
    // An empty id asks for no replay: its address would be the replay folder's own, and its
    // cache file ".replay" a replay of no one's.
    return !trimmedId.empty() && !hasForbiddenByte && !IsDotSegment(trimmedId) &&
           !NamesWindowsDevice(trimmedId) && !IsCacheNameTooLong(trimmedId);
}

}  // namespace tarnwick
