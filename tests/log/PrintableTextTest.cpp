#include "log/PrintableText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using tarnwick::PrintableErrorText;
using tarnwick::PrintableText;

TEST(PrintableTextTest, EscapesWhatCouldForgeOrReorderAConsoleLine) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"demo-001", "demo-001"},
        // Control bytes.
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {"\x1B[31mred", "\\x1B[31mred"},
        {"\x7F", "\\x7F"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        // Text in other scripts stays as it is.
        {"caf\xC3\xA9", "caf\xC3\xA9"},                            // é
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // U+1F600
        {"\xC2\xA0", "\xC2\xA0"},                                  // no-break space, just past C1
        // C1 controls, which terminals act on like the C0 ones.
        {"\xC2\x80", "\\u{0080}"},
        {"\xC2\x85", "\\u{0085}"},    // next line
        {"\xC2\x9Bm", "\\u{009B}m"},  // control sequence introducer
        {"\xC2\x9F", "\\u{009F}"},
        // Bidirectional embeddings, overrides and isolates, which reorder what follows.
        {"\xE2\x80\xAA", "\\u{202A}"},
        {"evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe"},
        {"\xE2\x81\xA6", "\\u{2066}"},
        {"\xE2\x81\xA9", "\\u{2069}"},
        {"\xE2\x80\xA9", "\\u{2029}"},     // paragraph separator: a line break to some consoles
        {"\xE2\x80\xAF", "\xE2\x80\xAF"},  // narrow no-break space, just past the overrides
        // Bytes that are not UTF-8, one by one.
        {"\x80", "\\x80"},
        {"\xFFz", "\\xFFz"},
        {"\xC3", "\\xC3"},                             // cut short at the end
        {"\xC3(", "\\xC3("},                           // cut short by another character
        {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong "/" again
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xC2\xC2\x85", "\\xC2\\u{0085}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(PrintableText(c.input), c.expected);
        EXPECT_EQ(PrintableErrorText(c.input), c.expected);
    }
}

TEST(PrintableTextTest, LongTextIsCutBetweenCharacters) {
    const std::string shown(200, 'a');
    EXPECT_EQ(PrintableText(shown), shown);
    EXPECT_EQ(PrintableText(shown + "b"), shown + "...");
    // A character that begins within the first 200 bytes is shown whole.
    const std::string before(199, 'a');
    EXPECT_EQ(PrintableText(before + "\xC3\xA9" + "z"), before + "\xC3\xA9...");
    EXPECT_EQ(PrintableText(before + "\xE2\x80\xAE" + "z"), before + "\\u{202E}...");
}

TEST(PrintableTextTest, ErrorTextIsCutAfterAKibibyte) {
    // As the file system words a name too long, with the path of an id from a page.
    const std::string error = "filesystem error: exists: File name too long [/data/tarnwick/dl/" +
                              std::string("\xE2\x80\xAE") + std::string(300, 'a') + ".replay]";
    EXPECT_EQ(PrintableErrorText(error),
              "filesystem error: exists: File name too long [/data/tarnwick/dl/\\u{202E}" +
                  std::string(300, 'a') + ".replay]");
    const std::string shown(1024, 'e');
    EXPECT_EQ(PrintableErrorText(shown), shown);
    EXPECT_EQ(PrintableErrorText(shown + "f"), shown + "...");
    const std::string before(1023, 'e');
    EXPECT_EQ(PrintableErrorText(before + "\xE2\x80\xAE" + "z"), before + "\\u{202E}...");
}

}  // namespace
