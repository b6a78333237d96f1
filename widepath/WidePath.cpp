/*
 * Converts paths between UTF-8 bytes and wide strings that hold one code point per character,
 * without consulting the locale. Going wide, each sequence is measured by its lead byte, decoded
 * and checked, and the first malformed one ends the conversion with an exception that carries the
 * path. Going back, the size of each code point picks an encoding of one to four bytes. With
 * _WIN32 defined nothing here is compiled, as the header supplies both functions inline.
 */
#include "widepath/WidePath.h"

#include <cstdint>
#include <system_error>

#if !defined(_WIN32)

namespace tarnwick {

namespace {

[[noreturn]] void NotUtf8(const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error("path is not valid UTF-8", path,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
}

}  // namespace

std::wstring WidePath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::wstring wide;
    wide.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The leading one bits give the length: 0xC3 is 11000011, so 2. A stray continuation byte
        // such as 0x80 gives 0.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        // Must precede the loop below, which reads up to bytes[i + length - 1].
        if (length == 0 || i + length > bytes.size()) {
            NotUtf8(path);
        }
        // Drops the length marker: for length 2 the mask is 0x1F, so 0xC3 leaves 3.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                NotUtf8(path);
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // Indexed by length. The bytes C0 AF decode to 0x2F, below 0x80, and are refused;
        // accepted, they would come back as the single byte 2F.
        static constexpr std::uint32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool overlong = codePoint < kSmallestOfLength[length];
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF) {
            NotUtf8(path);
        }
        wide.push_back(static_cast<wchar_t>(codePoint));
        i += length;
    }
    return wide;
}

std::filesystem::path PathFromWide(const std::wstring& wide) {
    std::string bytes;
    bytes.reserve(wide.size());
    for (const wchar_t character : wide) {
        const auto codePoint = static_cast<std::uint32_t>(character);
        if (codePoint < 0x80) {
            bytes.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
            bytes.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return std::filesystem::path(bytes);
}

}  // namespace tarnwick

#endif
