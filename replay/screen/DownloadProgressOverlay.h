#pragma once

#include <memory>

#include "pluginsdk.h"

namespace tarnwick {

// The progress bar of one download: a tinted bar with its percentage, drawn from the progress
// picture, which holds two bars of the same size stacked, the filled one on top and the empty
// one below.
class DownloadProgressOverlay {
public:
    explicit DownloadProgressOverlay(std::unique_ptr<ImageWrapper> picture);

    // Draws the bar for the fraction, centred on the canvas's current position, with its label
    // at textScale.
    void DrawDownloadProgress(CanvasWrapper canvas, float progress, float textScale) const;
    // A dark translucent box with its top-left corner at the canvas's current position, for
    // text to stand out on whatever the game shows: a stretched pixel from the middle of the
    // filled bar, which every picture of this layout has opaque, tinted black.
    void DrawBackdrop(CanvasWrapper canvas, float width, float height) const;
    // The size of one bar, half the picture's height.
    Vector2F BarSize() const;

private:
    // Set at construction, read by the game thread while it draws.
    const std::unique_ptr<ImageWrapper> progressBarImage;
};

}  // namespace tarnwick
