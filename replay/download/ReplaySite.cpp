#include "replay/download/ReplaySite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/AsciiText.h"

namespace tarnwick {

namespace {

constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
    const char lower = AsciiLower(c);
    return IsDigit(c) || (lower >= 'a' && lower <= 'f');
}

template <typename Predicate>
bool AllOf(std::string_view text, Predicate&& predicate) {
    return std::all_of(text.begin(), text.end(), predicate);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A decimal number up to max, written without leading zeros.
std::optional<unsigned long> DecimalNumber(std::string_view text, unsigned long max) {
    if (text.empty() || (text.size() > 1 && text.front() == '0') || !AllOf(text, IsDigit)) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > max) {
            return std::nullopt;
        }
    }
    return value;
}

bool IsIpv4Address(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text, '.');
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
               return DecimalNumber(part, 255).has_value();
           });
}

// Whether readers of addresses (browsers' URL parsers, inet_aton) take a label as a number:
// decimal digits, or "0x" and hexadecimal digits.
bool IsNumericLabel(std::string_view label) {
    if (label.size() >= 2 && label[0] == '0' && AsciiLower(label[1]) == 'x') {
        return AllOf(label.substr(2), IsHexDigit);
    }
    return AllOf(label, IsDigit);
}

bool IsHostLabel(std::string_view label) {
    return !label.empty() && label.size() <= kMaxLabel && label.front() != '-' &&
           label.back() != '-' && AllOf(label, [](char c) {
               const char lower = AsciiLower(c);
               return (lower >= 'a' && lower <= 'z') || IsDigit(c) || c == '-';
           });
}

bool IsHostNameOrIpv4Address(std::string_view host) {
    if (host.size() > kMaxHostName) {
        return false;
    }
    const std::vector<std::string_view> labels = Split(host, '.');
    if (!std::all_of(labels.begin(), labels.end(), IsHostLabel)) {
        return false;
    }
    // A name that ends in a number is read as an address, so it must be a whole one.
    return !IsNumericLabel(labels.back()) || IsIpv4Address(host);
}

using Ipv6Groups = std::vector<std::uint16_t>;

std::uint16_t HexValue(std::string_view digits) {
    std::uint16_t value = 0;
    for (const char c : digits) {
        const char lower = AsciiLower(c);
        value = static_cast<std::uint16_t>(value * 16 + (IsDigit(c) ? c - '0' : lower - 'a' + 10));
    }
    return value;
}

// The 16-bit groups of one side of an IPv6 address's "::": groups of one to four hexadecimal
// digits separated by colons, the last two of which may be written as an IPv4 address where
// mayEndInIpv4.
std::optional<Ipv6Groups> ParseIpv6Side(std::string_view side, bool mayEndInIpv4) {
    Ipv6Groups groups;
    if (side.empty()) {
        return groups;
    }
    const std::vector<std::string_view> pieces = Split(side, ':');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (mayEndInIpv4 && i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
            if (!IsIpv4Address(piece)) {
                return std::nullopt;
            }
            std::uint32_t address = 0;
            for (const std::string_view part : Split(piece, '.')) {
                address = (address << 8) | static_cast<std::uint32_t>(*DecimalNumber(part, 255));
            }
            groups.push_back(static_cast<std::uint16_t>(address >> 16));
            groups.push_back(static_cast<std::uint16_t>(address & 0xFFFF));
        } else if (!piece.empty() && piece.size() <= 4 && AllOf(piece, IsHexDigit)) {
            groups.push_back(HexValue(piece));
        } else {
            return std::nullopt;
        }
    }
    return groups;
}

// The eight groups of an address in the text forms of RFC 4291 (section 2.2): eight groups, or
// fewer with one "::" in place of the zero groups left out. No zone index: its "%25"
// (RFC 6874) is refused with every percent sign.
std::optional<Ipv6Groups> ParseIpv6Address(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        std::optional<Ipv6Groups> groups = ParseIpv6Side(text, true);
        return groups && groups->size() == 8 ? groups : std::nullopt;
    }
    const std::string_view tail = text.substr(gap + 2);
    if (tail.find("::") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<Ipv6Groups> before = ParseIpv6Side(text.substr(0, gap), false);
    const std::optional<Ipv6Groups> after = ParseIpv6Side(tail, true);
    if (!before || !after || before->size() + after->size() > 7) {
        return std::nullopt;
    }
    Ipv6Groups groups = *before;
    groups.resize(8 - after->size(), 0);
    groups.insert(groups.end(), after->begin(), after->end());
    return groups;
}

// The address as browsers write it in an origin (the URL Standard's IPv6 serializer, the form
// of RFC 5952): lower-case groups without leading zeros, the first longest run of two or more
// zero groups written "::", and never a dotted IPv4 tail. A page's Origin header is compared
// with the setting as text, so any other spelling of the same address would admit no page.
std::string CanonicalIpv6Address(const Ipv6Groups& groups) {
    std::size_t runStart = groups.size();
    std::size_t runLength = 1;
    for (std::size_t i = 0; i < groups.size();) {
        std::size_t end = i;
        while (end < groups.size() && groups[end] == 0) {
            ++end;
        }
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        i = end == i ? i + 1 : end;
    }
    std::string text;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i == runStart) {
            text += i == 0 ? "::" : ":";
            i += runLength - 1;
            continue;
        }
        text += fmt::format("{:x}", groups[i]);
        if (i + 1 < groups.size()) {
            text += ':';
        }
    }
    return text;
}

}  // namespace

std::optional<ReplaySite> ReplaySite::Parse(std::string_view text) {
    std::string_view host = text;
    std::string canonicalIpv6;
    std::optional<std::string_view> portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        const std::optional<Ipv6Groups> address = close == std::string_view::npos
                                                      ? std::nullopt
                                                      : ParseIpv6Address(text.substr(1, close - 1));
        if (!address) {
            return std::nullopt;
        }
        canonicalIpv6 = "[" + CanonicalIpv6Address(*address) + "]";
        host = canonicalIpv6;
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            portText = rest.substr(1);
        }
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        }
        if (!IsHostNameOrIpv4Address(host)) {
            return std::nullopt;
        }
    }
    std::optional<std::uint16_t> port;
    if (portText) {
        const std::optional<unsigned long> number = DecimalNumber(*portText, 65535);
        if (!number || *number == 0) {
            return std::nullopt;
        }
        port = static_cast<std::uint16_t>(*number);
    }
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), AsciiLower);
    return ReplaySite(std::move(lowered), port);
}

ReplaySite::ReplaySite(std::string siteHost, std::optional<std::uint16_t> sitePort)
    : host(std::move(siteHost)),
      port(sitePort),
      authority(port ? host + ":" + std::to_string(*port) : host) {}

std::string ReplaySite::Origin() const {
    constexpr std::uint16_t kHttpsPort = 443;
    return "https://" + (port == kHttpsPort ? host : authority);
}

}  // namespace tarnwick
