/*
 * Checks the ASCII case conversion on each of the 256 byte values and the suffix comparison on a
 * table of edge cases. Both tests trace the current value, so a failure names the input it belongs
 * to.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/AsciiText.h"

namespace {

using tarnwick::AsciiLower;
using tarnwick::AsciiUpper;
using tarnwick::EndsWith;

// Every byte: only the 26 letters change, never a byte of UTF-8 or a neighbour of the ranges.
TEST(AsciiTextTest, OnlyAsciiLettersChangeCase) {
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        SCOPED_TRACE(value);
        const bool upper = value >= 'A' && value <= 'Z';
        const bool lower = value >= 'a' && value <= 'z';
        // In ASCII the cases lie 32 apart: 'A' is 65 and 'a' is 97. Byte 193, which is 'A' plus
        // 128, must come back unchanged.
        EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(value + 32) : c);
        EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(value - 32) : c);
    }
}

TEST(AsciiTextTest, EndsWithComparesTheLastBytes) {
    struct Case {
        std::string_view text;
        std::string_view suffix;
        bool expected;
    };
    // A text shorter than its suffix fails, and an empty suffix always matches. The last row gives
    // its lengths because a plain literal would stop at the NUL.
    const Case cases[] = {
        {"abc.replay", ".replay", true},
        {".replay", ".replay", true},
        {"replay", ".replay", false},
        {"abc.Replay", ".replay", false},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {std::string_view("a\0b", 3), std::string_view("\0b", 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + std::string(c.suffix));
        EXPECT_EQ(EndsWith(c.text, c.suffix), c.expected);
    }
}

}  // namespace
