/*
 * Shows which replay was last started as one centred line low on the frame, until kShownFor has
 * passed. Start stores the text and its time under the mutex, and Draw takes both from there each
 * frame.
 */
#include "host/game/ReplayBanner.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/drawing/SoftwareCanvas.h"
#include "ostrel/CanvasWrapper.h"

namespace standin_host {

namespace {

// Large, as a game's own titles are, and below the plugin's lines at the top and its bars
// from two thirds of the height up.
constexpr float kScreenHeightPerLine = 24.f;
constexpr float kTop = 0.82f;

}  // namespace

void ReplayBanner::Start(std::string replayName, Clock::time_point now) {
    std::lock_guard lock(mutex);
    text = "Replay playing: " + std::move(replayName);
    started = now;
}

bool ReplayBanner::Shown(Clock::time_point now) const {
    std::lock_guard lock(mutex);
    return !text.empty() && now - started < kShownFor;
}

void ReplayBanner::Draw(Framebuffer& screen, Clock::time_point now) const {
    std::string shown;
    {
        std::lock_guard lock(mutex);
        if (text.empty() || now - started >= kShownFor) {
            return;
        }
        // Copied so that the drawing below runs without the lock, and a Start from another thread
        // need not wait for it.
        shown = text;
    }
    SoftwareCanvas canvas(screen);
    const float lineHeight = static_cast<float>(screen.Height()) / kScreenHeightPerLine;
    // Whole-number scales, at least 1. On a screen 1080 high the line should be 45; if "Hg"
    // measured 13, 45 / 13 = 3.46 gives scale 3.
    const float scale = std::max(1.f, std::round(lineHeight / canvas.GetStringSize("Hg", 1, 1).Y));
    const Vector2F size = canvas.GetStringSize(shown, scale, scale);
    canvas.SetPosition(Vector2F{std::round((static_cast<float>(screen.Width()) - size.X) * 0.5f),
                                std::round(static_cast<float>(screen.Height()) * kTop)});
    canvas.SetColor(LinearColor{255.f, 226.f, 140.f, 255.f});
    canvas.DrawString(shown, scale, scale);
}

}  // namespace standin_host
