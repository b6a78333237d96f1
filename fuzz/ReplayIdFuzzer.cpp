// Any bytes, as a replay id from a page: an id that passes the rules must be safe to name a
// file in the cache folder, on Linux and on Windows, and so must the cache file named after it;
// and it must stay a path segment of its own in the download address.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "replay/common/ReplayId.h"
#include "text/AsciiText.h"

namespace {

using tarnwick::IsUsableReplayId;
using tarnwick::TrimReplayId;
using tarnwick::fuzz::Check;

bool IsWhitespaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Separators, drive colons and control bytes (NUL cuts a name short on every system).
bool IsForbiddenInFileName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F ||
           std::string_view("<>\"|?*").find(c) != std::string_view::npos;
}

std::string Uppercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), tarnwick::AsciiUpper);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string trimmed = TrimReplayId(raw);
    Check(raw.find(trimmed) != std::string_view::npos, "trimming made up bytes");
    Check(TrimReplayId(trimmed) == trimmed, "trimming twice trims more");
    Check(trimmed.empty() ||
              (!IsWhitespaceByte(trimmed.front()) && !IsWhitespaceByte(trimmed.back())),
          "trimming left whitespace at an end");

    const bool usable = IsUsableReplayId(trimmed);
    Check(!usable || std::none_of(trimmed.begin(), trimmed.end(), IsForbiddenInFileName),
          "a usable id holds a separator, a colon, a byte Windows names refuse or a control byte");
    // Windows matches device names whatever their case.
    Check(IsUsableReplayId(Uppercased(trimmed)) == usable, "the rules depend on letter case");
    // An HTTP client takes "." and ".." out of the download address, which would then name
    // another path than a replay's.
    const bool dotSegment = trimmed == "." || trimmed == "..";
    Check(!usable || !dotSegment, "a dot segment is usable");
    // The file opened is named "<id>.replay": it must be exactly as safe as the id, which the
    // address asks more of, and which must not be empty.
    Check(IsUsableReplayId(trimmed + ".replay") == (usable || dotSegment || trimmed.empty()),
          "the cache file name and the id are judged differently");
    return 0;
}
