#pragma once

#include <cstdint>
#include <vector>

// The download overlay's picture: the filled bar on top of the empty one, both of one size and
// one outline, so that the fill, cropped from the left, lies exactly over the background.
inline constexpr int kProgressBarWidth = 400;
inline constexpr int kProgressBarHeight = 40;  // of each of the two bars

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows of RGBA bytes, top row first, straight alpha
};

RgbaPicture DrawProgressBarPicture();
