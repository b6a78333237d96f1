/*
 * Shortens a replay id for the screen, counting UTF-8 characters by their first bytes so that a
 * cut never splits one.
 */
#include "replay/common/ScreenName.h"

#include "log/PrintableText.h"

namespace tarnwick {

namespace {

constexpr std::string_view kCutMark = "...";

// Continuation bytes have the form 10xxxxxx; any other byte begins a character.
bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

std::string ScreenName(std::string_view trimmedId) {
    std::string printable = PrintableText(trimmedId);
    // Counted in characters, not bytes, and cut between two of them.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < printable.size(); ++at) {
        if (!StartsCharacter(printable[at])) {
            continue;
        }
        if (characters == kMostScreenNameCharacters - kCutMark.size()) {
            // Here 21 characters are passed. An id of 24 has 3 left and stays whole; one of 25 has
            // 4 left and becomes 21 plus "...".
            if (CharacterCount(std::string_view(printable).substr(at)) > kCutMark.size()) {
                printable.resize(at);
                printable += kCutMark;
            }
            break;
        }
        ++characters;
    }
    return printable;
}

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t characters = 0;
    for (const char byte : utf8) {
        characters += StartsCharacter(byte) ? 1 : 0;
    }
    return characters;
}

}  // namespace tarnwick
