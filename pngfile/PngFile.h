#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Writes rows of RGBA bytes, top row first, as a PNG file. Throws std::runtime_error saying
// which file and why when it cannot.
void WriteRgbaPng(const std::filesystem::path& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba);
