/*
 * Quotes a value only when the tokenizer would otherwise split, drop or alter it.
 */
#include "replay/protocol/ProtocolToken.h"

namespace tarnwick {

namespace {

bool NeedsQuotes(std::string_view value) {
    if (value.empty()) {
        // Unquoted, an empty value would vanish between spaces.
        return true;
    }
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        // A backslash needs no check: it is special only before a quote, itself caught here.
        if (c == ' ' || c == '"' || c == '\'' || c == '(' || c == ';' ||
            (c == '/' && at + 1 < value.size() && value[at + 1] == '/')) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ProtocolToken(std::string_view value) {
    if (!NeedsQuotes(value)) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\'') {
            // Existing backslashes are not doubled: the tokenizer keeps them literally unless a
            // quote follows.
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace tarnwick
