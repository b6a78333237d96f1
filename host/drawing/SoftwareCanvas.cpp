/*
 * Draws text and pictures into a framebuffer, pixel by pixel. DrawString and DrawTile both turn a
 * float rectangle at the current position into pixel spans clipped to the frame, which is what
 * lets them call Blend without a check of their own. Drawing does not move the position. Text
 * takes its colour from SetColor, with channels up to 255, while a tile's tint comes with the call
 * and multiplies.
 */
#include "host/drawing/SoftwareCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/drawing/TextLayout.h"
#include "ostrel/ImageWrapper.h"

namespace standin_host {

namespace {

// The pixels whose centres lie in [start, start + length), clipped to [0, limit).
struct PixelSpan {
    int first = 0;
    int end = 0;
};

// Start 1.5 with length 2 gives first 1 and end 3, so pixels 1 and 2. As the range is half open,
// two rectangles that meet at an edge do not both claim a pixel there.
PixelSpan CoveredPixels(double start, double length, int limit) {
    const double first = std::ceil(start - 0.5);
    const double end = std::ceil(start + length - 0.5);
    // Clamps while the value is still a double, since casting one outside int's range is
    // undefined.
    const auto clip = [limit](double value) {
        return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    // Written as negations so that NaN also ends in an empty span and never reaches the cast.
    if (!(length > 0.0) || !(end > first)) {
        return {};
    }
    return {clip(first), clip(end)};
}

}  // namespace

SoftwareCanvas::SoftwareCanvas(Framebuffer& frame) : target(frame) {}

Vector2 SoftwareCanvas::GetSize() { return {target.Width(), target.Height()}; }

void SoftwareCanvas::SetPosition(Vector2F newPosition) { position = newPosition; }

Vector2F SoftwareCanvas::GetPosition() { return position; }

void SoftwareCanvas::SetColor(LinearColor color) { textColour = color; }

Vector2F SoftwareCanvas::GetStringSize(const std::string& text, float xScale, float yScale) {
    const TextLayout layout = LayOutText(text, xScale, yScale);
    return {layout.width, layout.height};
}

void SoftwareCanvas::DrawString(const std::string& text, float xScale, float yScale) {
    // Recorded before any clipping, so Texts also lists strings that fall outside the frame.
    texts.push_back(text);
    const TextLayout layout = LayOutText(text, xScale, yScale);
    const PixelSpan columns = CoveredPixels(position.X, layout.width, target.Width());
    const PixelSpan rows = CoveredPixels(position.Y, layout.height, target.Height());
    if (columns.end <= columns.first || rows.end <= rows.first) {
        return;
    }
    // The font's strokes overlap at corners; marking coverage first blends each pixel once,
    // so translucent text has no darker joints.
    const int maskWidth = columns.end - columns.first;
    std::vector<bool> covered(static_cast<std::size_t>(maskWidth) *
                              static_cast<std::size_t>(rows.end - rows.first));
    // Takes frame positions: with columns from 5, rows from 2 and a mask 10 wide, x 7 and y 3 give
    // index 12.
    const auto inMask = [&](int x, int y) {
        return static_cast<std::size_t>((y - rows.first) * maskWidth + (x - columns.first));
    };
    for (const TextRect& rect : layout.rects) {
        const PixelSpan rectColumns =
            CoveredPixels(position.X + rect.left, rect.right - rect.left, target.Width());
        const PixelSpan rectRows =
            CoveredPixels(position.Y + rect.top, rect.bottom - rect.top, target.Height());
        // Each rectangle's edges are rounded separately and could land a pixel beyond the text's
        // own span, where inMask would index outside the mask.
        const int top = std::max(rectRows.first, rows.first);
        const int bottom = std::min(rectRows.end, rows.end);
        const int left = std::max(rectColumns.first, columns.first);
        const int right = std::min(rectColumns.end, columns.end);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                covered[inMask(x, y)] = true;
            }
        }
    }
    const float opacity = textColour.A / 255.f;
    for (int y = rows.first; y < rows.end; ++y) {
        for (int x = columns.first; x < columns.end; ++x) {
            if (covered[inMask(x, y)]) {
                target.Blend(x, y, textColour.R, textColour.G, textColour.B, opacity);
            }
        }
    }
}

void SoftwareCanvas::DrawTile(const ImageWrapper* image, float width, float height, float u,
                              float v, float uWidth, float vHeight, LinearColor tint,
                              unsigned int /*clipTile*/, unsigned char /*blend*/) {
    if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) {
        return;
    }
    // A width or height that is zero, negative or NaN gives an empty span, so the divisions below
    // never see it.
    const PixelSpan columns = CoveredPixels(position.X, width, target.Width());
    const PixelSpan rows = CoveredPixels(position.Y, height, target.Height());
    const std::vector<std::uint8_t>& texels = image->Pixels();
    for (int y = rows.first; y < rows.end; ++y) {
        // Samples at the pixel's centre: a tile 4 high showing 2 picture rows from v 0 reads rows
        // 0, 0, 1, 1.
        const double sourceY = std::floor(v + (y + 0.5 - position.Y) / height * vHeight);
        // Tested as a double before the cast to an index; NaN fails the test too and is skipped.
        if (!(sourceY >= 0.0 && sourceY < image->Height())) {
            continue;
        }
        for (int x = columns.first; x < columns.end; ++x) {
            const double sourceX = std::floor(u + (x + 0.5 - position.X) / width * uWidth);
            if (!(sourceX >= 0.0 && sourceX < image->Width())) {
                continue;
            }
            const std::size_t texel =
                static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(image->Width()) +
                static_cast<std::size_t>(sourceX);
            const std::size_t i = texel * 4;
            // A tint channel of 1 keeps the picture's colour and 0.5 turns 200 into 100; above 1
            // it brightens until Blend clamps.
            target.Blend(x, y, texels[i] * tint.R, texels[i + 1] * tint.G, texels[i + 2] * tint.B,
                         texels[i + 3] / 255.f * tint.A);
        }
    }
}

}  // namespace standin_host
