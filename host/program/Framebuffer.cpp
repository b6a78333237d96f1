/*
 * Keeps an image as one array of bytes, row after row, with red, green, blue and alpha for each
 * pixel. The constructor sets the size, Fill overwrites the whole image and Blend mixes a colour
 * into one pixel. Neither At nor Blend checks its coordinates, so callers must keep x and y inside
 * the image.
 */
#include "host/program/Framebuffer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace standin_host {

namespace {

// 0 to 255; NaN, which a tint computed from a bad fraction may give, counts as 0.
float ClampChannel(float value) { return value > 0.f ? std::min(value, 255.f) : 0.f; }

}  // namespace

Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("a framebuffer needs a positive size, not " + std::to_string(width) + "x" +
                                    std::to_string(height));
    }
    pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

void Framebuffer::Fill(Rgba colour) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = colour.r;
        pixels_[i + 1] = colour.g;
        pixels_[i + 2] = colour.b;
        pixels_[i + 3] = colour.a;
    }
}

Rgba Framebuffer::At(int x, int y) const {
    // In an image 10 pixels wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

void Framebuffer::Blend(int x, int y, float red, float green, float blue, float opacity) {
    // Opacity is limited to 0 to 1 here, and NaN becomes 0, which leaves the pixel untouched.
    const float alpha = ClampChannel(opacity * 255.f) / 255.f;
    if (!(alpha > 0.f)) {
        return;
    }
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
    const auto mix = [alpha](float source, std::uint8_t destination) {
        // A source of 200 at opacity 0.5 over 100 gives 100 + 50 = 150. Clamping the source keeps
        // the sum within a byte.
        return static_cast<std::uint8_t>(
            std::lround(ClampChannel(source) * alpha + static_cast<float>(destination) * (1.f - alpha)));
    };
    pixels_[i] = mix(red, pixels_[i]);
    pixels_[i + 1] = mix(green, pixels_[i + 1]);
    pixels_[i + 2] = mix(blue, pixels_[i + 2]);
    pixels_[i + 3] = 255;
}

}  // namespace standin_host
