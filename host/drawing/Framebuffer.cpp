/*
 * Keeps a picture as one flat array of bytes, four to a pixel, and mixes colours into it. The
 * constructor fixes the size, and Offset gives At and Blend the index they work from. None of the
 * three checks its position, so callers clip first.
 */
#include "host/drawing/Framebuffer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace standin_host {

namespace {

// 0 to 255; NaN, which a tint computed from a bad fraction may give, counts as 0.
float ClampChannel(float value) { return value > 0.f ? std::min(value, 255.f) : 0.f; }

}  // namespace

Framebuffer::Framebuffer(int columns, int rows) : width(columns), height(rows) {
    // Must come before the casts below, which would turn a negative side into a huge size.
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("a framebuffer needs a positive size, not " +
                                    std::to_string(width) + "x" + std::to_string(height));
    }
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

void Framebuffer::Fill(Rgba colour) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour.r;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.b;
        pixels[i + 3] = colour.a;
    }
}

// In a frame 10 wide, x 3 and y 2 make pixel 23, whose bytes start at 92.
std::size_t Framebuffer::Offset(int x, int y) const {
    const std::size_t pixel =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    return pixel * 4;
}

Rgba Framebuffer::At(int x, int y) const {
    const std::size_t i = Offset(x, y);
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

void Framebuffer::Blend(int x, int y, float red, float green, float blue, float opacity) {
    const float alpha = ClampChannel(opacity * 255.f) / 255.f;
    // An opacity that is negative or NaN was clamped to 0, so it leaves the pixel untouched.
    if (!(alpha > 0.f)) {
        return;
    }
    const std::size_t i = Offset(x, y);
    // Clamping the source before weighting keeps the sum within a byte: 200 at alpha 0.5 over 100
    // gives 150.
    const auto mix = [alpha](float source, std::uint8_t destination) {
        return static_cast<std::uint8_t>(std::lround(
            ClampChannel(source) * alpha + static_cast<float>(destination) * (1.f - alpha)));
    };
    pixels[i] = mix(red, pixels[i]);
    pixels[i + 1] = mix(green, pixels[i + 1]);
    pixels[i + 2] = mix(blue, pixels[i + 2]);
    pixels[i + 3] = 255;
}

}  // namespace standin_host
