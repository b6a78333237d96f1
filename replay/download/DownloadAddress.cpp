/*
 * Builds a replay's download address, encoding the id and the token so that a "/", "&" or "#" in
 * them cannot change the address's structure.
 */
#include "replay/download/DownloadAddress.h"

namespace tarnwick {

std::string PercentEncode(std::string_view bytes) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    // Only a lower bound: each encoded byte grows to three characters.
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            // Where char is signed, a byte such as 0xC3 is negative and would index before the
            // digits; unsigned, it gives "%C3".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string DownloadAddress(const ReplaySite& site, std::string_view id, std::string_view token) {
    std::string address = "https://";
    address += site.Authority();
    address += "/dl/replay/";
    address += PercentEncode(id);
    address += "?token=";
    address += PercentEncode(token);
    return address;
}

}  // namespace tarnwick
