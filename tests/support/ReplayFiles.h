#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "replay/cache/FileChangeTime.h"

// Files of a replay cache, as downloads and users leave them.

inline void WriteFile(const std::filesystem::path& path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'r');
}

inline tarnwick::FileChangeTime ChangeTimeOf(const std::filesystem::path& path) {
    std::error_code error;
    const tarnwick::FileChangeTime time = tarnwick::ReadFileChangeTime(path, error);
    EXPECT_FALSE(error) << path;
    return time;
}

// Replays stored one after the other, each changed later than the one before, as downloads
// that end one after the other store them.
inline void WriteReplaysInOrder(const std::filesystem::path& folder,
                                const std::vector<std::string>& ids, std::size_t bytes) {
    std::optional<tarnwick::FileChangeTime> last;
    for (const std::string& id : ids) {
        const std::filesystem::path file = folder / (id + ".replay");
        do {
            WriteFile(file, bytes);
        } while (last && ChangeTimeOf(file) <= *last);
        last = ChangeTimeOf(file);
    }
}
