#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "replay/common/RequestFailure.h"

namespace tarnwick {

// What the player is told on the game screen of the replays asked for: one line for each
// request's outcome, naming the replay. A line stays for a few seconds, whatever the frame
// rate; the newest stands below the older ones, and when more come at once than the screen
// shows, the oldest goes first.
class ReplayNotices {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    enum class Tone { kPlaying, kFailure };
    struct Notice {
        Tone tone;
        std::string text;
        TimePoint posted;
    };

    // Long enough to read a line twice; short enough that one click's outcome is gone before
    // the player looks for the next one.
    static constexpr std::chrono::seconds kShownFor{8};
    // A page that asks for many replays at once must not cover the game with lines.
    static constexpr std::size_t kMostShown = 5;

    // The clock tells when a notice is posted; called on any thread.
    explicit ReplayNotices(Clock steadyClock) : clock(std::move(steadyClock)) {}

    // Any thread.
    void Playing(std::string_view trimmedId, bool fromCache);
    void Failed(std::string_view trimmedId, RequestFailure failure, const FailureFacts& facts = {});
    void Post(Tone tone, std::string text);

    // Game thread, every frame: visit(notice) for each notice still shown at now, oldest first.
    // Those whose time is over go. visit must not post.
    template <typename Visit>
    void VisitShown(TimePoint now, Visit&& visit) {
        const std::lock_guard<std::mutex> lock(mutex);
        while (!shown.empty() && now - shown.front().posted >= kShownFor) {
            shown.pop_front();
        }
        for (const Notice& notice : shown) {
            visit(notice);
        }
    }

private:
    const Clock clock;
    // Written by the server thread and HTTP threads as requests end, and by the game thread,
    // which reads it each frame and lets the old lines go. At most kMostShown lines of at most
    // a few hundred bytes each.
    std::mutex mutex;
    std::deque<Notice> shown;
};

}  // namespace tarnwick
