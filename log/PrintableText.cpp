#include "log/PrintableText.h"

#include <cstddef>

#include <fmt/format.h>

namespace tarnwick {

std::string PrintableText(std::string_view text) {
    constexpr std::size_t kShown = 200;
    std::string printable;
    for (const char c : text.substr(0, kShown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            printable += fmt::format("\\x{:02X}", byte);
        } else {
            printable += c;
        }
    }
    return text.size() > kShown ? printable + "..." : printable;
}

}  // namespace tarnwick
