#pragma once

#include <filesystem>

#include "host/program/Framebuffer.h"

namespace standin_host {

// Writes the picture as a PNG file; throws std::runtime_error saying which file and why.
void WritePng(const std::filesystem::path& path, const Framebuffer& picture);

}  // namespace standin_host
