/*
 * Turns a request's outcome into a line of text, which both wordings hand to Post, the one place
 * that stamps and queues notices.
 */
#include "replay/screen/ReplayNotices.h"

#include <utility>

#include <fmt/format.h>

#include "replay/common/ScreenName.h"

namespace tarnwick {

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
    const TimePoint now = clock();
    const std::lock_guard<std::mutex> lock(mutex);
    // Equality is enough, as only this method adds notices, one per call under the lock: with 5
    // held, the front goes and the new one makes 5 again.
    if (shown.size() == kMostShown) {
        shown.pop_front();
    }
    shown.push_back(Notice{tone, std::move(text), now});
}

}  // namespace tarnwick
