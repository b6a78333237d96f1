#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "replay/download/DownloadAddress.h"
#include "replay/download/ReplaySite.h"

namespace {

using tarnwick::ReplaySite;

struct Valid {
    std::string setting;
    std::string authority;  // what follows https:// in the download address
    std::string origin;     // what its pages send as their Origin
};

TEST(ReplaySiteTest, HostNamesAndAddressesWithAnOptionalPortAreSites) {
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');  // 253
    const Valid cases[] = {
        {"tarnwick.com", "tarnwick.com", "https://tarnwick.com"},
        {"localhost", "localhost", "https://localhost"},
        {"localhost:8443", "localhost:8443", "https://localhost:8443"},
        {"Tarnwick.COM", "tarnwick.com", "https://tarnwick.com"},
        {"a-b.c-d.example", "a-b.c-d.example", "https://a-b.c-d.example"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example", "https://xn--bcher-kva.example"},
        {"1password.com", "1password.com", "https://1password.com"},
        {"tarnwick.com:1", "tarnwick.com:1", "https://tarnwick.com:1"},
        {"tarnwick.com:65535", "tarnwick.com:65535", "https://tarnwick.com:65535"},
        // https's own port is left out of an origin, as browsers leave it out.
        {"tarnwick.com:443", "tarnwick.com:443", "https://tarnwick.com"},
        {"127.0.0.1", "127.0.0.1", "https://127.0.0.1"},
        {"127.0.0.1:8443", "127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"255.255.255.255", "255.255.255.255", "https://255.255.255.255"},
        {"0.0.0.0", "0.0.0.0", "https://0.0.0.0"},
        {"[::1]", "[::1]", "https://[::1]"},
        {"[::1]:8443", "[::1]:8443", "https://[::1]:8443"},
        {"[::]", "[::]", "https://[::]"},
        {"[2001:DB8::A]", "[2001:db8::a]", "https://[2001:db8::a]"},
        {"[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8]", "https://[1:2:3:4:5:6:7:8]"},
        {"[1::8]", "[1::8]", "https://[1::8]"},
        // Any spelling of an IPv6 address is kept as browsers write it in an origin: a page's
        // Origin header is compared with it as text.
        {"[1:2:3:4:5:6:7::]", "[1:2:3:4:5:6:7:0]", "https://[1:2:3:4:5:6:7:0]"},
        {"[::ffff:192.0.2.1]", "[::ffff:c000:201]", "https://[::ffff:c000:201]"},
        {"[::ffff:127.0.0.1]:8443", "[::ffff:7f00:1]:8443", "https://[::ffff:7f00:1]:8443"},
        {"[1:2:3:4:5:6:192.0.2.1]", "[1:2:3:4:5:6:c000:201]", "https://[1:2:3:4:5:6:c000:201]"},
        {"[0:0::1]:8443", "[::1]:8443", "https://[::1]:8443"},
        {"[0000:0:0:0:0:0:0:0001]", "[::1]", "https://[::1]"},
        {"[1:0:0:1:0:0:1:1]", "[1::1:0:0:1:1]", "https://[1::1:0:0:1:1]"},
        {"[1:0:0:1:0:0:0:1]", "[1:0:0:1::1]", "https://[1:0:0:1::1]"},
        {"[0:0:1::]", "[0:0:1::]", "https://[0:0:1::]"},
        {longest, longest, "https://" + longest},
    };
    for (const Valid& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::optional<ReplaySite> site = ReplaySite::Parse(c.setting);
        ASSERT_TRUE(site.has_value());
        EXPECT_EQ(site->Authority(), c.authority);
        EXPECT_EQ(site->Origin(), c.origin);
        EXPECT_EQ(tarnwick::DownloadAddress(*site, "abc", "tok"),
                  "https://" + c.authority + "/dl/replay/abc?token=tok");
    }
}

TEST(ReplaySiteTest, EverythingElseIsNot) {
    const std::string tooLong = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(62, 'd');  // 254
    const std::string longLabel = std::string(64, 'a') + ".com";
    const std::string_view cases[] = {
        // Nothing, or not only a host.
        "",
        " ",
        "tarnwick.com ",
        " tarnwick.com",
        "tarn wick.com",
        "tarnwick.com\t",
        std::string_view("tarnwick.com\0.evil", 17),
        "tarnwick.com\r\nX: y",
        // User information, path, query, fragment, scheme, back slash.
        "x@127.0.0.1:8443",
        "user:pass@tarnwick.com",
        "@tarnwick.com",
        "tarnwick.com/p",
        "tarnwick.com:8443/p",
        "tarnwick.com/",
        "tarnwick.com?q",
        "tarnwick.com:8443?q=1",
        "tarnwick.com#f",
        "https://tarnwick.com",
        "tarnwick.com\\evil.com",
        "evil.com\\@tarnwick.com",
        // Percent signs, underscores, other characters, and letters outside ASCII.
        "tarnwick%2Ecom",
        "tarn%77ick.com",
        "my_site.com",
        "tarnwick.com,evil.com",
        "b\xC3\xBC"
        "cher.de",
        // Labels: empty, too long, hyphens at their ends; a trailing dot; a name too long.
        "tarnwick..com",
        ".tarnwick.com",
        "tarnwick.com.",
        ".",
        "-tarnwick.com",
        "tarnwick-.com",
        longLabel,
        tooLong,
        // Ports: missing, zero, too big, leading zeros, signs, not digits, two of them.
        "tarnwick.com:",
        "tarnwick.com:0",
        "tarnwick.com:65536",
        "tarnwick.com:99999999999",
        "tarnwick.com:08443",
        "tarnwick.com:+1",
        "tarnwick.com:-1",
        "tarnwick.com:https",
        "tarnwick.com:1:2",
        ":8443",
        // Names that end in a number are addresses and must be whole ones.
        "256.0.0.1",
        "1.2.3",
        "1.2.3.4.5",
        "127.1",
        "2130706433",
        "0x7f000001",
        "0x7f.0.0.1",
        "127.0.0.01",
        "example.123",
        "1.2.3.4.",
        "example.0x1f",
        // IPv6: no brackets, half brackets, too many or too few groups, two gaps, zones.
        "::1",
        "[::1",
        "::1]",
        "[::1]x",
        "[::1]:",
        "[::1]:0",
        "[]",
        "[1:2:3:4:5:6:7:8:9]",
        "[1:2:3:4:5:6:7]",
        "[1::2::3]",
        "[:::]",
        "[1:2:3:4:5:6:7:8::]",
        "[12345::]",
        "[::g]",
        "[fe80::1%25eth0]",
        "[fe80::1%eth0]",
        "[::1.2.3.4.5]",
        "[::256.0.0.1]",
        "[1.2.3.4::]",
        "[v1.fe]",
        "[127.0.0.1]",
    };
    for (const std::string_view c : cases) {
        SCOPED_TRACE(std::string(c));
        EXPECT_FALSE(ReplaySite::Parse(c).has_value());
    }
}

}  // namespace
