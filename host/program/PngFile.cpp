/*
 * Hands a framebuffer's size and pixel data to WriteRgbaPng, which writes the file.
 */
#include "host/program/PngFile.h"

#include "pngfile/PngFile.h"

namespace standin_host {

void WritePng(const std::filesystem::path& path, const Framebuffer& picture) {
    WriteRgbaPng(path, picture.Width(), picture.Height(), picture.Pixels());
}

}  // namespace standin_host
