#pragma once

#include <string_view>

// Byte-wise helpers for the ASCII parts of texts that may hold any bytes: host names, file
// names, replay ids. Bytes outside ASCII are left as they are, whatever the locale, so that the
// same text always compares and converts the same way on every system.
namespace tarnwick {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace tarnwick
