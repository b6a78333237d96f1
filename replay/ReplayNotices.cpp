/*
 * Turns the outcomes of replay requests into short timed notices, held in a bounded list. Playing
 * and Failed build the text around the id that ScreenName made printable and short, then hand it
 * to Post. Post appends under the mutex, dropping the oldest notice when the list is full.
 */
#include "replay/ReplayNotices.h"

#include <utility>

#include <fmt/format.h>

#include "log/PrintableText.h"

namespace tarnwick {

namespace {

constexpr std::string_view kCutMark = "...";

// UTF-8 continuation bytes have the form 10xxxxxx, so 0xC3 0xA9 counts as one character.
bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

}  // namespace

void ReplayNotices::Playing(std::string_view trimmedId, bool fromCache) {
    Post(Tone::kPlaying, fmt::format("Playing replay {}{}", ScreenName(trimmedId),
                                     fromCache ? " (from the cache)" : ""));
}

void ReplayNotices::Failed(std::string_view trimmedId, RequestFailure failure,
                           const FailureFacts& facts) {
    Post(Tone::kFailure,
         fmt::format("Replay {}: {}", ScreenName(trimmedId), FailureText(failure, facts)));
}

void ReplayNotices::Post(Tone tone, std::string text) {
    // Read before locking, so the clock's code never runs under the mutex.
    const TimePoint now = clock();
    const std::lock_guard<std::mutex> lock(mutex);
    if (shown.size() == kMostShown) {
        shown.pop_front();
    }
    shown.push_back(Notice{tone, std::move(text), now});
}

std::string ScreenName(std::string_view trimmedId) {
    std::string printable = PrintableText(trimmedId);
    // Counted in characters, not bytes, and cut between two of them.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < printable.size(); ++at) {
        if (!StartsCharacter(printable[at])) {
            continue;
        }
        if (characters == kMostScreenNameCharacters - kCutMark.size()) {
            // Cut only when more is left than the mark replaces: were the limit 10, a name of 10
            // would stay whole, and one of 11 would become 7 characters plus the mark.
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
