#pragma once

#include <filesystem>

// Removes what the folder holds and keeps the folder, if it exists. The plugin's cache worker
// may be reading the folder at that moment, and Windows refuses to remove a folder while a
// handle to it is open ("Access denied"), though it removes the files in it.
inline void EmptyFolder(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) {
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::remove_all(entry.path());
    }
}
