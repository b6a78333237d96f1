#include "assets/ProgressBarArt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The overlay tints the whole picture from red through yellow to green by multiplying it: the
// fill is a light grey so that the tint shows at full strength, the empty bar a dark one so
// that the fill stands out against it.
struct BarLook {
    float topShade;     // grey of the body along its top edge, 0 to 255
    float bottomShade;  // and along its bottom edge
    float gloss;        // brightening of a band across the upper part of the body
    float rimShade;     // grey of the outline
    float opacity;      // 0 to 1
};

constexpr BarLook kFilledBar{215.f, 150.f, 40.f, 120.f, 1.f};
constexpr BarLook kEmptyBar{30.f, 62.f, 0.f, 96.f, 0.88f};
constexpr float kRimWidth = 2.f;
// Left clear around the outline so that its smoothed edge is not cut off at the picture's edge.
constexpr float kMargin = 1.f;

constexpr float kWidth = static_cast<float>(kProgressBarWidth);
constexpr float kHeight = static_cast<float>(kProgressBarHeight);

float Clamp01(float value) { return std::clamp(value, 0.f, 1.f); }

std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.f, 255.f)));
}

// Signed distance (negative inside) from a point to the bar's outline: a pill with half-circle
// ends, so that even a few percent of fill shows a rounded left end.
float DistanceToOutline(float x, float y) {
    const float radius = kHeight * 0.5f - kMargin;
    const float nearestX = std::clamp(x, kMargin + radius, kWidth - kMargin - radius);
    return std::hypot(x - nearestX, y - kHeight * 0.5f) - radius;
}

void DrawBar(const BarLook& look, int firstRow, RgbaPicture& picture) {
    for (int row = 0; row < kProgressBarHeight; ++row) {
        const float y = static_cast<float>(row) + 0.5f;
        // 0 at the top, 1 at the bottom.
        const float down = (y - kMargin) / (kHeight - 2.f * kMargin);
        const float gloss = look.gloss * Clamp01(1.f - std::abs(down - 0.25f) / 0.2f);
        const float body = look.topShade + (look.bottomShade - look.topShade) * down + gloss;
        for (int column = 0; column < kProgressBarWidth; ++column) {
            const float distance = DistanceToOutline(static_cast<float>(column) + 0.5f, y);
            // Each edge fades over one pixel, so the outline is smooth at any size on screen.
            const float coverage = Clamp01(0.5f - distance);
            const float inBody = Clamp01(0.5f - (distance + kRimWidth));
            const std::uint8_t shade = ToByte(look.rimShade + (body - look.rimShade) * inBody);
            const std::size_t offset =
                (static_cast<std::size_t>(firstRow + row) * kProgressBarWidth + column) * 4;
            picture.pixels[offset + 0] = shade;
            picture.pixels[offset + 1] = shade;
            picture.pixels[offset + 2] = shade;
            picture.pixels[offset + 3] = ToByte(255.f * coverage * look.opacity);
        }
    }
}

}  // namespace

RgbaPicture DrawProgressBarPicture() {
    RgbaPicture picture;
    picture.width = kProgressBarWidth;
    picture.height = 2 * kProgressBarHeight;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    DrawBar(kFilledBar, 0, picture);
    DrawBar(kEmptyBar, kProgressBarHeight, picture);
    return picture;
}
