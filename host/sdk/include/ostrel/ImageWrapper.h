#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ostrel/SdkExport.h"
#include "ostrel/WrapperStructs.h"

// A picture decoded from a file. A file that cannot be read is reported on the console and
// yields an empty picture of size 0 x 0, which draws nothing.
class PLUGINSDK_API ImageWrapper {
public:
    ImageWrapper(std::filesystem::path path, bool canvasLoad, bool uiLoad);

    Vector2F GetSizeF() const;

    // For the host's canvas: rows of RGBA bytes, top row first.
    int Width() const { return width; }
    int Height() const { return height; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels; }

private:
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
