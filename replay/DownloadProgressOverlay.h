#pragma once

#include <atomic>
#include <memory>

#include "pluginsdk.h"

namespace tarnwick {

// The progress bar shown on the game screen while a replay downloads: the fraction received,
// fed by the HTTP client's progress reports, and its drawing, a tinted bar with a percentage
// label centred at two thirds of the screen's height.
class DownloadProgressOverlay {
public:
    // The picture holds two bars of the same size stacked: the filled one on top, the empty
    // one below.
    explicit DownloadProgressOverlay(std::unique_ptr<ImageWrapper> picture);

    // A new download starts at nothing.
    void Restart();
    // One report of the HTTP client: total expected (0 while not announced) and received.
    void ApplyReport(double total, double received);
    float Progress() const;

    // One frame of the overlay's drawable: draws the bar while the fraction is above 0 and
    // below 100.
    void DrawProgressFrame(CanvasWrapper canvas);
    // Draws the bar for the fraction, centred on the canvas's current position.
    void DrawDownloadProgress(CanvasWrapper canvas, float progress);

private:
    // Written by the server thread (reset when a download starts) and by HTTP threads (progress
    // reports), read by the game thread every frame: one relaxed atomic, nothing else shared.
    std::atomic<float> downloadProgress{0.f};
    // Set at construction, read by the game thread while it draws.
    const std::unique_ptr<ImageWrapper> progressBarImage;
};

}  // namespace tarnwick
