#include "replay/protocol/CommandTokenizer.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "CommandRowsFootprint.h"
#include "HostileMessages.h"

namespace {

using tarnwick::CommandRows;
using tarnwick::TokenizeCommands;

struct Case {
    std::string input;
    CommandRows expected;
};

// An empty token is written "" so that it shows in the table.
const std::vector<Case> kCases = {
    // Spaces separate tokens; leading spaces and runs of spaces make no empty tokens.
    {"a b c", {{"a", "b", "c"}}},
    {"  a   b ", {{"a", "b"}}},
    {"", {}},
    {"   ", {}},

    // ";" ends a row with its token, even an empty one; nothing is left over at the very end.
    {"a;b c", {{"a"}, {"b", "c"}}},
    {"a ;b", {{"a", ""}, {"b"}}},
    {";a", {{""}, {"a"}}},
    {"a;;b", {{"a"}, {""}, {"b"}}},
    {"a;", {{"a"}}},
    {"a ;", {{"a", ""}}},
    {";", {{""}}},
    {";;", {{""}, {""}}},

    // Quotes: the closing quote ends the token at once, even an empty one; the opening quote
    // does not split; inside quotes everything is plain, the other kind of quote included.
    {"x 'a b' y", {{"x", "a b", "y"}}},
    {"x '' y", {{"x", "", "y"}}},
    {"''", {{""}}},
    {"ab'cd ef'gh", {{"abcd ef", "gh"}}},
    {"'abc'def", {{"abc", "def"}}},
    {"ab'cd'", {{"abcd"}}},
    {"'a''b'", {{"a", "b"}}},
    {"'a;b//c'", {{"a;b//c"}}},
    {"'a (b; c//d\\x'", {{"a (b; c//d\\x"}}},
    {"'  '", {{"  "}}},
    {"'say \"hi\"' x", {{"say \"hi\"", "x"}}},
    {"'(a' b)", {{"(a", "b)"}}},

    // A quote left open is abandoned: what follows it is an ordinary token.
    {"a 'b c", {{"a", "b c"}}},
    {"a '", {{"a"}}},
    {"a 'b;c", {{"a", "b;c"}}},
    {"'a\"b c", {{"a\"b c"}}},

    // A backslash drops itself and makes the quote right after it literal, inside quotes and
    // out; every other backslash is plain.
    {R"(a\'b)", {{"a'b"}}},
    {R"('it\'s')", {{"it's"}}},
    {R"(\'a)", {{"'a"}}},
    {R"('a\"b')", {{R"(a"b)"}}},
    {R"('a\' b')", {{"a' b"}}},
    {R"(a\\'b)", {{R"(a\'b)"}}},
    {R"('a\\'b')", {{R"(a\'b)"}}},
    {R"(a\b)", {{R"(a\b)"}}},
    {R"('a\b')", {{R"(a\b)"}}},
    {R"(a\)", {{R"(a\)"}}},
    {R"(a\ b)", {{R"(a\)", "b"}}},

    // "(" copies everything up to the first ")" unchanged into the current token; groups do
    // not nest, and a group cut off by the end still gets its ")".
    {"f(a b; c)g h", {{"f(a b; c)g", "h"}}},
    {"(a (b) c)", {{"(a (b)", "c)"}}},
    {R"(x(a 'b" ;//\)y z)", {{R"(x(a 'b" ;//\)y)", "z"}}},
    {"()", {{"()"}}},
    {"x (a b", {{"x", "(a b)"}}},
    {"x (a;b", {{"x", "(a;b)"}}},
    {"(a 'b", {{"(a 'b)"}}},
    {"x (", {{"x", "()"}}},
    {"a) b", {{"a)", "b"}}},

    // "//" outside quotes and groups ends the useful text; a single "/" is plain.
    {"a//b c", {{"a"}}},
    {"ab//", {{"ab"}}},
    {"a ///b", {{"a"}}},
    {"a;b//c;d", {{"a"}, {"b"}}},
    {"a;//", {{"a"}}},
    {"'a'//b", {{"a"}}},
    {"a'b//c", {{"ab//c"}}},
    {"//x", {}},
    {"a /b", {{"a", "/b"}}},
    {"a/ /b", {{"a/", "/b"}}},
    {"k s://h/p", {{"k", "s:"}}},
    {"tarnwick_viewer https://example.org/x", {{"tarnwick_viewer", "https:"}}},
    {"k 'https://h/p'", {{"k", "https://h/p"}}},

    // Every other byte is part of a token: tab, line breaks, UTF-8, NUL, bytes above 0x7F.
    {"a\tb", {{"a\tb"}}},
    {"a\r\nb", {{"a\r\nb"}}},
    {"tarnwick_viewer available\n", {{"tarnwick_viewer", "available\n"}}},
    {"caf\xC3\xA9 \xE2\x9C\x93", {{"caf\xC3\xA9", "\xE2\x9C\x93"}}},
    {std::string("a\0b c\xFF", 6), {{std::string("a\0b", 3), "c\xFF"}}},
};

// The two quote characters play the same part, so exchanging them everywhere in a case gives
// another case that must hold as well.
std::string WithQuotesExchanged(std::string text) {
    for (char& c : text) {
        if (c == '\'') {
            c = '"';
        } else if (c == '"') {
            c = '\'';
        }
    }
    return text;
}

Case WithQuotesExchanged(const Case& original) {
    Case exchanged{WithQuotesExchanged(original.input), original.expected};
    for (auto& row : exchanged.expected) {
        for (auto& token : row) {
            token = WithQuotesExchanged(token);
        }
    }
    return exchanged;
}

void ExpectTokenized(const Case& c) {
    SCOPED_TRACE("input " + testing::PrintToString(c.input));
    const std::unique_ptr<CommandRows> rows = TokenizeCommands(c.input);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(*rows, c.expected);
}

TEST(CommandTokenizerTest, SplitsTextIntoRowsOfTokens) {
    for (const Case& c : kCases) {
        ExpectTokenized(c);
        const Case exchanged = WithQuotesExchanged(c);
        if (exchanged.input != c.input) {
            ExpectTokenized(exchanged);
        }
    }
}

// The call may allocate what it returns plus a working copy of the text. A quarter more than
// that leaves room for bookkeeping, but not for rows copied instead of moved or for vectors
// grown by doubling, which cost at least half as much again on some of these messages.
TEST(CommandTokenizerTest, AllocatesLittleMoreThanTheTextAndTheResult) {
    constexpr std::size_t kMessageSize = 1 << 20;
    for (const HostileMessage& shape : kHostileMessages) {
        SCOPED_TRACE(std::string(shape.name));
        std::string message = shape.Make(kMessageSize);
        const std::size_t messageSize = message.size();

        std::unique_ptr<CommandRows> rows;
        std::size_t allocated = 0;
        {
            const AllocationCounter counter;
            rows = TokenizeCommands(std::move(message));
            allocated = counter.Bytes();
        }

        const std::size_t resultBytes = CommandRowsFootprint(*rows);
        // Everything the result holds was allocated by the call, so a smaller count means the
        // counting operator new is not the one in use (a sanitizer's, say) and proves nothing.
        ASSERT_GE(allocated, resultBytes) << "allocation counter missed allocations";
        EXPECT_LE(allocated, (messageSize + resultBytes) * 5 / 4)
            << "message of " << messageSize << " bytes, result of " << resultBytes << " bytes";
    }
}

}  // namespace
