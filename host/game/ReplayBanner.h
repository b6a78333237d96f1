#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "host/drawing/Framebuffer.h"

namespace standin_host {

// What the stand-in game shows of a replay it was asked to play, in place of the replay
// itself: which one plays, across the bottom of the screen, for a few seconds, so that the
// player sees a request end in the game as it would in the real one.
class ReplayBanner {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kShownFor{6};

    // Any thread: the replay of this file name begins to play now.
    void Start(std::string replayName, Clock::time_point now);
    // Game thread, each frame: whether it is on screen, and drawing it.
    bool Shown(Clock::time_point now) const;
    void Draw(Framebuffer& screen, Clock::time_point now) const;

private:
    // Written by whoever plays a replay (the plugin's work on the game thread), read by the
    // game thread each frame.
    mutable std::mutex mutex;
    std::string text;
    Clock::time_point started;
};

}  // namespace standin_host
