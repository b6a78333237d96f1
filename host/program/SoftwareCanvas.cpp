/*
 * Draws text and image tiles into a framebuffer on the CPU, one pixel at a time. SetPosition and
 * SetColor store state that later draws read; drawing does not move the position. Text takes the
 * stored colour, while a tile takes the tint passed with it. Both find their pixels with
 * CoveredPixels, which also clips them to the target, and write through Framebuffer::Blend.
 */
#include "host/program/SoftwareCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/program/TextLayout.h"
#include "ostrel/ImageWrapper.h"

namespace standin_host {

namespace {

// The pixels whose centres lie in [start, start + length), clipped to [0, limit).
struct PixelSpan {
    // Both at zero is the empty span, over which a loop makes no pass.
    int first = 0;
    int end = 0;
};

// Pixel n has its centre at n + 0.5, so the span runs from ceil(start - 0.5) up to, but without,
// ceil(start + length - 0.5). Start 1.5 and length 2 give 1 to 3, that is pixels 1 and 2; a
// neighbour starting at 3.5 begins at pixel 3, so shapes that share an edge neither overlap nor
// leave a gap.
PixelSpan CoveredPixels(double start, double length, int limit) {
    const double first = std::ceil(start - 0.5);
    const double end = std::ceil(start + length - 0.5);
    // Clamped while still a double, since converting a value outside the range of int is
    // undefined.
    const auto clip = [limit](double value) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
    // Written as negations so that NaN ends here too and never reaches the conversion to int.
    if (!(length > 0.0) || !(end > first)) {
        return {};
    }
    return {clip(first), clip(end)};
}

}  // namespace

SoftwareCanvas::SoftwareCanvas(Framebuffer& target) : target_(target) {}

Vector2 SoftwareCanvas::GetSize() { return {target_.Width(), target_.Height()}; }

void SoftwareCanvas::SetPosition(Vector2F position) { position_ = position; }

Vector2F SoftwareCanvas::GetPosition() { return position_; }

void SoftwareCanvas::SetColor(LinearColor color) { textColour_ = color; }

Vector2F SoftwareCanvas::GetStringSize(const std::string& text, float xScale, float yScale) {
    // The same layout as in DrawString, so the measured size is that of the drawn text at equal
    // scales.
    const TextLayout layout = LayOutText(text, xScale, yScale);
    return {layout.width, layout.height};
}

void SoftwareCanvas::DrawString(const std::string& text, float xScale, float yScale) {
    // Stored before the clipping test, so text that falls outside the target is remembered as
    // well.
    lastText_ = text;
    const TextLayout layout = LayOutText(text, xScale, yScale);
    const PixelSpan columns = CoveredPixels(position_.X, layout.width, target_.Width());
    const PixelSpan rows = CoveredPixels(position_.Y, layout.height, target_.Height());
    if (columns.end <= columns.first || rows.end <= rows.first) {
        return;
    }
    // The font's strokes overlap at corners; marking coverage first blends each pixel once,
    // so translucent text has no darker joints.
    const int maskWidth = columns.end - columns.first;
    // One flag for each visible pixel of the text box, row by row. With columns 10 to 14 and rows
    // 5 to 8 there are 12 flags, and pixel (11, 6) has index 1 * 4 + 1 = 5.
    std::vector<bool> covered(static_cast<std::size_t>(maskWidth) * static_cast<std::size_t>(rows.end - rows.first));
    for (const TextRect& rect : layout.rects) {
        const PixelSpan rectColumns = CoveredPixels(position_.X + rect.left, rect.right - rect.left, target_.Width());
        const PixelSpan rectRows = CoveredPixels(position_.Y + rect.top, rect.bottom - rect.top, target_.Height());
        // The limits of the text box are applied again because a rectangle reaching past it would
        // index outside the mask.
        for (int y = std::max(rectRows.first, rows.first); y < std::min(rectRows.end, rows.end); ++y) {
            for (int x = std::max(rectColumns.first, columns.first); x < std::min(rectColumns.end, columns.end); ++x) {
                covered[static_cast<std::size_t>((y - rows.first) * maskWidth + (x - columns.first))] = true;
            }
        }
    }
    // The text colour's alpha counts to 255, and Blend is given a fraction: 51 becomes 0.2.
    const float opacity = textColour_.A / 255.f;
    for (int y = rows.first; y < rows.end; ++y) {
        for (int x = columns.first; x < columns.end; ++x) {
            if (covered[static_cast<std::size_t>((y - rows.first) * maskWidth + (x - columns.first))]) {
                target_.Blend(x, y, textColour_.R, textColour_.G, textColour_.B, opacity);
            }
        }
    }
}

// Each target pixel takes the one texel under its centre, without smoothing. The source area is
// given in texels, and parts of it outside the image are left undrawn, not wrapped or stretched.
void SoftwareCanvas::DrawTile(const ImageWrapper* image, float width, float height, float u, float v,
                              float uWidth, float vHeight, LinearColor tint, unsigned int /*clipTile*/,
                              unsigned char /*blend*/) {
    if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) {
        return;
    }
    const PixelSpan columns = CoveredPixels(position_.X, width, target_.Width());
    const PixelSpan rows = CoveredPixels(position_.Y, height, target_.Height());
    const std::vector<std::uint8_t>& texels = image->Pixels();
    for (int y = rows.first; y < rows.end; ++y) {
        // With position 0, v 0, height 20 and vHeight 10, row 5 gives 5.5 / 20 * 10 = 2.75, so
        // texel row 2. A height of zero or less gives an empty span, so the division is not
        // reached.
        const double sourceY = std::floor(v + (y + 0.5 - position_.Y) / height * vHeight);
        if (!(sourceY >= 0.0 && sourceY < image->Height())) {
            continue;
        }
        for (int x = columns.first; x < columns.end; ++x) {
            const double sourceX = std::floor(u + (x + 0.5 - position_.X) / width * uWidth);
            if (!(sourceX >= 0.0 && sourceX < image->Width())) {
                continue;
            }
            // Four bytes a texel: in an image 8 wide, texel (3, 2) starts at (2 * 8 + 3) * 4 = 76.
            const std::size_t i =
                (static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(image->Width()) + static_cast<std::size_t>(sourceX)) * 4;
            // Unlike the text colour, the tint is a factor: red 200 with tint.R 0.5 gives 100, and
            // alpha 255 with tint.A 0.5 gives opacity 0.5.
            target_.Blend(x, y, texels[i] * tint.R, texels[i + 1] * tint.G, texels[i + 2] * tint.B,
                          texels[i + 3] / 255.f * tint.A);
        }
    }
}

}  // namespace standin_host
