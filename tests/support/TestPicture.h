#pragma once

#include <filesystem>

// Writes a PNG of the given size (upper half green, lower half grey) for picture tests.
void WriteTestPicture(const std::filesystem::path& path, int width, int height);
