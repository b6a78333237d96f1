#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Messages built to defeat a tokenizer that rescans, erases from the front or allocates per
// byte: a head followed by one unit repeated up to the wanted size.
struct HostileMessage {
    std::string_view name;
    std::string_view head;
    std::string_view unit;

    std::string Make(std::size_t size) const {
        std::string message(head);
        message.reserve(size);
        while (message.size() + unit.size() <= size) {
            message += unit;
        }
        return message;
    }
};

inline constexpr HostileMessage kHostileMessages[] = {
    {"semicolons", "", ";"},         {"spaces", "", " "},
    {"open_parentheses", "", "("},   {"closed_groups", "", "(a)"},
    {"unclosed_group", "(", "a b;"}, {"single_quotes", "", "'"},
    {"quoted_words", "", "'a b' "},  {"unclosed_quote", "'", "a b;"},
    {"backslashes", "", "\\"},       {"escaped_quotes", "", "\\'"},
    {"word_pairs", "", "a b "},      {"long_token_rows", "", "abcdefghijklmnopqrstuvwxyz;"},
};
