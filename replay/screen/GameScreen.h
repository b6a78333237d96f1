#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pluginsdk.h"
#include "replay/download/RunningDownloads.h"
#include "replay/screen/DownloadProgressOverlay.h"
#include "replay/screen/ReplayNotices.h"

namespace tarnwick {

// What the plugin shows on the game screen, drawn by one drawable every frame for as long as
// the plugin is loaded: a bar for each running download, labelled with its replay and how much
// has come, and below the top edge the notices of what became of the player's requests. Text
// is sized to the canvas, so that it stays legible on any screen.
class GameScreen {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    GameScreen(std::unique_ptr<ImageWrapper> progressBarImage,
               std::shared_ptr<RunningDownloads> runningDownloads, Clock steadyClock);

    ReplayNotices& Notices() { return notices; }

    // Game thread: one frame. A download silent for the stall limit loses its bar, and the
    // player is told once that it stalled.
    void DrawFrame(CanvasWrapper canvas);

private:
    // Every member is set where one is made (LazyStyle::Get). Without default member
    // initializers, as clang takes a nested class that has them for one it cannot construct
    // until the enclosing class is complete.
    struct TextStyle {
        float scale;
        // The height of a line at that scale, and the room around it on its backdrop.
        float lineHeight;
        float padding;
        // How wide a line may be: the screen less a margin on either side.
        float widest;
    };
    // Text sized to the canvas, measured the first time a frame has something to show.
    class LazyStyle {
    public:
        explicit LazyStyle(CanvasWrapper& frameCanvas) : canvas(frameCanvas) {}
        const TextStyle& Get();
        // The canvas's size; only after Get.
        Vector2 Size() const { return size; }

    private:
        CanvasWrapper& canvas;
        std::optional<TextStyle> style;
        Vector2 size{};
    };

    // The label of a download's bar: its replay and how much has come.
    static const std::string& BarLabel(RunningDownloads::Download& download);
    // A text centred on centreX with its box's top at top, on a backdrop, on as many lines as it
    // takes to fit the screen; returns the height of the box.
    float DrawTextLine(CanvasWrapper& canvas, const TextStyle& style, const std::string& text,
                       float centreX, float top, LinearColor colour) const;
    float DrawTextBox(CanvasWrapper& canvas, const TextStyle& style, const std::string* lines,
                      const Vector2F* sizes, std::size_t count, float centreX, float top,
                      LinearColor colour) const;
    static std::vector<std::string> WrapToWidth(CanvasWrapper& canvas, const TextStyle& style,
                                                const std::string& text);
    void DrawBars(CanvasWrapper& canvas, LazyStyle& style,
                  std::chrono::steady_clock::time_point now);
    void DrawNotices(CanvasWrapper& canvas, LazyStyle& style,
                     std::chrono::steady_clock::time_point now);

    // Read by the game thread only.
    const DownloadProgressOverlay bar;
    ReplayNotices notices;
    // Shared with the requests and the downloads' callbacks; locked briefly every frame.
    const std::shared_ptr<RunningDownloads> running;
    const Clock clock;
};

}  // namespace tarnwick
