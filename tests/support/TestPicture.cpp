/*
 * Fills a buffer of four bytes per pixel with two opaque colours and writes it as a PNG, creating
 * the missing directories first.
 */
#include "TestPicture.h"

#include "pngfile/PngFile.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

void WriteTestPicture(const std::filesystem::path& path, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The division rounds down, so an odd middle row is grey: of 5 rows, 0 and 1 are
            // green.
            const bool upper = y < height / 2;
            pixel[0] = upper ? 40 : 90;
            pixel[1] = upper ? 200 : 90;
            pixel[2] = upper ? 60 : 90;
            pixel[3] = 255;
        }
    }
    std::filesystem::create_directories(path.parent_path());
    WriteRgbaPng(path, width, height, pixels);
}
