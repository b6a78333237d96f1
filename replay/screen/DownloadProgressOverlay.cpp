#include "replay/screen/DownloadProgressOverlay.h"

#include <string>
#include <utility>

#include <fmt/format.h>

namespace tarnwick {

namespace {

// Dark enough that white and light text reads over any scene, light enough that the game shows
// through.
constexpr float kBackdropOpacity = 0.72f;

}  // namespace

DownloadProgressOverlay::DownloadProgressOverlay(std::unique_ptr<ImageWrapper> picture)
    : progressBarImage(std::move(picture)) {}

void DownloadProgressOverlay::DrawDownloadProgress(CanvasWrapper canvas, float progress,
                                                   float textScale) const {
    // Red at 0, yellow at one half, green when full.
    const float red =
        progress <= 0.5f ? 255.f / 255.f : (255.f - 2.f * (progress - 0.5f) * 255.f) / 255.f;
    const float green = progress <= 0.5f ? (2.f * progress * 255.f) / 255.f : 255.f / 255.f;
    const LinearColor tint{red, green, 0.f, 1.f};

    const Vector2F picture = progressBarImage->GetSizeF();
    const Vector2 anchor = canvas.GetPosition();
    const Vector2 topLeft{anchor.X - static_cast<int>(picture.X) / 2,
                          anchor.Y - static_cast<int>(picture.Y * 0.5f) / 2};
    const float barHeight = picture.Y * 0.5f;

    // The picture holds the filled bar on top and the empty one below.
    canvas.SetPosition(topLeft);
    canvas.DrawTile(progressBarImage.get(), picture.X, barHeight, 0.f, barHeight, picture.X,
                    barHeight, tint, 0, 1);
    canvas.SetPosition(topLeft);
    canvas.DrawTile(progressBarImage.get(), picture.X * progress, barHeight, 0.f, 0.f,
                    picture.X * progress, barHeight, tint, 0, 1);

    const std::string label = fmt::format("{:.1f}%", progress * 100.f);
    const Vector2F labelSize = canvas.GetStringSize(label, textScale, textScale);
    const Vector2F labelAt{picture.X * 0.5f + static_cast<float>(topLeft.X) - labelSize.X * 0.5f,
                           picture.Y * 0.25f + static_cast<float>(topLeft.Y) - labelSize.Y * 0.5f};
    // White alone vanishes on the yellow and green of a bar half full or more: a dark shadow
    // one stroke down and right keeps it legible on every tint.
    canvas.SetPosition(Vector2F{labelAt.X + textScale, labelAt.Y + textScale});
    canvas.SetColor(LinearColor{0.f, 0.f, 0.f, 200.f});
    canvas.DrawString(label, textScale, textScale);
    canvas.SetPosition(labelAt);
    canvas.SetColor(LinearColor{255.f, 255.f, 255.f, 255.f});
    canvas.DrawString(label, textScale, textScale);
}

void DownloadProgressOverlay::DrawBackdrop(CanvasWrapper canvas, float width, float height) const {
    const Vector2F picture = progressBarImage->GetSizeF();
    canvas.DrawTile(progressBarImage.get(), width, height, picture.X * 0.5f, picture.Y * 0.25f, 1.f,
                    1.f, LinearColor{0.f, 0.f, 0.f, kBackdropOpacity}, 0, 1);
}

Vector2F DownloadProgressOverlay::BarSize() const {
    const Vector2F picture = progressBarImage->GetSizeF();
    return {picture.X, picture.Y * 0.5f};
}

}  // namespace tarnwick
