/*
 * Writes RGBA pixels to a PNG file with stb_image_write, whose implementation is compiled in here
 * with static linkage. Failures become a std::runtime_error that names the path.
 */
#include "pngfile/PngFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wconversion"
#  pragma GCC diagnostic ignored "-Wsign-conversion"
#  pragma GCC diagnostic ignored "-Wunused-function"
#  pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

void WriteRgbaPng(const std::filesystem::path& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba) {
    // The encoder is not told the buffer's size, so it must match exactly: 2 x 3 pixels need 24
    // bytes. Signs are tested first, as a negative int would become a huge size_t.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw std::runtime_error(
            "could not write PNG file " + path.u8string() + ": " + std::to_string(rgba.size()) +
            " bytes are no " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    }
    // Cleared so that an error left by an earlier call is not reported as this one's cause.
    errno = 0;
    if (stbi_write_png(path.string().c_str(), width, height, 4, rgba.data(), width * 4) == 0) {
        throw std::runtime_error("could not write PNG file " + path.u8string() + ": " +
                                 (errno != 0 ? std::strerror(errno) : "the encoder failed"));
    }
}
