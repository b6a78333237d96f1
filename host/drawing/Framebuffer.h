#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin_host {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    friend bool operator==(const Rgba& left, const Rgba& right) {
        return left.r == right.r && left.g == right.g && left.b == right.b && left.a == right.a;
    }
    friend bool operator!=(const Rgba& left, const Rgba& right) { return !(left == right); }
};

// An opaque picture of the game screen: rows of RGBA bytes, top row first.
class Framebuffer {
public:
    Framebuffer(int columns, int rows);

    int Width() const { return width; }
    int Height() const { return height; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    void Fill(Rgba colour);
    Rgba At(int x, int y) const;
    // Blends a colour (channels 0 to 255, any float) over the pixel with opacity 0 to 1;
    // the result is clamped to 0 to 255 and stays opaque. x, y must be inside.
    void Blend(int x, int y, float red, float green, float blue, float opacity);

private:
    // Where the four bytes of the pixel start.
    std::size_t Offset(int x, int y) const;

    int width;
    int height;
    std::vector<std::uint8_t> pixels;
};

}  // namespace standin_host
