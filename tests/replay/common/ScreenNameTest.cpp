/*
 * Checks how an id is made fit to show: control bytes become visible escapes and a long id is
 * shortened.
 */
#include <gtest/gtest.h>

#include <string>

#include "replay/common/ScreenName.h"

namespace {

TEST(ScreenNameTest, IdsArePrintableAndCutToFitALine) {
    struct Case {
        std::string id;
        std::string shown;
    };
    // The limit counts characters, not bytes, and includes the dots: 24 characters stay whole,
    // while 25 keep their first 21 and gain three dots. The 25 two-byte characters are cut the
    // same way, to 42 bytes and the dots.
    const Case cases[] = {
        {"demo-001", "demo-001"},
        {"exactly-twenty-four-char", "exactly-twenty-four-char"},
        {"twenty-five-characters-xx", "twenty-five-character..."},
        // Cut between characters, never inside one.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9..."},
        // Control bytes cannot reach the screen as they are.
        {"a\x1b[2Jb", "a\\x1B[2Jb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnwick::ScreenName(c.id), c.shown) << c.id;
    }
}

}  // namespace
