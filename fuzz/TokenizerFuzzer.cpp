// Any bytes, as a message: besides what the sanitizers catch, the tokenizer must keep its
// promises to the protocol (no empty row) and to the game (a result that grows with the
// message and no faster), and treat both quote characters and every command alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fuzz/FuzzCheck.h"
#include "replay/protocol/CommandTokenizer.h"
#include "tests/replay/protocol/CommandRowsFootprint.h"

namespace {

using tarnwick::CommandRows;
using tarnwick::TokenizeCommands;
using tarnwick::fuzz::Check;

// A row and an empty token for every byte, a message of semicolons, is the most a message can
// cost: 56 bytes a byte on 64-bit. The tokens' own buffers add about one byte a byte; vectors
// grown by doubling instead of counted first would pass the bound.
constexpr std::size_t kMostResultBytesPerMessageByte = 64;

std::string WithQuotesExchanged(std::string text) {
    for (char& c : text) {
        c = c == '\'' ? '"' : c == '"' ? '\'' : c;
    }
    return text;
}

CommandRows WithQuotesExchanged(CommandRows rows) {
    for (auto& row : rows) {
        for (std::string& token : row) {
            token = WithQuotesExchanged(std::move(token));
        }
    }
    return rows;
}

void CheckSize(const CommandRows& rows, std::size_t messageSize) {
    std::size_t tokens = 0;
    std::size_t tokenBytes = 0;
    for (const auto& row : rows) {
        Check(!row.empty(), "a row has no token");
        tokens += row.size();
        for (const std::string& token : row) {
            tokenBytes += token.size();
        }
    }
    // Every token ends on a byte that belongs to no other token (a ";", a closing quote, or
    // the token's own last byte) and keeps only bytes it read, bar the ")" that closes a
    // group cut off by the end of the message.
    Check(tokens <= messageSize, "more tokens than message bytes");
    Check(tokenBytes <= messageSize + 1, "tokens hold bytes the message did not");
    Check(CommandRowsFootprint(rows) <=
              kMostResultBytesPerMessageByte * messageSize + sizeof(CommandRows),
          "the result costs more than a small multiple of the message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const std::unique_ptr<CommandRows> rows = TokenizeCommands(message);
    Check(rows != nullptr, "no result");
    CheckSize(*rows, size);

    Check(*TokenizeCommands(WithQuotesExchanged(message)) == WithQuotesExchanged(*rows),
          "the two quote characters split differently");

    // A command never carries state into the next one.
    const std::unique_ptr<CommandRows> prefixed = TokenizeCommands("x;" + message);
    CommandRows expected{{"x"}};
    expected.insert(expected.end(), rows->begin(), rows->end());
    Check(*prefixed == expected, "a command before the message changed its rows");
    return 0;
}
