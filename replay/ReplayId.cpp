/*
 * Trims a replay id and, as a separate step that expects the trimmed form, refuses one that holds
 * slashes, colons or control bytes or names a Windows device.
 */
#include "replay/ReplayId.h"

#include <algorithm>
#include <array>

namespace {

bool IsWhitespaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
// count as control bytes.
bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool NamesWindowsDevice(std::string_view id) {
    // Neither case nor an extension frees a device name: "con.txt" is cut to "con" and matched as
    // "CON".
    const std::string_view stem = id.substr(0, id.find('.'));
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    static constexpr std::array<std::string_view, 4> plainDevices{"CON", "PRN", "AUX", "NUL"};
    if (std::find(plainDevices.begin(), plainDevices.end(), upper) != plainDevices.end()) {
        return true;
    }
    // The size test guards the read of upper[3]; "COM1" matches, "COM10" does not.
    const bool numberedPort = upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 ||
                                                    upper.compare(0, 3, "LPT") == 0);
    return numberedPort && upper[3] >= '1' && upper[3] <= '9';
}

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
    const bool hasForbiddenByte =
        std::any_of(trimmedId.begin(), trimmedId.end(),
                    [](char c) { return c == '/' || c == '\\' || c == ':' || IsControlByte(c); });
    return !hasForbiddenByte && !NamesWindowsDevice(trimmedId);
}
