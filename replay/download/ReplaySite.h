#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The replay website as it stands between "https://" and the path of an address: a host name,
// an IPv4 address or an IPv6 address in brackets, with an optional port from 1 to 65535.
// Nothing else passes, so that no value of the setting can put user information, a path, a
// query or a fragment into the addresses built from it, nor send them to another host than the
// one it shows.
class ReplaySite {
public:
    // Nothing when the text is not such an address. Host names are letters, digits and hyphens
    // in dot-separated labels of 1 to 63 characters that neither begin nor end with a hyphen
    // (RFC 1123), at most 253 characters, without a trailing dot; a name whose last label is a
    // number is an IPv4 address and must be four decimal numbers from 0 to 255. Numbers are
    // written without leading zeros, which some readers take as octal. Letters are kept in
    // lower case.
    static std::optional<ReplaySite> Parse(std::string_view text);

    // "host" or "host:port": what follows "https://" in the download address.
    const std::string& Authority() const { return authority; }
    // The origin of the site's pages, as browsers write it in their Origin header: https, the
    // host, and the port unless it is https's own, 443.
    std::string Origin() const;

private:
    ReplaySite(std::string siteHost, std::optional<std::uint16_t> sitePort);

    std::string host;
    std::optional<std::uint16_t> port;
    std::string authority;
};

}  // namespace tarnwick
