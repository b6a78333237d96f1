#include "replay/protocol/CommandTokenizer.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarnwick {

namespace {

using CommandRow = std::vector<std::string>;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Learns how many tokens a command has without keeping any of its bytes.
class TokenCounter {
public:
    void Keep(char) { tokenHasBytes = true; }
    void Keep(std::string_view bytes) { tokenHasBytes = tokenHasBytes || !bytes.empty(); }
    bool TokenIsEmpty() const { return !tokenHasBytes; }
    void EndToken() {
        ++tokens;
        tokenHasBytes = false;
    }
    void EndTokenWithClosingParenthesis() { EndToken(); }
    std::size_t Tokens() const { return tokens; }

private:
    std::size_t tokens = 0;
    bool tokenHasBytes = false;
};

// Builds a command's tokens by compacting its bytes in place, inside the message itself. A
// token never keeps more bytes than were read for it, so writing trails reading and never
// overwrites a byte still to be read; each finished token is copied out at its exact size.
class RowBuilder {
public:
    RowBuilder(char* commandStart, CommandRow& target)
        : tokenStart(commandStart), writeAt(commandStart), row(target) {}

    void Keep(char c) { *writeAt++ = c; }
    void Keep(std::string_view bytes) {
        std::memmove(writeAt, bytes.data(), bytes.size());
        writeAt += bytes.size();
    }
    bool TokenIsEmpty() const { return writeAt == tokenStart; }
    void EndToken() {
        row.emplace_back(tokenStart, TokenSize());
        tokenStart = writeAt;
    }
    // A group cut off by the end of the message still gets its ")": one byte more than was
    // read, for which the message has no room, so it is added to the copy instead.
    void EndTokenWithClosingParenthesis() {
        std::string token;
        token.reserve(TokenSize() + 1);
        token.append(tokenStart, TokenSize()).push_back(')');
        row.push_back(std::move(token));
        tokenStart = writeAt;
    }

private:
    std::size_t TokenSize() const { return static_cast<std::size_t>(writeAt - tokenStart); }

    char* tokenStart;
    char* writeAt;
    CommandRow& row;
};

// Reads one command from `start`, where no quote is open and the token is empty, and hands
// its bytes and token ends to `sink`. Returns where the next command starts, or the size of
// the text when nothing more is to be read.
//
// Every byte is looked at once and never again (a group is found with one forward search), so
// the cost stays linear in the text whatever it holds.
template <typename Sink>
std::size_t ReadCommand(std::string_view text, std::size_t start, Sink& sink) {
    char openQuote = '\0';
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (IsQuote(c)) {
            // A quote right after a backslash never gets here: the backslash takes it along.
            if (c == openQuote) {
                openQuote = '\0';
                sink.EndToken();
            } else if (openQuote != '\0') {
                sink.Keep(c);
            } else {
                openQuote = c;
            }
            ++i;
        } else if (c == '\\' && i + 1 < text.size() && IsQuote(text[i + 1])) {
            sink.Keep(text[i + 1]);
            i += 2;
        } else if (openQuote != '\0') {
            sink.Keep(c);
            ++i;
        } else if (c == ' ') {
            if (!sink.TokenIsEmpty()) {
                sink.EndToken();
            }
            ++i;
        } else if (c == '(') {
            const std::size_t close = text.find(')', i + 1);
            if (close == std::string_view::npos) {
                sink.Keep(text.substr(i));
                sink.EndTokenWithClosingParenthesis();
                return text.size();
            }
            sink.Keep(text.substr(i, close + 1 - i));
            i = close + 1;
        } else if (c == ';') {
            sink.EndToken();
            return i + 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            break;
        } else {
            sink.Keep(c);
            ++i;
        }
    }
    // A quote still open is abandoned: what was collected after it is a token like any other.
    if (!sink.TokenIsEmpty()) {
        sink.EndToken();
    }
    return text.size();
}

std::size_t CountCommands(std::string_view text) {
    std::size_t commands = 0;
    for (std::size_t start = 0; start < text.size();) {
        TokenCounter counter;
        start = ReadCommand(text, start, counter);
        if (counter.Tokens() > 0) {
            ++commands;
        }
    }
    return commands;
}

}  // namespace

// A message may be many megabytes of tiny tokens, so every vector is counted before it is
// filled and allocated at its final size: the call allocates what it returns and nothing more,
// where growth by doubling would allocate up to twice that again.
std::unique_ptr<CommandRows> TokenizeCommands(std::string text) {
    auto rows = std::make_unique<CommandRows>();
    rows->reserve(CountCommands(text));
    std::size_t start = 0;
    while (start < text.size()) {
        TokenCounter counter;
        ReadCommand(text, start, counter);
        if (counter.Tokens() == 0) {
            break;  // only the end of the text closes a command without a token
        }
        CommandRow row;
        row.reserve(counter.Tokens());
        RowBuilder builder(text.data() + start, row);
        start = ReadCommand(text, start, builder);
        rows->push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarnwick
