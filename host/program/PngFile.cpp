#include "host/program/PngFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

namespace standin_host {

void WritePng(const std::filesystem::path& path, const Framebuffer& picture) {
    errno = 0;
    const int written = stbi_write_png(path.c_str(), picture.Width(), picture.Height(), 4,
                                       picture.Pixels().data(), picture.Width() * 4);
    if (written == 0) {
        throw std::runtime_error("could not write PNG file " + path.u8string() + ": " +
                                 (errno != 0 ? std::strerror(errno) : "the encoder failed"));
    }
}

}  // namespace standin_host
