/*
 * Loads a PNG file into memory as RGBA pixels: the whole file is read first, then decoded from
 * that buffer by stb_image. Failure leaves an empty picture and a console line instead of an
 * exception.
 */
#include "ostrel/ImageWrapper.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "ostrel/HostBackend.h"

#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wconversion"
#  pragma GCC diagnostic ignored "-Wshadow"
#  pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

namespace {

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened gives the same empty string as an empty file, hence the joint
    // wording in the constructor's message.
    if (!file) {
        return {};
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

ImageWrapper::ImageWrapper(std::filesystem::path path, bool /*canvasLoad*/, bool /*uiLoad*/) {
    const std::string bytes = ReadWholeFile(path);
    int channels = 0;
    // The last argument, 4, forces four channels whatever the file holds. The unique_ptr frees the
    // decoder's buffer on every way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        bytes.empty()
            ? nullptr
            : stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                    static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!decoded) {
        // The decoder may have set the size before it failed.
        width = height = 0;
        standin::Backend().Log("pluginsdk: could not load picture " + path.u8string() + ": " +
                               (bytes.empty() ? "missing or empty file" : stbi_failure_reason()));
        return;
    }
    // A 2 x 3 picture copies 2 * 3 * 4 = 24 bytes; the cast makes the product a size_t.
    pixels.assign(decoded.get(), decoded.get() + static_cast<size_t>(width) * height * 4);
}

Vector2F ImageWrapper::GetSizeF() const {
    return {static_cast<float>(width), static_cast<float>(height)};
}
